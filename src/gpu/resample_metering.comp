// "metering": the nearest source pixel of each thumbnail pixel, clamped to the unit
// range. The source index is computed in whole numbers, floor((2o + 1) x source / (2 x
// output)), which is the host's floor((o + 0.5) x source / output) exactly; a
// thumbnail side is at most 256, so the product stays far inside 32 bits.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of MeteringParams (resample.cpp).
#include "element.glsl"

uint source_index(uint o, uint source, uint out_side) {
  uint s = ((2u * o + 1u) * source) / (2u * out_side);
  return min(s, source - 1u);
}

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint x = i % params.dst_w, y = i / params.dst_w;
  uint p = 3u * (source_index(y, params.src_h, params.dst_h) * params.src_w + source_index(x, params.src_w, params.dst_w));
  dst[3u * i] = clamp(float(src[p]), 0.0, 1.0);
  dst[3u * i + 1u] = clamp(float(src[p + 1u]), 0.0, 1.0);
  dst[3u * i + 2u] = clamp(float(src[p + 2u]), 0.0, 1.0);
}

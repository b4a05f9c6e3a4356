// "stride sample": every stride-th pixel of every stride-th row of a frame.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of StrideSampleParams (image.hpp).
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint ox = i % params.out_width;
  uint oy = i / params.out_width;
  uint s = (oy * params.stride) * params.src_width + ox * params.stride;
  dst[3u * i] = src[3u * s];
  dst[3u * i + 1u] = src[3u * s + 1u];
  dst[3u * i + 2u] = src[3u * s + 2u];
}

// "sub rect": the rectangle of a frame from (x0, y0), dst_width pixels a row.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of SubRectParams (image_kernels.cpp).
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint dx = i % params.dst_width;
  uint dy = i / params.dst_width;
  uint s = ((params.y0 + dy) * params.src_width + params.x0 + dx) * 3u;
  dst[3u * i] = src[s];
  dst[3u * i + 1u] = src[s + 1u];
  dst[3u * i + 2u] = src[s + 2u];
}

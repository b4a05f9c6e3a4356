// "fusion reduce": one pyramid reduction of the light and weight grids along an axis
// (0 across a row, 1 down a column) by the binomial taps, clamped at the edges.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of ReduceRecord (hdr_gpu.cpp).
#include "element.glsl"
#include "fusion.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint x = i % params.dst_w, y = i / params.dst_w;
  precise vec3 l = vec3(0.0), w = vec3(0.0);
  for (int t = 0; t < 5; ++t) {
    uint cell;
    if (params.axis == 0u) {
      uint sx = uint(clamp(int(2u * x) + t - 2, 0, int(params.src_w) - 1));
      cell = y * params.src_w + sx;
    } else {
      uint sy = uint(clamp(int(2u * y) + t - 2, 0, int(params.src_h) - 1));
      cell = sy * params.src_w + x;
    }
    l += vec3(light_src[3u * cell], light_src[3u * cell + 1u], light_src[3u * cell + 2u]) * BINOMIAL[t];
    w += vec3(weight_src[3u * cell], weight_src[3u * cell + 1u], weight_src[3u * cell + 2u]) * BINOMIAL[t];
  }
  for (uint k = 0u; k < 3u; ++k) {
    light_dst[3u * i + k] = l[k];
    weight_dst[3u * i + k] = w[k];
  }
}

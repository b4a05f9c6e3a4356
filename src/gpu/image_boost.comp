// "boost": every pixel lifted by the highlight boost's curve.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of BoostParams (image_kernels.cpp).
#include "element.glsl"
#include "highlight_boost.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  vec3 v = highlight_boost(vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u])), params.curve);
  for (uint c = 0u; c < 3u; ++c) dst[3u * i + c] = texel(v[c]);
}

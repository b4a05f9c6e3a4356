// "boost": every pixel lifted by the highlight boost's curve.
#version 450
#include "kernel.glsl"
#define ELEMENT_FIELDS uint pad0; uint pad1; vec4 curve;
#include "element.glsl"
#include "highlight_boost.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  vec3 v = highlight_boost(vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u])), params.curve);
  for (uint c = 0u; c < 3u; ++c) dst[3u * i + c] = texel(v[c]);
}

// "sharpen decode": the frame decoded to linear light, or to its luminance alone.
#version 450
#include "kernel.glsl"
#include "sharpen.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  vec3 v = decoded(i);
  if (params.luma_only == 1u) v = vec3(lum(v));
  dst[3u * i] = texel(v.x);
  dst[3u * i + 1u] = texel(v.y);
  dst[3u * i + 2u] = texel(v.z);
}

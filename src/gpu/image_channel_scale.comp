// "channel scale": every sample times its channel's factor, pixels near the clip
// white ending neutral.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of ChannelScaleParams (image_kernels.cpp).
#include "element.glsl"
#include "clip_neutral.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  vec3 p = vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u]));
  precise vec3 q = vec3(p.x * params.factor.x, p.y * params.factor.y, p.z * params.factor.z);
  vec3 v = clip_neutral(p, q, params.clip);
  for (uint c = 0u; c < 3u; ++c) dst[3u * i + c] = texel(v[c]);
}

// "grain luma": the grain made partly common to the three channels.
#version 450
#include "kernel.glsl"
#include "grain.glsl"
#include "element.glsl"
#include "grain_random.glsl"
#include "grain_moments.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  float t = clamp(params.luma, 0.0, 1.0);
  precise float k = t / 1.7320508;
  precise float inv = 1.0 / sqrt((t * t + (1.0 - t) * (1.0 - t)) + (2.0 * t) * (1.0 - t) / 1.7320508);
  vec3 sigma, noise;
  for (uint c = 0u; c < 3u; ++c) {
    vec2 m = moments(c, readable(float(clean[3u * i + c])));
    sigma[c] = max(sqrt(at_least_zero(m.y)), 1e-6);
    precise float nc = (float(src[3u * i + c]) - float(base[3u * i + c])) / sigma[c];
    noise[c] = nc;
  }
  precise float common_noise = (noise.x + noise.y + noise.z) * k;
  for (uint c = 0u; c < 3u; ++c) {
    precise float o = float(base[3u * i + c]) + inv * (sigma[c] * (common_noise + noise[c] * (1.0 - t)));
    dst[3u * i + c] = texel(o);
  }
}

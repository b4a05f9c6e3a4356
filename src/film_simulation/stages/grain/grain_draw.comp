// "grain draw": the grained density of each channel, and the clean density over the
// film base when the caller asks for it.
#version 450
#include "kernel.glsl"
#include "grain.glsl"
#include "element.glsl"
#include "grain_random.glsl"
#include "grain_moments.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint x = i % params.width + params.origin.x;
  uint y = i / params.width + params.origin.y;
  for (uint c = 0u; c < 3u; ++c) {
    float d0 = readable(float(src[3u * i + c]));
    vec2 m = moments(c, d0);
    float z = normal_at(params.stream[c], x, y);
    precise float g = m.x + sqrt(at_least_zero(m.y)) * z;
    dst[3u * i + c] = texel(at_least_zero(g));
    if (params.write_base == 1u) {
      precise float b = d0 + params.density_min[c];
      base[3u * i + c] = texel(b);
    }
  }
}

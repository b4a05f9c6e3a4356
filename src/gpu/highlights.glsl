// Inpainting: the constants, the plane's reads and the helpers every highlight kernel
// shares, after "demosaic.glsl".
#include "highlights_constants.glsl"
#include "demosaic_plane.glsl"
float compress(float x) { return pow(max(x, 0.0), 1.0 / 3.0); }
float hl_opposed(vec3 rgb, uint k) {
  float a = k == 0u ? rgb.g : rgb.r;
  float b = k == 2u ? rgb.g : rgb.b;
  precise float o = 0.5 * (compress(a) + compress(b));
  return o;
}
uvec2 hl_site(uint r, uint c, int dr, int dc) {
  return uvec2(uint(mirror(int(r) + dr, int(params.height))), uint(mirror(int(c) + dc, int(params.width))));
}
uint hl_blown(uint r, uint c) {
  uint colour = colour_at(r, c);
  return plane[r * params.width + c] >= channel(params.clip, colour) ? (1u << colour) : 0u;
}
// The crude triple of the reflected 3 x 3 window and the colours blown in it.
vec3 hl_crude(uint r, uint c, out uint blown_bits) {
  precise vec3 sum = vec3(0.0);
  ivec3 count = ivec3(0);
  blown_bits = 0u;
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc) {
      uvec2 s = hl_site(r, c, dr, dc);
      uint colour = colour_at(s.x, s.y);
      float v = plane[s.x * params.width + s.y];
      if (colour == 0u) sum.r += v; else if (colour == 1u) sum.g += v; else sum.b += v;
      count[colour] += 1;
      blown_bits |= hl_blown(s.x, s.y);
    }
  uint own = colour_at(r, c);
  vec3 out_rgb;
  for (uint k = 0u; k < 3u; ++k) {
    precise float mean = count[k] > 0 ? sum[k] / float(count[k]) : 0.0;
    out_rgb[k] = k == own ? plane[r * params.width + c] : mean;
  }
  return out_rgb;
}

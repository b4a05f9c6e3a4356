// "demosaic finish": the bilinear ring, the highlight blend and roll-off, the camera
// matrix, the clamp, the boost and the orientation.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"
#include "demosaic_plane.glsl"

void main() {
  uint col = gl_GlobalInvocationID.x, row = gl_GlobalInvocationID.y;
  if (col >= params.out_width || row >= params.out_height) return;
  uint src = source_of(row, col);
  uint sr = src / params.grid_width, sc = src % params.grid_width;
  uint b = params.border;
  vec3 p;
  if (sr < b || sr + b >= params.height || sc < b || sc + b >= params.width) p = bilinear_at(sr, sc);
  else p = max(vec3(seeded[3u * src], seeded[3u * src + 1u], seeded[3u * src + 2u]), vec3(0.0));
  p = blend_highlights(p);
  uint bits = 0u;
  if (params.neutral.w != 0.0) {
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        uint rr = uint(mirror(int(sr) + dr, int(params.height))), cc = uint(mirror(int(sc) + dc, int(params.width)));
        uint k = colour_at(rr, cc);
        if (plane[rr * params.width + cc] >= channel(params.clip, k)) bits |= 1u << k;
      }
  }
  p = roll_off(p, bits);
  uint o = 3u * (row * params.out_width + col);
  dst[o] = out_row(params.m0, p);
  dst[o + 1u] = out_row(params.m1, p);
  dst[o + 2u] = out_row(params.m2, p);
}

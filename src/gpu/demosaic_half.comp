// "demosaic half": one pixel a 2 x 2 cell, finished like "demosaic finish"; with
// HALF_RECOVERED ("demosaic half recovered") the samples are the rebuilt plane's, else
// the mosaic's.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"
#ifdef HALF_RECOVERED
#define HALF_SAMPLE plane[i]
#else
#define HALF_SAMPLE photosite((raw[i >> 1u] >> ((i & 1u) * 16u)) & 0xffffu, i, r, c)
#endif

void main() {
  uint col = gl_GlobalInvocationID.x, row = gl_GlobalInvocationID.y;
  if (col >= params.out_width || row >= params.out_height) return;
  uint src = source_of(row, col);
  uint cr = min(src / params.grid_width, params.cells_height - 1u);
  uint cc = min(src % params.grid_width, params.cells_width - 1u);
  uint r0 = 2u * cr, c0 = 2u * cc;
  vec3 p = vec3(0.0);
  uint bits = 0u;
  for (uint s = 0u; s < 4u; ++s) {
    uint r = r0 + s / 2u, c = c0 + s % 2u;
    uint i = r * params.width + c;
    float v = HALF_SAMPLE;
    uint colour = colour_at(r, c);
    if (v >= channel(params.clip, colour)) bits |= 1u << colour;
    if (colour == 1u) { precise float g = p.g + 0.5 * v; p.g = g; }
    else if (colour == 0u) p.r = v;
    else p.b = v;
  }
  p = blend_highlights(p);
  p = roll_off(p, bits);
  uint o = 3u * (row * params.out_width + col);
  dst[o] = out_row(params.m0, p);
  dst[o + 1u] = out_row(params.m1, p);
  dst[o + 2u] = out_row(params.m2, p);
}

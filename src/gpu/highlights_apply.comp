// "highlights apply": the blown sites rebuilt; with SEED_RGB each site also seeds its
// own colour of the interleaved rgb for RCD ("highlights apply"), else only the plane
// is written ("highlights apply plane").
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"
#include "highlights.glsl"

void main() {
  uint c = gl_GlobalInvocationID.x, r = gl_GlobalInvocationID.y;
  if (c >= params.width || r >= params.height) return;
  uint i = r * params.width + c;
  uint here = colour_at(r, c);
  float value = plane[i];
  float out_v = value;
  if (value >= channel(params.clip, here)) {
    uint blown_bits;
    vec3 rgb = hl_crude(r, c, blown_bits);
    float estimate;
    if ((blown_bits & ~(1u << here)) != 0u) {
      estimate = max(max(rgb.r, rgb.g), rgb.b);
    } else {
      precise float e = hl_opposed(rgb, here) + chrom[here];
      precise float cube = (e * e) * e;
      estimate = cube;
    }
    out_v = min(max(value, estimate), 1.0);
  }
  rebuilt[i] = out_v;
#ifdef SEED_RGB
  seeded[i * 3u + here] = out_v;
#endif
}

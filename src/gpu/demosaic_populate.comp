// "demosaic populate": the balanced plane of the mosaic, and each site's own colour
// seeded into the interleaved rgb.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"

void main() {
  uint c = gl_GlobalInvocationID.x, r = gl_GlobalInvocationID.y;
  if (c >= params.width || r >= params.height) return;
  uint i = r * params.width + c;
  float v = photosite((raw[i >> 1u] >> ((i & 1u) * 16u)) & 0xffffu, i, r, c);
  plane[i] = v;
  uint own = colour_at(r, c);
  seeded[3u * i] = own == 0u ? v : 0.0;
  seeded[3u * i + 1u] = own == 1u ? v : 0.0;
  seeded[3u * i + 2u] = own == 2u ? v : 0.0;
}

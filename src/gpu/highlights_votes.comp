// "highlights votes": six values a lane (three vote sums, three counts) reduced in one
// fixed tree, one partial a group.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"
#include "highlights.glsl"

shared float sums[6][64];
void main() {
  uint c = gl_GlobalInvocationID.x, r = gl_GlobalInvocationID.y;
  uint li = gl_LocalInvocationIndex;
  float v[6] = float[6](0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  if (c < params.width && r < params.height) {
    uint near_bits = 0u;
    for (int d = -(HL_HALO + 1); d <= HL_HALO + 1; ++d)
      near_bits |= uint(wide[uint(mirror(int(r) + d, int(params.height))) * params.width + c]);
    if (near_bits != 0u) {
      uint blown_bits;
      vec3 rgb = hl_crude(r, c, blown_bits);
      if (blown_bits == 0u) {
        for (uint k = 0u; k < 3u; ++k) {
          if ((near_bits & (1u << k)) == 0u || rgb[k] <= HL_DARK_FLOOR * channel(params.clip, k)) continue;
          precise float vote = compress(rgb[k]) - hl_opposed(rgb, k);
          v[k] = vote;
          v[k + 3u] = 1.0;
        }
      }
    }
  }
  for (uint k = 0u; k < 6u; ++k) sums[k][li] = v[k];
  barrier();
  for (uint stride = 32u; stride > 0u; stride >>= 1u) {
    if (li < stride)
      for (uint k = 0u; k < 6u; ++k) { precise float t = sums[k][li] + sums[k][li + stride]; sums[k][li] = t; }
    barrier();
  }
  if (li == 0u) {
    uint group = gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x;
    for (uint k = 0u; k < 6u; ++k) partials[6u * group + k] = sums[k][0];
  }
}

// "grain totals": one workgroup totals the n workgroup records (lanes stride 64, then a
// pairwise tree) and writes each channel's scale, clipped sum over mask sum, into
// sums[0..2]; 1 where the mask sums to nothing.
#version 450
#include "kernel.glsl"
#include "grain.glsl"
#include "grain_group.glsl"
void main() {
  uint lane = gl_LocalInvocationID.x;
  precise vec3 clipped = vec3(0.0), masked = vec3(0.0);
  for (uint k = lane; k < params.n; k += 64u) {
    clipped += vec3(sums[6u * k], sums[6u * k + 1u], sums[6u * k + 2u]);
    masked += vec3(sums[6u * k + 3u], sums[6u * k + 4u], sums[6u * k + 5u]);
  }
#include "grain_tree.glsl"
  if (lane == 0u) {
    for (uint c = 0u; c < 3u; ++c) {
      float after = masked_sum[0][c];
      sums[c] = after > 0.0 ? clipped_sum[0][c] / after : 1.0;
    }
  }
}

// "grain mask": the adjacency mask d^(1 + a) / local^a of the clipped field, and each
// workgroup's sums of the clipped field and of the mask per channel, reduced in
// workgroup memory by a pairwise tree and written as six values at the workgroup's index.
#version 450
#include "kernel.glsl"
#include "grain.glsl"
#include "grain_group.glsl"
void main() {
  uint i = ELEMENT_INDEX;
  uint lane = gl_LocalInvocationID.x;
  vec3 clipped = vec3(0.0), masked = vec3(0.0);
  if (i < params.n) {
    float a = params.acutance.y;
    for (uint c = 0u; c < 3u; ++c) {
      float v = float(src[3u * i + c]);
      float d = v > 0.0 ? v : 0.0;
      float l = float(local[3u * i + c]);
      float m = isnan(l) ? 1e-6 : max(l, 1e-6);
      precise float mask = d > 0.0 ? pow(max(d, 1e-6), 1.0 + a) / pow(m, a) : 0.0;
      clipped[c] = d;
      masked[c] = mask;
      dst[3u * i + c] = texel(mask);
    }
  }
#include "grain_tree.glsl"
  if (lane == 0u) {
    uint at = (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * 6u;
    for (uint c = 0u; c < 3u; ++c) {
      sums[at + c] = clipped_sum[0][c];
      sums[at + 3u + c] = masked_sum[0][c];
    }
  }
}

// "highlights finalize": the groups' partials summed in one group of 256 lanes into
// each colour's mean vote, 0 for a colour with fewer than HL_MIN_CANDIDATES votes.
#version 450
#include "kernel.glsl"
#include "highlights_constants.glsl"
layout(local_size_x = 256) in;
#include "demosaic_params.glsl"
#include <buffers>
shared float sums[256];
void main() {
  uint l = gl_LocalInvocationIndex;
  for (uint k = 0u; k < 6u; ++k) {
    precise float acc = 0.0;
    for (uint g = l; g < params.vote_groups; g += 256u) acc += partials[6u * g + k];
    sums[l] = acc;
    barrier();
    for (uint stride = 128u; stride > 0u; stride >>= 1u) {
      if (l < stride) { precise float t = sums[l] + sums[l + stride]; sums[l] = t; }
      barrier();
    }
    if (l == 0u) chrom[k] = sums[0];
    barrier();
  }
  if (l == 0u)
    for (uint c = 0u; c < 3u; ++c) chrom[c] = chrom[c + 3u] >= HL_MIN_CANDIDATES ? chrom[c] / chrom[c + 3u] : 0.0;
}

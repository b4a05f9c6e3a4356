// "demosaic pq dir": the diagonal discrimination at the red/blue sites.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"

void main() {
  uint i;
  if (!lattice_site(0u, 2u, 3u, i)) return;
  uint w = params.width;
  uint j0 = i / 2u, j3 = (i - w - 1u) / 2u, j4 = (i + w - 1u) / 2u;
  precise float p = max((p_diff[j3] + p_diff[j0]) + p_diff[j4 + 1u], EPSSQ);
  precise float q = max((q_diff[j3 + 1u] + q_diff[j0]) + q_diff[j4], EPSSQ);
  precise float d = p / (p + q);
  pq[j0] = d;
}

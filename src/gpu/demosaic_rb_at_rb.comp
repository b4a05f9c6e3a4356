// "demosaic rb at rb": red at the blue sites and blue at the red ones.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"

float X(uint i, uint k) { return seeded[3u * i + k]; }
float G(uint i) { return seeded[3u * i + 1u]; }
void main() {
  uint i;
  if (!lattice_site(0u, 4u, 4u, i)) return;
  uint w = params.width;
  uint j0 = i / 2u, j2 = (i - w - 1u) / 2u, j3 = (i + w - 1u) / 2u;
  precise float around = 0.25 * (((pq[j2] + pq[j2 + 1u]) + pq[j3]) + pq[j3 + 1u]);
  float disc = direction(pq[j0], around);
  uint k = 2u - colour_at(i / w, i % w);
  precise float nw = ((EPS + abs(X(i - w - 1u, k) - X(i + w + 1u, k))) + abs(X(i - w - 1u, k) - X(i - 3u * w - 3u, k))) +
                     abs(G(i) - G(i - 2u * w - 2u));
  precise float ne = ((EPS + abs(X(i - w + 1u, k) - X(i + w - 1u, k))) + abs(X(i - w + 1u, k) - X(i - 3u * w + 3u, k))) +
                     abs(G(i) - G(i - 2u * w + 2u));
  precise float sw = ((EPS + abs(X(i - w + 1u, k) - X(i + w - 1u, k))) + abs(X(i + w - 1u, k) - X(i + 3u * w - 3u, k))) +
                     abs(G(i) - G(i + 2u * w - 2u));
  precise float se = ((EPS + abs(X(i - w - 1u, k) - X(i + w + 1u, k))) + abs(X(i + w + 1u, k) - X(i + 3u * w + 3u, k))) +
                     abs(G(i) - G(i + 2u * w + 2u));
  precise float d_nw = X(i - w - 1u, k) - G(i - w - 1u);
  precise float d_ne = X(i - w + 1u, k) - G(i - w + 1u);
  precise float d_sw = X(i + w - 1u, k) - G(i + w - 1u);
  precise float d_se = X(i + w + 1u, k) - G(i + w + 1u);
  precise float p_e = (nw * d_se + se * d_nw) / (nw + se);
  precise float q_e = (ne * d_sw + sw * d_ne) / (ne + sw);
  precise float v = (G(i) + p_e) + (q_e - p_e) * disc;
  seeded[3u * i + k] = v;
}

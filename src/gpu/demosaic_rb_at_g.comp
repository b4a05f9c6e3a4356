// "demosaic rb at g": red and blue at the green sites.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"

float X(uint i, uint k) { return seeded[3u * i + k]; }
float G(uint i) { return seeded[3u * i + 1u]; }
void main() {
  uint i;
  if (!lattice_site(1u, 4u, 4u, i)) return;
  uint w = params.width;
  precise float around = 0.25 * (((vh[i - w - 1u] + vh[i - w + 1u]) + vh[i + w - 1u]) + vh[i + w + 1u]);
  float disc = direction(vh[i], around);
  float gv = G(i);
  precise float gn = EPS + abs(gv - G(i - 2u * w));
  precise float gs = EPS + abs(gv - G(i + 2u * w));
  precise float gw = EPS + abs(gv - G(i - 2u));
  precise float ge = EPS + abs(gv - G(i + 2u));
  for (uint k = 0u; k <= 2u; k += 2u) {
    precise float sn = abs(X(i - w, k) - X(i + w, k));
    precise float ew = abs(X(i - 1u, k) - X(i + 1u, k));
    precise float n = (gn + sn) + abs(X(i - w, k) - X(i - 3u * w, k));
    precise float s = (gs + sn) + abs(X(i + w, k) - X(i + 3u * w, k));
    precise float west = (gw + ew) + abs(X(i - 1u, k) - X(i - 3u, k));
    precise float east = (ge + ew) + abs(X(i + 1u, k) - X(i + 3u, k));
    precise float n_e = X(i - w, k) - G(i - w);
    precise float s_e = X(i + w, k) - G(i + w);
    precise float w_e = X(i - 1u, k) - G(i - 1u);
    precise float e_e = X(i + 1u, k) - G(i + 1u);
    precise float v_e = (n * s_e + s * n_e) / (n + s);
    precise float h_e = (east * w_e + west * e_e) / (east + west);
    precise float v = (gv + v_e) + (h_e - v_e) * disc;
    seeded[3u * i + k] = v;
  }
}

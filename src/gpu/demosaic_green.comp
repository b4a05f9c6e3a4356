// "demosaic green": green at the red/blue sites.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"

void main() {
  uint i;
  if (!lattice_site(0u, 4u, 4u, i)) return;
  uint w = params.width;
  precise float around = 0.25 * (((vh[i - w - 1u] + vh[i - w + 1u]) + vh[i + w - 1u]) + vh[i + w + 1u]);
  float disc = direction(vh[i], around);
  precise float n = (((EPS + abs(plane[i - w] - plane[i + w])) + abs(plane[i] - plane[i - 2u * w])) +
                     abs(plane[i - w] - plane[i - 3u * w])) + abs(plane[i - 2u * w] - plane[i - 4u * w]);
  precise float s = (((EPS + abs(plane[i + w] - plane[i - w])) + abs(plane[i] - plane[i + 2u * w])) +
                     abs(plane[i + w] - plane[i + 3u * w])) + abs(plane[i + 2u * w] - plane[i + 4u * w]);
  precise float west = (((EPS + abs(plane[i - 1u] - plane[i + 1u])) + abs(plane[i] - plane[i - 2u])) +
                        abs(plane[i - 1u] - plane[i - 3u])) + abs(plane[i - 2u] - plane[i - 4u]);
  precise float east = (((EPS + abs(plane[i + 1u] - plane[i - 1u])) + abs(plane[i] - plane[i + 2u])) +
                        abs(plane[i + 1u] - plane[i + 3u])) + abs(plane[i + 2u] - plane[i + 4u]);
  uint j = i / 2u;
  float l = lpf[j];
  precise float ll = l + l;
  precise float n_e = (plane[i - w] * ll) / ((EPS + l) + lpf[j - w]);
  precise float s_e = (plane[i + w] * ll) / ((EPS + l) + lpf[j + w]);
  precise float w_e = (plane[i - 1u] * ll) / ((EPS + l) + lpf[j - 1u]);
  precise float e_e = (plane[i + 1u] * ll) / ((EPS + l) + lpf[j + 1u]);
  precise float v_e = (s * n_e + n * s_e) / (n + s);
  precise float h_e = (west * e_e + east * w_e) / (east + west);
  precise float g = v_e + (h_e - v_e) * disc;
  seeded[3u * i + 1u] = g;
}

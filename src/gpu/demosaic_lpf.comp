// "demosaic lpf": the low-pass filter at the red/blue sites, on the half lattice.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"

void main() {
  uint i;
  if (!lattice_site(0u, 2u, 2u, i)) return;
  uint w = params.width;
  precise float v = (plane[i] + 0.5 * (((plane[i - w] + plane[i + w]) + plane[i - 1u]) + plane[i + 1u])) +
                    0.25 * (((plane[i - w - 1u] + plane[i - w + 1u]) + plane[i + w - 1u]) + plane[i + w + 1u]);
  lpf[i / 2u] = v;
}

// "demosaic pq diff": the squared diagonal differences at every second column.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"

void main() {
  uint i;
  if (!lattice_site(2u, 3u, 3u, i)) return;
  uint w = params.width;
  precise float p = (((plane[i - 3u * w - 3u] - plane[i - w - 1u]) - plane[i + w + 1u]) + plane[i + 3u * w + 3u]) -
                    3.0 * (plane[i - 2u * w - 2u] + plane[i + 2u * w + 2u]) + 6.0 * plane[i];
  precise float q = (((plane[i - 3u * w + 3u] - plane[i - w + 1u]) - plane[i + w - 1u]) + plane[i + 3u * w - 3u]) -
                    3.0 * (plane[i - 2u * w + 2u] + plane[i + 2u * w - 2u]) + 6.0 * plane[i];
  precise float pp = p * p;
  precise float qq = q * q;
  p_diff[i / 2u] = pp;
  q_diff[i / 2u] = qq;
}

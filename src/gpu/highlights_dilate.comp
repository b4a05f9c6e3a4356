// "highlights dilate": the blown colours of each site's row neighbourhood.
#version 450
#include "kernel.glsl"
#include "demosaic.glsl"
#include "highlights.glsl"

void main() {
  uint c = gl_GlobalInvocationID.x, r = gl_GlobalInvocationID.y;
  if (c >= params.width || r >= params.height) return;
  uint bits = 0u;
  for (int d = -(HL_HALO + 1); d <= HL_HALO + 1; ++d) bits |= hl_blown(r, uint(mirror(int(c) + d, int(params.width))));
  wide[r * params.width + c] = float(bits);
}

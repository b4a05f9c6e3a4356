// "grain finish": the masked field scaled by its channel's totals, less the minimum density.
#version 450
#include "kernel.glsl"
#include "grain.glsl"
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  for (uint c = 0u; c < 3u; ++c) {
    precise float o = float(src[3u * i + c]) * sums[c] - params.density_min[c];
    dst[3u * i + c] = texel(o);
  }
}

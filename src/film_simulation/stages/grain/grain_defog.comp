// "grain defog": the field less the film's minimum density.
#version 450
#include "kernel.glsl"
#include "grain.glsl"
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  for (uint c = 0u; c < 3u; ++c) {
    precise float o = float(src[3u * i + c]) - params.density_min[c];
    dst[3u * i + c] = texel(o);
  }
}

// "grain extract": the grain alone, the grained density less its base.
#version 450
#include "kernel.glsl"
#include "grain.glsl"
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  for (uint c = 0u; c < 3u; ++c) {
    precise float g = float(src[3u * i + c]) - float(base[3u * i + c]);
    dst[3u * i + c] = texel(g);
  }
}

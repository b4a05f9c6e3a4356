// "print diffusion into linear": a frame of log10 values taken out of logarithms.
#version 450
#include "kernel.glsl"
#define ELEMENT_FIELDS uint pad0; uint pad1;
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  for (uint c = 0u; c < 3u; ++c) {
    precise float v = pow(10.0, float(src[3u * i + c]));
    dst[3u * i + c] = texel(v);
  }
}

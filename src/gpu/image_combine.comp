// "combine": a x k0 + b x k1 per channel.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of CombineParams (image_kernels.cpp).
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  for (uint c = 0u; c < 3u; ++c) {
    precise float v = float(a[3u * i + c]) * params.k0[c] + float(b[3u * i + c]) * params.k1[c];
    dst[3u * i + c] = texel(v);
  }
}

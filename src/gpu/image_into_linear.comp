// "print diffusion into linear": a frame of log10 values taken out of logarithms.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of IntoLinearParams (image_kernels.cpp).
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  for (uint c = 0u; c < 3u; ++c) {
    precise float v = pow(10.0, float(src[3u * i + c]));
    dst[3u * i + c] = texel(v);
  }
}

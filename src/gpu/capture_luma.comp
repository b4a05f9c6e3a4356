// "capture luma": each pixel's luminance (also the deconvolution's first estimate) and
// its lightness.
#version 450
#include "kernel.glsl"
#include "capture.glsl"
// ELEMENT_FIELDS is printed from the field list of PlainElementParams (uniform_block.hpp).
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  float v = luminance(vec3(src[3u * i], src[3u * i + 1u], src[3u * i + 2u]));
  luma_y[i] = v;
  lstar[i] = lightness(v);
  estimate[i] = v;
}

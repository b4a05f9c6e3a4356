// "capture luma": each pixel's luminance (also the deconvolution's first estimate) and
// its lightness.
#version 450
#include "kernel.glsl"
#include "capture.glsl"
#define ELEMENT_FIELDS uint pad0; uint pad1;
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  float v = luminance(vec3(src[3u * i], src[3u * i + 1u], src[3u * i + 2u]));
  luma_y[i] = v;
  lstar[i] = lightness(v);
  estimate[i] = v;
}

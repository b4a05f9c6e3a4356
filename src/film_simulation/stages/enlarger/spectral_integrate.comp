// "spectral integrate": each pixel's dye amounts integrated over the spectral grid.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of SpectralIntegrateParams (enlarger_device.hpp).
#include "element.glsl"
#include "spectral_integral.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  vec3 v = integrate(cmy[3u * i], cmy[3u * i + 1u], cmy[3u * i + 2u]);
  dst[3u * i] = v.x;
  dst[3u * i + 1u] = v.y;
  dst[3u * i + 2u] = v.z;
}

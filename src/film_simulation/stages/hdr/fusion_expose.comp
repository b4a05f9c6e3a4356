// "fusion expose": the lightness of the three synthetic exposures of a grid cell and
// their well-exposedness weights, normalised (equal where they sum to no weight).
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of ExposeRecord (hdr_gpu.cpp).
#include "element.glsl"
#include "fusion.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  float y = lum[i];
  float l0 = lightness(y + params.offsets.x);
  float l1 = lightness(y + params.offsets.y);
  float l2 = lightness(y + params.offsets.z);
  precise float d0 = l0 - 0.5, d1 = l1 - 0.5, d2 = l2 - 0.5;
  precise float w0 = exp(-(d0 * d0) / params.denom);
  precise float w1 = exp(-(d1 * d1) / params.denom);
  precise float w2 = exp(-(d2 * d2) / params.denom);
  precise float total = ((0.0 + w0) + w1) + w2;
  light[3u * i] = l0;
  light[3u * i + 1u] = l1;
  light[3u * i + 2u] = l2;
  bool none = total < WEIGHT_FLOOR;
  weight[3u * i] = none ? (1.0 / 3.0) : w0 / total;
  weight[3u * i + 1u] = none ? (1.0 / 3.0) : w1 / total;
  weight[3u * i + 2u] = none ? (1.0 / 3.0) : w2 / total;
}

// "fusion collapse init": the accumulator of the pyramid's top, its exposures'
// lightness weighted.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of PlainElementParams (uniform_block.hpp).
#include "element.glsl"
#include "fusion.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  precise float a = ((0.0 + light[3u * i] * weight[3u * i]) + light[3u * i + 1u] * weight[3u * i + 1u]) +
                    light[3u * i + 2u] * weight[3u * i + 2u];
  accum[i] = a;
}

// "fusion gain": the fused lightness against the unchanged exposure's, in stops,
// within the gain limit.
#version 450
#include "kernel.glsl"
#define ELEMENT_FIELDS float offset; uint pad0;
#include "element.glsl"
#include "fusion.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  precise float g = ((params.offset + accum[i]) - light[3u * i + MIDDLE]) * RANGE_STOPS;
  gain[i] = clamp_nan(g, -GAIN_LIMIT, GAIN_LIMIT);
}

// "fusion gain": the fused lightness against the unchanged exposure's, in stops,
// within the gain limit.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of GainRecord (hdr_gpu.cpp).
#include "element.glsl"
#include "fusion.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  precise float g = ((params.offset + accum[i]) - light[3u * i + MIDDLE]) * RANGE_STOPS;
  gain[i] = clamp_nan(g, -GAIN_LIMIT, GAIN_LIMIT);
}

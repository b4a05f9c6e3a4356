// "curves apply": max(curve(query), 0) per channel, the query the sample, its log10,
// or its log10 less the other frame's sample (input mode 0, 1, 2).
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of CurvesApplyParams (image_kernels.cpp).
#include "element.glsl"
#define CURVE_AT curve_at
#define CURVE_X curve_x
#define CURVE_Y curve_y
#define CURVE_FIELD(name) params.name
#include "curve_at.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  for (uint c = 0u; c < 3u; ++c) {
    float v = float(src[3u * i + c]);
    float q = v;
    if (params.input_mode != 0u) {
      precise float e = v > 0.0 ? log(v) * 0.4342944819032518 : -1e30;
      if (params.input_mode == 2u) e = e - float(other[3u * i + c]);
      q = e;
    }
    float r = curve_at(c, q);
    dst[3u * i + c] = texel(isnan(r) ? 0.0 : max(r, 0.0));
  }
}

// "denoise solve": each cell's linear model of co and cg on y from the smoothed
// moments, and the hull widened over its 3 x 3 neighbourhood.
#version 450
#include "kernel.glsl"
#include "denoise.glsl"
// ELEMENT_FIELDS is printed from the field list of SolveRecord (denoise.cpp).
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint x = i % params.w, y = i / params.w;
  uint o = i * MOMENTS;
  float mean_y = means[o];
  precise float var_y = max(means[o + 1u] - mean_y * mean_y, 0.0) + params.eps;
  precise float a_co = (means[o + 4u] - mean_y * means[o + 2u]) / var_y;
  precise float a_cg = (means[o + 5u] - mean_y * means[o + 3u]) / var_y;
  precise float b_co = means[o + 2u] - a_co * mean_y;
  precise float b_cg = means[o + 3u] - a_cg * mean_y;
  uint m = i * MODEL;
  model[m] = a_co;
  model[m + 1u] = b_co;
  model[m + 2u] = a_cg;
  model[m + 3u] = b_cg;
  float lo_co = BIG, hi_co = -BIG, lo_cg = BIG, hi_cg = -BIG;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      uint qx = uint(clamp(int(x) + dx, 0, int(params.w) - 1));
      uint qy = uint(clamp(int(y) + dy, 0, int(params.h) - 1));
      uint q = (qy * params.w + qx) * HULL;
      lo_co = min(lo_co, hull[q]);
      hi_co = max(hi_co, hull[q + 1u]);
      lo_cg = min(lo_cg, hull[q + 2u]);
      hi_cg = max(hi_cg, hull[q + 3u]);
    }
  uint hh = i * HULL;
  wide_hull[hh] = lo_co;
  wide_hull[hh + 1u] = hi_co;
  wide_hull[hh + 2u] = lo_cg;
  wide_hull[hh + 3u] = hi_cg;
}

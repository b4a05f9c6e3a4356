// "denoise analyse": each low-resolution cell's mean of the stabilised YCoCg over its
// block of pixels, the moments of that mean, and the block's chroma hull.
#version 450
#include "kernel.glsl"
#include "denoise.glsl"
#include "denoise_frame.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint lx = i % params.lo_w, ly = i / params.lo_w, s = params.subsample;
  precise vec3 sum = vec3(0.0);
  float co_lo = BIG, co_hi = -BIG, cg_lo = BIG, cg_hi = -BIG;
  for (uint j = 0u; j < s; ++j)
    for (uint k = 0u; k < s; ++k) {
      uint x = min(lx * s + k, params.full_w - 1u), y = min(ly * s + j, params.full_h - 1u);
      vec3 v = rgb_to_ycocg(stabilise(source_at(y * params.full_w + x)));
      sum += v;
      if (!isnan(v.y)) { co_lo = min(co_lo, v.y); co_hi = max(co_hi, v.y); }
      if (!isnan(v.z)) { cg_lo = min(cg_lo, v.z); cg_hi = max(cg_hi, v.z); }
    }
  float area = float(s * s);
  precise vec3 m = sum / area;
  uint o = i * MOMENTS;
  precise float yy = m.x * m.x;
  precise float yco = m.x * m.y;
  precise float ycg = m.x * m.z;
  moments[o] = m.x;
  moments[o + 1u] = yy;
  moments[o + 2u] = m.y;
  moments[o + 3u] = m.z;
  moments[o + 4u] = yco;
  moments[o + 5u] = ycg;
  uint h = i * HULL;
  hull[h] = co_lo;
  hull[h + 1u] = co_hi;
  hull[h + 2u] = cg_lo;
  hull[h + 3u] = cg_hi;
}

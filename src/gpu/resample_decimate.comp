// "decimate": each output pixel the mean of its factor x factor box of source pixels,
// clamped to the unit range when clamp_unit is 1.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of DecimateParams (resample.cpp).
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint x = i % params.dst_w, y = i / params.dst_w;
  uint x0 = x * params.factor, y0 = y * params.factor;
  uint x1 = min(x0 + params.factor, params.src_w), y1 = min(y0 + params.factor, params.src_h);
  precise vec3 sum = vec3(0.0);
  for (uint sy = y0; sy < y1; ++sy)
    for (uint sx = x0; sx < x1; ++sx) {
      uint p = 3u * (sy * params.src_w + sx);
      sum += vec3(float(src[p]), float(src[p + 1u]), float(src[p + 2u]));
    }
  precise vec3 mean = sum / float((x1 - x0) * (y1 - y0));
  if (params.clamp_unit == 1u) mean = clamp(mean, vec3(0.0), vec3(1.0));
  dst[3u * i] = texel(mean.x);
  dst[3u * i + 1u] = texel(mean.y);
  dst[3u * i + 2u] = texel(mean.z);
}

// "decimate x": the same box means over columns alone: each source row already is a
// mean over a band of rows.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of DecimateXParams (resample.cpp).
#include "element.glsl"

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint x = i % params.dst_w, y = i / params.dst_w;
  uint x0 = x * params.factor;
  uint x1 = min(x0 + params.factor, params.src_w);
  precise vec3 sum = vec3(0.0);
  for (uint sx = x0; sx < x1; ++sx) {
    uint p = 3u * (y * params.src_w + sx);
    sum += vec3(float(src[p]), float(src[p + 1u]), float(src[p + 2u]));
  }
  precise vec3 mean = sum / float(x1 - x0);
  dst[3u * i] = texel(mean.x);
  dst[3u * i + 1u] = texel(mean.y);
  dst[3u * i + 2u] = texel(mean.z);
}

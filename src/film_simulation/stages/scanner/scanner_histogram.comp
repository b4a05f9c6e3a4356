// "histogram": the scanner's counts of a frame, the host's rules term for term: a NaN
// sample counts as 0, the decode blends two neighbouring table entries, the luminance
// bin is the last edge at or below the clamped luminance, and a channel bin is the
// clamped sample times 256.
#version 450
#include "kernel.glsl"
// ELEMENT_FIELDS is printed from the field list of HistogramRecord (histogram.hpp).
#include "element.glsl"

float unit(float v) { return isnan(v) ? 0.0 : clamp(v, 0.0, 1.0); }
float decode_one(float v) {
  precise float t = unit(v) * 4095.0;
  uint k = min(uint(t), 4095u);
  uint k2 = min(k + 1u, 4095u);
  precise float r = decoded[k] + (t - float(k)) * (decoded[k2] - decoded[k]);
  return r;
}

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  vec3 e = vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u]));
  vec3 v = params.decode == 1u ? vec3(decode_one(e.x), decode_one(e.y), decode_one(e.z)) : e;
  precise float luma = ((0.2126 * v.x + 0.7152 * v.y) + 0.0722 * v.z) * params.scale;
  float y = unit(luma);
  uint lo = 0u, hi = params.bins - 1u;
  while (lo < hi) {
    uint mid = (lo + hi + 1u) / 2u;
    if (y >= edges[mid]) lo = mid; else hi = mid - 1u;
  }
  atomicAdd(hist[lo], 1u);
  if (params.rgb == 1u) {
    for (uint c = 0u; c < 3u; ++c) atomicAdd(hist[256u * (1u + c) + min(uint(unit(e[c]) * 256.0), 255u)], 1u);
  }
}

// What the two sharpen passes share: the record, the tables' reads, the Rec. 709
// luminance and the decoded source, term for term as the CPU computes them.
// ELEMENT_FIELDS is printed from the field list of SharpenRecord (sharpen_stage.cpp).
#include "element.glsl"

float table_read(uint which, float x) {
  uint i = x > 0.0 ? min(uint(x), 4095u) : 0u;
  float t0 = which == 0u ? decode[i] : encode[i];
  float t1 = which == 0u ? decode[i + 1u] : encode[i + 1u];
  precise float r = t0 + (x - float(i)) * (t1 - t0);
  return r;
}
float dec(float v) { precise float x = clamp(v, 0.0, 1.0) * 4096.0; return table_read(0u, x); }
float enc(float y) { precise float x = min(sqrt(max(y, 0.0)), 1.0) * 4096.0; return table_read(1u, x); }
float lum(vec3 v) { precise float l = (0.2126 * v.x + 0.7152 * v.y) + 0.0722 * v.z; return l; }
vec3 decoded(uint i) { return vec3(dec(float(src[3u * i])), dec(float(src[3u * i + 1u])), dec(float(src[3u * i + 2u]))); }

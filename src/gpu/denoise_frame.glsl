// What the two passes over the frame share: the record, the YCoCg conversions, the
// luminance hold and the stabiliser, term for term as the CPU computes them.
// ELEMENT_FIELDS is printed from the field list of FrameRecord (denoise.cpp).
#include "element.glsl"
#define Y_R 0.25
#define Y_G 0.5
#define Y_B 0.25
#define CO_R 0.5
#define CO_G 0.0
#define CO_B -0.5
#define CG_R -0.25
#define CG_G 0.5
#define CG_B -0.25
vec3 rgb_to_ycocg(vec3 v) {
  precise float y = (Y_R * v.x + Y_G * v.y) + Y_B * v.z;
  precise float co = (CO_R * v.x + CO_G * v.y) + CO_B * v.z;
  precise float cg = (CG_R * v.x + CG_G * v.y) + CG_B * v.z;
  return vec3(y, co, cg);
}
vec3 ycocg_to_rgb(vec3 v) {
  precise float t = v.x - v.z;
  precise float r = t + v.y;
  precise float g = v.x + v.z;
  precise float b = t - v.y;
  return vec3(r, g, b);
}
const vec3 LUMA = vec3(LUMA_R, LUMA_G, LUMA_B);
float luma(vec3 v) { precise float l = (v.x * LUMA.x + v.y * LUMA.y) + v.z * LUMA.z; return l; }
vec3 hold_luminance(vec3 source, vec3 filtered) {
  float had = luma(filtered), want = luma(source);
  if (!(had > LUMA_FLOOR && want > LUMA_FLOOR)) return filtered;
  precise float k = want / had;
  precise vec3 held = filtered * k;
  return held;
}
float gat(float x) { precise float v = params.gain * sqrt(max(params.alpha * x + params.offset, 0.0)); return v; }
float inv_gat(float d) { precise float v = max((d * d) * params.recover - params.floor_, 0.0); return v; }
vec3 stabilise(vec3 v) { return vec3(gat(v.x), gat(v.y), gat(v.z)); }
vec3 source_at(uint p) { return vec3(src[3u * p], src[3u * p + 1u], src[3u * p + 2u]); }

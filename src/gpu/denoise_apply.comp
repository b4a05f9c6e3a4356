// "denoise apply": the smoothed model interpolated at each pixel, its chroma held in
// the widened hull, back to rgb with the luminance kept and mixed by the wet share.
#version 450
#include "kernel.glsl"
#include "denoise.glsl"
#include "denoise_frame.glsl"
struct Axis { uint i0; uint i1; float f; };
Axis lerp_index(uint at, uint s, uint extent) {
  precise float p = max((float(at) + 0.5) / float(s) - 0.5, 0.0);
  Axis a;
  a.i0 = min(uint(p), extent - 1u);
  a.i1 = min(a.i0 + 1u, extent - 1u);
  precise float f = p - float(a.i0);
  a.f = clamp(f, 0.0, 1.0);
  return a;
}

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint x = i % params.full_w, y = i / params.full_w, s = params.subsample;
  vec3 rgb = source_at(i);
  float yv = rgb_to_ycocg(stabilise(rgb)).x;
  Axis ax = lerp_index(x, s, params.lo_w);
  Axis ay = lerp_index(y, s, params.lo_h);
  vec4 m00 = model[ay.i0 * params.lo_w + ax.i0], m10 = model[ay.i0 * params.lo_w + ax.i1];
  vec4 m01 = model[ay.i1 * params.lo_w + ax.i0], m11 = model[ay.i1 * params.lo_w + ax.i1];
  precise vec4 top = m00 + ax.f * (m10 - m00);
  precise vec4 bottom = m01 + ax.f * (m11 - m01);
  precise vec4 ab = top + ay.f * (bottom - top);
  vec4 h = wide_hull[min(y / s, params.lo_h - 1u) * params.lo_w + min(x / s, params.lo_w - 1u)];
  precise float co = min(max(ab.x * yv + ab.y, h.x), h.y);
  precise float cg = min(max(ab.z * yv + ab.w, h.z), h.w);
  precise float t = yv - cg;
  vec3 back = vec3(inv_gat(t + co), inv_gat(yv + cg), inv_gat(t - co));
  vec3 filtered = hold_luminance(rgb, back);
  precise vec3 out_rgb = rgb + params.wet * (filtered - rgb);
  dst[3u * i] = out_rgb.x;
  dst[3u * i + 1u] = out_rgb.y;
  dst[3u * i + 2u] = out_rgb.z;
}

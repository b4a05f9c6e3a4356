// "sharpen apply": the unsharp mask on the channels, on the luminance, or a mix of
// the two, encoded back.
#version 450
#include "kernel.glsl"
#include "sharpen.glsl"

vec3 toward_luma(vec3 v, float y, float s) {
  vec3 out_v;
  for (uint c = 0u; c < 3u; ++c) {
    precise float scaled = v[c] * (s / y);
    precise float lifted = v[c] + (s - y);
    out_v[c] = clamp(y > 1e-8 ? scaled : lifted, 0.0, 1.0);
  }
  return out_v;
}

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  vec3 v = decoded(i);
  vec3 b = vec3(float(blurred[3u * i]), float(blurred[3u * i + 1u]), float(blurred[3u * i + 2u]));
  float y = lum(v);
  vec3 o;
  if (params.luma_only == 1u) {
    precise float target = y + params.amount * (y - b.x);
    o = toward_luma(v, y, clamp(target, 0.0, 1.0));
  } else {
    precise vec3 s = v + params.amount * (v - b);
    o = clamp(s, vec3(0.0), vec3(1.0));
    if (params.mix_luma > 0.0) {
      precise float target = y + params.amount * (y - lum(b));
      vec3 l = toward_luma(v, y, clamp(target, 0.0, 1.0));
      precise vec3 m = (1.0 - params.mix_luma) * o + params.mix_luma * l;
      o = m;
    }
  }
  dst[3u * i] = texel(enc(o.x));
  dst[3u * i + 1u] = texel(enc(o.y));
  dst[3u * i + 2u] = texel(enc(o.z));
}

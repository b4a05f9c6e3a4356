// "reduce for the viewport": one level of the display texture's chain from the level
// above, three taps an axis. It reads the source level through an sRGB view, so taps
// arrive in linear light, and encodes the sums back.
#version 450
#include "kernel.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Params { PARAMS_FIELDS } params;
layout(set = 0, binding = 1) uniform sampler2D src;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D dst;

// Weights of the three taps from source index `base` for output index i along an
// axis of source size s and destination size d; an odd axis is reduced without a shift.
vec3 axis_weights(uint i, uint s, uint d, out uint base) {
  if (s == d) { base = i; return vec3(1.0, 0.0, 0.0); }
  base = 2u * i;
  if (s == 2u * d) return vec3(0.5, 0.5, 0.0);
  precise float fs = float(s);
  precise float w0 = float(d - i) / fs;
  precise float w1 = float(d) / fs;
  precise float w2 = float(i + 1u) / fs;
  return vec3(w0, w1, w2);
}

float encode_srgb(float c) {
  precise float encoded = c > 0.0031308 ? 1.055 * pow(max(c, 0.0), 1.0 / 2.4) - 0.055 : 12.92 * c;
  return encoded;
}

void main() {
  uint x = gl_GlobalInvocationID.x;
  uint y = gl_GlobalInvocationID.y;
  if (x >= params.dst_w || y >= params.dst_h) return;
  uint bx, by;
  vec3 wx = axis_weights(x, params.src_w, params.dst_w, bx);
  vec3 wy = axis_weights(y, params.src_h, params.dst_h, by);
  precise vec3 acc = vec3(0.0);
  for (int r = 0; r < 3; ++r) {
    int row = min(int(by) + r, int(params.src_h) - 1);
    vec3 t0 = texelFetch(src, ivec2(min(int(bx), int(params.src_w) - 1), row), 0).rgb;
    vec3 t1 = texelFetch(src, ivec2(min(int(bx) + 1, int(params.src_w) - 1), row), 0).rgb;
    vec3 t2 = texelFetch(src, ivec2(min(int(bx) + 2, int(params.src_w) - 1), row), 0).rgb;
    precise vec3 across = wx.x * t0 + wx.y * t1 + wx.z * t2;
    acc += wy[r] * across;
  }
  imageStore(dst, ivec2(x, y), vec4(encode_srgb(acc.r), encode_srgb(acc.g), encode_srgb(acc.b), 1.0));
}

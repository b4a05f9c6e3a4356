// "fusion apply": the model's gain at the pixel's place in the picture applied to its
// colour, rgb x (keep + amount x 2^gain), then the saturation exponent, in the frame's
// precision.
#version 450
#include "kernel.glsl"
#include "fusion_resample.glsl"

// |q|^p with the host's values where q is 0: 0 for p above 0, 1 at p = 0, infinity below.
float pow_abs(float q, float p) {
  if (q != 0.0) return pow(abs(q), p);
  return p > 0.0 ? 0.0 : (p == 0.0 ? 1.0 : uintBitsToFloat(0x7f800000u));
}

void main() {
  uint i = ELEMENT_INDEX;
  if (i >= params.n) return;
  uint xa, xb, ya, yb;
  float xf, yf;
  resample_taps(i, xa, xb, xf, ya, yb, yf);
  uint m00 = 2u * (ya * params.src_w + xa), m01 = 2u * (ya * params.src_w + xb);
  uint m10 = 2u * (yb * params.src_w + xa), m11 = 2u * (yb * params.src_w + xb);
  float a = bilinear(model[m00], model[m01], model[m10], model[m11], xf, yf);
  float b = bilinear(model[m00 + 1u], model[m01 + 1u], model[m10 + 1u], model[m11 + 1u], xf, yf);
  vec3 rgb = vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u]));
  precise float g = log2_luminance(rgb) * a + b;
  precise float gain = params.keep + params.amount * exp2(clamp_nan(g, -GAIN_LIMIT, GAIN_LIMIT));
  precise vec3 lit = rgb * gain;
  precise float sat = ((params.saturation - 1.0) * params.amount) + 1.0;
  if (sat != 1.0) {
    float y = floored(luma(lit));
    for (uint c = 0u; c < 3u; ++c) {
      precise float q = lit[c] / y;
      float sign_q = q > 0.0 ? 1.0 : (q < 0.0 ? -1.0 : 0.0);
      precise float v = (y * sign_q) * pow_abs(q, sat);
      lit[c] = v;
    }
  }
  dst[3u * i] = texel(lit.x);
  dst[3u * i + 1u] = texel(lit.y);
  dst[3u * i + 2u] = texel(lit.z);
}

// What every fusion kernel shares, included after the kernel's head, term for term as
// the host fusion computes it: the constants (the host's, defined as macros
// EXPOSURES, MIDDLE, LUMA_R/G/B, MIDGRAY_LOG2, RANGE_STOPS, LUMINANCE_FLOOR,
// GAIN_LIMIT, MIN_SLOPE, WEIGHT_FLOOR, GUIDE_EPS and BINOMIAL_TAPS), clamps and floors
// that let a NaN fall as the host's do, the bilinear read of a grid and the lightness
// scale.
const vec3 LUMA = vec3(LUMA_R, LUMA_G, LUMA_B);
const float BINOMIAL[5] = float[5](BINOMIAL_TAPS);

float clamp_nan(float v, float lo, float hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}
float floored(float l) { return l > LUMINANCE_FLOOR ? l : LUMINANCE_FLOOR; }
float luma(vec3 c) { precise float l = (LUMA.x * c.x + LUMA.y * c.y) + LUMA.z * c.z; return l; }
float log2_luminance(vec3 c) { return log2(floored(luma(c))); }
float lightness(float x) {
  precise float l = ((x - MIDGRAY_LOG2) / RANGE_STOPS) + 0.5;
  return clamp_nan(l, 0.0, 1.0);
}
// The two cells and the fraction of a bilinear read at position s over n cells.
void taps(float s, uint n, out uint a, out uint b, out float f) {
  uint t = s > 0.0 ? uint(s) : 0u;
  a = min(t, n - 1u);
  b = min(a + 1u, n - 1u);
  precise float fr = s - float(a);
  f = fr;
}
float bilinear(float p00, float p01, float p10, float p11, float xf, float yf) {
  precise float top = p00 + xf * (p01 - p00);
  precise float bottom = p10 + xf * (p11 - p10);
  precise float v = top + yf * (bottom - top);
  return v;
}

// The luminance, the lightness and the mask's blend factor of capture sharpening, term
// for term as the CPU computes them; LUM_R, LUM_G and LUM_B are the luminance weights.
float luminance(vec3 v) { precise float y = (LUM_R * v.x + LUM_G * v.y) + LUM_B * v.z; return y; }
float lightness(float y) {
  precise float f = y > 0.008856452 ? pow(y, 1.0 / 3.0) : y / 0.12841856 + 0.13793103;
  precise float l = 116.0 * f - 16.0;
  return l;
}
float blend_factor(float contrast, float threshold) {
  precise float x = -16.0 + (16.0 / threshold) * contrast;
  precise float b = 0.5 * (1.0 + x / sqrt(1.0 + x * x));
  return b;
}

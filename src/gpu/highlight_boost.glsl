// The highlight boost of a pixel by a curve (protected level, rate, ceiling exponent,
// lift multiplier): a pixel whose largest channel m lies above the protected level is
// scaled by (m + lift x lift_term(min((m - level) x rate, exponent))) / m, so its hue
// stays; NaN channels are left out of the largest one. lift_term(t) = e^t - t - 1,
// by its Taylor form below t = 0.5. Shared by "boost" and the fused chain.
float max_number(float a, float b) { return isnan(a) ? b : (isnan(b) ? a : (a > b ? a : b)); }
float min_number(float a, float b) { return isnan(a) ? b : (isnan(b) ? a : (a < b ? a : b)); }

float lift_term(float t) {
  if (t < 0.5) {
    precise float inner =
        1.0 / 2.0 + t * (1.0 / 6.0 + t * (1.0 / 24.0 + t * (1.0 / 120.0 + t * (1.0 / 720.0 + t * (1.0 / 5040.0)))));
    precise float r = t * (t * inner);
    return r;
  }
  precise float r = (exp(t) - t) - 1.0;
  return r;
}

vec3 highlight_boost(vec3 v, vec4 curve) {
  float m = max_number(max_number(v.x, v.y), v.z);
  if (m <= curve.x) return v;
  precise float u = min_number((m - curve.x) * curve.y, curve.z);
  precise float s = (m + curve.w * lift_term(u)) / m;
  precise vec3 r = vec3(v.x * s, v.y * s, v.z * s);
  return r;
}

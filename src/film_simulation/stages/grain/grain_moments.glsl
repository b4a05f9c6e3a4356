// Mean and variance of channel c's developed density at a clean density: one bracket
// on the channel's total curve read on every sub-layer curve, summed in sub-layer order.
vec2 moments(uint c, float d0) {
  uint n = params.points;
  uint at = c * n;
  precise float v = params.sign * d0;
  uint lo = 0u;
  float t = 0.0;
  if (v <= xs[at]) {
    lo = 0u;
  } else if (v >= xs[at + n - 1u]) {
    lo = n - 1u;
  } else {
    uint hi = n - 1u;
    while (hi - lo > 1u) {
      uint mid = (lo + hi) / 2u;
      if (xs[at + mid] <= v) lo = mid; else hi = mid;
    }
    precise float f = (v - xs[at + lo]) / (xs[at + hi] - xs[at + lo]);
    t = f;
  }
  precise float mean = 0.0, variance = 0.0;
  for (uint s = 0u; s < params.sublayers; ++s) {
    uint o = (c * params.sublayers + s) * n + lo;
    precise float y = t == 0.0 ? ys[o] : ys[o] + t * (ys[o + 1u] - ys[o]);
    precise float d = y + params.floors[c][s];
    mean += d;
    variance += d * (params.ceiling[c][s] - params.uniformity[c] * d) * params.inv_particles[c][s];
  }
  return vec2(mean, variance);
}
float at_least_zero(float v) { return v > 0.0 ? v : 0.0; }

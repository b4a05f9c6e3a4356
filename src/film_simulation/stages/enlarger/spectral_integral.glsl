// The integral both spectral kernels share, over the arrays channel (SPECTRAL_BANDS x 3,
// cyan, magenta, yellow), base, light, response (SPECTRAL_BANDS x 3) and trans (the
// transmittance table). The density adds its terms in the host's order; the
// transmittance is the host's table blend between 0 and 4 and 10^-d above; the sum
// runs in ascending wavelength order.
float transmittance(float d) {
  if (d <= 0.0) return 1.0;
  if (d >= 4.0) return pow(10.0, -d);
  precise float x = d * 1024.0;
  uint k = min(uint(x), 4095u);
  precise float f = x - float(k);
  precise float t = trans[k] + (trans[k + 1u] - trans[k]) * f;
  return t;
}
vec3 integrate(float c, float m, float y) {
  precise vec3 acc = vec3(0.0);
  for (uint w = 0u; w < SPECTRAL_BANDS; ++w) {
    precise float density = c * channel[3u * w] + m * channel[3u * w + 1u] + y * channel[3u * w + 2u] +
                            base[w] * params.base_factor;
    precise float lit = transmittance(density) * light[w];
    acc.x += lit * response[3u * w];
    acc.y += lit * response[3u * w + 1u];
    acc.z += lit * response[3u * w + 2u];
  }
  precise vec3 scaled = acc * params.scale;
  return scaled;
}

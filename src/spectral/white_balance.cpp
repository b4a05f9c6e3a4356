/*
 * Converts a colour temperature and tint to ProPhoto channel gains and back. Forward, the locus
 * point is shifted along its normal in uv, turned into the RGB of that light and divided into the
 * white. Backward, the light is recovered from the gain ratios, the nearest locus temperature is
 * searched for, and the remaining offset along the normal becomes the tint. Both directions rely
 * on the same locus, normal and tint step, so a change to one of these moves both.
 */
#include "spectral/white_balance.hpp"

#include <algorithm>
#include <cmath>

namespace tintaver::spectral {
namespace {

using DMat3 = std::array<std::array<double, 3>, 3>;

constexpr double kTintStep = 0.0002;

// XYZ to linear ProPhoto RGB and back, and ProPhoto's D50 white through them.
constexpr DMat3 kXyzToProPhoto = {
    {{1.3459433, -0.2556075, -0.0511118}, {-0.5445989, 1.5081673, 0.0205351}, {0.0, 0.0, 1.2118128}}};
constexpr DMat3 kProPhotoToXyz = {
    {{0.7976749, 0.1351917, 0.0313534}, {0.2880402, 0.7118741, 0.0000857}, {0.0, 0.0, 0.82521}}};
constexpr std::array<double, 3> kWhiteRgb = {0.9999567181110709, 1.000017433940476, 0.9999120317313327};

std::array<double, 3> mul(const DMat3& m, const std::array<double, 3>& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// For x = y = 1/3 the divisor is 6.333, which gives u = 0.2105 and v = 0.3158. A vanishing divisor
// yields (0, 0) instead of infinities.
std::pair<double, double> xy_to_uv(double x, double y) {
  const double d = 12.0 * y - 2.0 * x + 3.0;
  if (std::fabs(d) < 1e-10) return {0.0, 0.0};
  return {4.0 * x / d, 6.0 * y / d};
}

std::pair<double, double> uv_to_xy(double u, double v) {
  const double c = 2.0 * u - 8.0 * v + 4.0;
  if (std::fabs(c) < 1e-10) return {0.0, 0.0};
  return {3.0 * u / c, 2.0 * v / c};
}

}  // namespace

std::pair<double, double> planckian_xy(double t) {
  const double t2 = t * t, t3 = t2 * t;
  // The fit for x changes at 4000 K and the fit for y at 2222 K as well; each limit itself belongs
  // to the lower range.
  const double x = t <= 4000.0 ? -2.661239e8 / t3 - 234358.9 / t2 + 877.6956 / t + 0.17991
                               : -3.0258469e9 / t3 + 2107037.9 / t2 + 222.6347 / t + 0.24039;
  const double x2 = x * x, x3 = x2 * x;
  double y;
  if (t <= 2222.0) {
    y = -1.1063814 * x3 - 1.3481102 * x2 + 2.18555832 * x - 0.20219683;
  } else if (t <= 4000.0) {
    y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
  } else {
    y = 3.081758 * x3 - 5.8733867 * x2 + 3.75112997 * x - 0.37001483;
  }
  return {x, y};
}

std::pair<double, double> planckian_uv(double t) {
  const auto [x, y] = planckian_xy(t);
  return xy_to_uv(x, y);
}

std::pair<double, double> planckian_normal(double t) {
  // The tangent is a difference across 20 K. Turning (du, dv) into (dv, -du) gives the normal, and
  // since u falls as the temperature rises, its v part is positive.
  const auto [u1, v1] = planckian_uv(t + 10.0);
  const auto [u0, v0] = planckian_uv(t - 10.0);
  const double du = u1 - u0, dv = v1 - v0;
  const double f = std::sqrt(du * du + dv * dv);
  if (f < 1e-12) return {0.0, 1.0};
  return {dv / f, -du / f};
}

double locus_uv_distance(double t, double u, double v) {
  const auto [ut, vt] = planckian_uv(t);
  return (u - ut) * (u - ut) + (v - vt) * (v - vt);
}

std::array<float, 3> white_balance_gains(float kelvin, float tint) {
  const double t = std::clamp(static_cast<double>(kelvin), 1800.0, 12000.0);
  auto [u, v] = planckian_uv(t);
  const auto [nu, nv] = planckian_normal(t);
  u += static_cast<double>(tint) * kTintStep * nu;
  v += static_cast<double>(tint) * kTintStep * nv;
  const auto [x, y] = uv_to_xy(u, v);
  // The light's XYZ scaled to Y = 1, so brightness does not enter the gains.
  const std::array<double, 3> light = mul(kXyzToProPhoto, {x / y, 1.0, (1.0 - x - y) / y});
  std::array<float, 3> gains{};
  for (int c = 0; c < 3; ++c) gains[c] = static_cast<float>(kWhiteRgb[c] / light[c]);
  // Green becomes the reference at 1, leaving red and blue as ratios to it.
  if (gains[1] > 0.0f) {
    gains[0] /= gains[1];
    gains[2] /= gains[1];
    gains[1] = 1.0f;
  }
  // Negative gains become 0, and so does a NaN from a degenerate light far off the locus.
  for (float& g : gains) g = std::fmax(g, 0.0f);
  const float largest = std::max({gains[0], gains[1], gains[2]});
  // One common factor limits the largest gain to 3 and keeps the ratios: (1, 1, 6) becomes (0.5,
  // 0.5, 3). Green can therefore end below 1.
  if (largest > 3.0f) {
    for (float& g : gains) g *= 3.0f / largest;
  }
  return gains;
}

std::pair<float, float> temperature_tint_of_gains(const std::array<float, 3>& gains) {
  constexpr std::pair<float, float> kNeutral = {5003.0f, 16.0f};
  const double r = gains[0], g = gains[1], b = gains[2];
  if (g < 1e-10) return kNeutral;
  // Dividing the white by each gain gives back the light. Since red and blue enter as ratios to
  // green, the common factor of the limit above cancels: (0.5, 0.5, 3) reads as (1, 1, 6).
  const std::array<double, 3> xyz =
      mul(kProPhotoToXyz, {kWhiteRgb[0] / (r / g), kWhiteRgb[1], kWhiteRgb[2] / (b / g)});
  const double s = xyz[0] + xyz[1] + xyz[2];
  if (s < 1e-10) return kNeutral;
  const auto [u, v] = xy_to_uv(xyz[0] / s, xyz[1] / s);

  // Tries 51 temperatures from 1800 to 12000 K, 204 K apart, to find the neighbourhood that the
  // finer search then narrows. On a tie the lower temperature stays.
  double coarse = 1800.0, best = locus_uv_distance(coarse, u, v);
  for (int k = 1; k <= 50; ++k) {
    const double t = 1800.0 + k * 204.0;
    const double d = locus_uv_distance(t, u, v);
    if (d < best) {
      best = d;
      coarse = t;
    }
  }
  // The upper end is measured from lo, not from 1800, so the window reaches further
  // below the coarse temperature than above it.
  double lo = std::max(coarse - 408.0, 1800.0);
  // For a coarse value of 5064 K, lo is 4656 and hi is 5064 + 2 * 7344 / 50 = 5357.76.
  double hi = std::min(coarse + 2.0 * (12000.0 - lo) / 50.0, 12000.0);
  // Golden-section search: each turn keeps about 0.618 of the window, on the side of the closer
  // probe, so 60 turns shrink it by a factor of more than 10^12.
  for (int i = 0; i < 60; ++i) {
    const double d = (hi - lo) / 1.618033988749895;
    const double c = hi - d, e = lo + d;
    if (locus_uv_distance(c, u, v) < locus_uv_distance(e, u, v)) {
      hi = e;
    } else {
      lo = c;
    }
  }
  const double t = (lo + hi) / 2.0;
  const auto [ut, vt] = planckian_uv(t);
  const auto [nu, nv] = planckian_normal(t);
  // The offset from the locus projected on the unit normal, counted in tint steps; this undoes the
  // shift made in white_balance_gains.
  const double tint = ((u - ut) * nu + (v - vt) * nv) / kTintStep;
  return {static_cast<float>(std::clamp(t, 1800.0, 12000.0)),
          static_cast<float>(std::clamp(tint, -150.0, 150.0))};
}

}  // namespace tintaver::spectral

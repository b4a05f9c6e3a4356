// CIELAB (D65 white) of XYZ and of sRGB-encoded output, and hue angles, for tests that
// judge a print as a viewer would: its lightness, its chroma and the turn of its hue.
#pragma once

#include <array>
#include <cmath>

namespace tintaver::testing {

struct Lab {
  double l = 0, a = 0, b = 0;
  double chroma() const { return std::hypot(a, b); }
  double hue() const { return std::atan2(b, a) * 180.0 / 3.14159265358979323846; }
};

// CIELAB of XYZ against a reference white (both with the white's Y = 1).
inline Lab lab_from_xyz(const std::array<double, 3>& xyz, const std::array<double, 3>& white) {
  constexpr double e = 6.0 / 29.0;
  std::array<double, 3> f{};
  for (int i = 0; i < 3; ++i) {
    const double t = xyz[i] / white[i];
    f[i] = t > e * e * e ? std::cbrt(t) : t / (3 * e * e) + 4.0 / 29.0;
  }
  return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

inline Lab lab_from_xyz(const std::array<double, 3>& xyz) {
  return lab_from_xyz(xyz, {0.95047, 1.0, 1.08883});
}

// Linear sRGB (IEC 61966-2-1) to XYZ.
inline std::array<double, 3> xyz_from_linear_srgb(const std::array<double, 3>& rgb) {
  return {0.4124564 * rgb[0] + 0.3575761 * rgb[1] + 0.1804375 * rgb[2],
          0.2126729 * rgb[0] + 0.7151522 * rgb[1] + 0.0721750 * rgb[2],
          0.0193339 * rgb[0] + 0.1191920 * rgb[1] + 0.9503041 * rgb[2]};
}

inline Lab lab_from_srgb_code(const std::array<double, 3>& code) {
  std::array<double, 3> lin{};
  for (int i = 0; i < 3; ++i)
    lin[i] = code[i] <= 0.04045 ? code[i] / 12.92 : std::pow((code[i] + 0.055) / 1.055, 2.4);
  return lab_from_xyz(xyz_from_linear_srgb(lin));
}

// The signed turn from hue `from` to hue `to`, in degrees within [-180, 180).
inline double hue_turn(double from, double to) {
  return std::fmod(to - from + 540.0, 360.0) - 180.0;
}

// CIEDE2000 colour difference (CIE 142-2001, unit weights), with the hue mean and
// difference taken as Sharma, Wu and Dalal give them.
inline double delta_e_2000(const Lab& one, const Lab& two) {
  constexpr double pi = 3.14159265358979323846, deg = pi / 180.0;
  const auto pow7 = [](double v) { return v * v * v * v * v * v * v; };
  const double c_mean = (one.chroma() + two.chroma()) / 2;
  const double g = 0.5 * (1 - std::sqrt(pow7(c_mean) / (pow7(c_mean) + pow7(25.0))));
  const double a1 = (1 + g) * one.a, a2 = (1 + g) * two.a;
  const double c1 = std::hypot(a1, one.b), c2 = std::hypot(a2, two.b);
  const auto hue_of = [&](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    const double h = std::atan2(b, a) / deg;
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue_of(one.b, a1), h2 = hue_of(two.b, a2);
  double dh = 0;
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    if (dh > 180)
      dh -= 360;
    else if (dh < -180)
      dh += 360;
  }
  const double d_l = two.l - one.l, d_c = c2 - c1;
  const double d_hue = 2 * std::sqrt(c1 * c2) * std::sin(dh / 2 * deg);
  const double l_mean = (one.l + two.l) / 2, cp_mean = (c1 + c2) / 2;
  double h_mean = h1 + h2;
  if (c1 * c2 != 0) {
    if (std::fabs(h1 - h2) <= 180)
      h_mean = (h1 + h2) / 2;
    else
      h_mean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
  }
  const double t = 1 - 0.17 * std::cos((h_mean - 30) * deg) + 0.24 * std::cos(2 * h_mean * deg) +
                   0.32 * std::cos((3 * h_mean + 6) * deg) - 0.20 * std::cos((4 * h_mean - 63) * deg);
  const double d_theta = 30 * std::exp(-std::pow((h_mean - 275) / 25, 2));
  const double r_c = 2 * std::sqrt(pow7(cp_mean) / (pow7(cp_mean) + pow7(25.0)));
  const double s_l =
      1 + 0.015 * (l_mean - 50) * (l_mean - 50) / std::sqrt(20 + (l_mean - 50) * (l_mean - 50));
  const double s_c = 1 + 0.045 * cp_mean, s_h = 1 + 0.015 * cp_mean * t;
  const double r_t = -std::sin(2 * d_theta * deg) * r_c;
  const double l = d_l / s_l, c = d_c / s_c, h = d_hue / s_h;
  return std::sqrt(l * l + c * c + h * h + r_t * c * h);
}

}  // namespace tintaver::testing

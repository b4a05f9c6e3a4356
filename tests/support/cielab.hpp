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

inline Lab lab_from_xyz(const std::array<double, 3>& xyz) {
  constexpr std::array<double, 3> white = {0.95047, 1.0, 1.08883};
  constexpr double e = 6.0 / 29.0;
  std::array<double, 3> f{};
  for (int i = 0; i < 3; ++i) {
    const double t = xyz[i] / white[i];
    f[i] = t > e * e * e ? std::cbrt(t) : t / (3 * e * e) + 4.0 / 29.0;
  }
  return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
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

}  // namespace tintaver::testing

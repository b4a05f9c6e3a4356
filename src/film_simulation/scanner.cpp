#include "film_simulation/scanner.hpp"

#include <algorithm>
#include <cmath>

#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

// Applies f to every sample of a frame, rows in parallel.
template <typename F>
void for_each_sample(ImageFrame& frame, F&& f) {
  parallel_rows(frame.height(), [&](std::size_t r) {
    for (float& v : frame.row(r)) v = f(v);
  });
}

// One side of the tone curve in mirrored coordinates: the straight line of slope c
// through (a, b) joined by a power segment of power p through the origin, or one
// power curve through the origin and (a, b) where the segment does not fit.
float tone_side(float x, float a, float b, float c, float p) {
  if (a - b / c > 0.0f && p > 1.0f) {
    const float d = (a - b / c) * p / (p - 1.0f);
    if (d < a) {
      if (x >= d) return b + (x - a) * c;
      return std::pow(x, p) * c / (p * std::pow(d, p - 1.0f));
    }
  }
  return b * std::pow(x / a, a * c / b);
}

}  // namespace

float scanner_tone_curve(const ToneCurve& curve, float x) {
  if (!(x >= 0.0f && x <= 1.0f)) return x;
  const float a = curve.pivot, b = curve.level, c = curve.slope;
  if (x < a) return tone_side(x, a, b, c, curve.toe_power);
  return 1.0f - tone_side(1.0f - x, 1.0f - a, 1.0f - b, c, curve.shoulder_power);
}

float encode_srgb_value(float x) {
  x = std::isnan(x) ? 0.0f : std::max(x, 0.0f);
  const float y = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
  return std::clamp(y, 0.0f, 1.0f);
}

void remap_luminance(ImageFrame& xyz, float gain, float offset) {
  parallel_rows(xyz.height(), [&](std::size_t r) {
    auto row = xyz.row(r);
    for (std::size_t i = 0; i + 2 < row.size(); i += 3) {
      const float y = row[i + 1];
      const float target = std::clamp(offset + gain * y, 0.0f, 1.0f);
      const float s = target / (y + 1e-10f);
      row[i] *= s;
      row[i + 1] *= s;
      row[i + 2] *= s;
    }
  });
}

void apply_channel_gains(ImageFrame& rgb, const std::array<float, 3>& gains) {
  parallel_rows(rgb.height(), [&](std::size_t r) {
    auto row = rgb.row(r);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] *= gains[i % 3];
  });
}

void apply_exposure_and_tone(ImageFrame& rgb, float gain, const std::optional<ToneCurve>& curve) {
  if (curve) {
    for_each_sample(rgb, [&](float v) { return scanner_tone_curve(*curve, gain * v); });
  } else {
    for_each_sample(rgb, [&](float v) { return gain * v; });
  }
}

ImageFrame encode_srgb(const ImageFrame& rgb) {
  ImageFrame out = copy_frame(rgb);
  for_each_sample(out, encode_srgb_value);
  return out;
}

}  // namespace tintaver::film_simulation

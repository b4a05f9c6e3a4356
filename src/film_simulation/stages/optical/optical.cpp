/*
 * Builds a brightening curve from four settings and applies it to the pixels in parallel chunks.
 * The curve is derived once per frame and then only read, while each chunk writes its own pixels,
 * so the chunks need no locking.
 */
#include "film_simulation/stages/optical/optical.hpp"

#include <cmath>

#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr float kMidGrey = 0.184f;

// The larger of two values, a NaN operand ignored.
float max_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

float min_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}

}  // namespace

float lift_term(float t) {
  if (t < 0.5f) {
    const float inner =
        1.0f / 2.0f +
        t * (1.0f / 6.0f +
             t * (1.0f / 24.0f + t * (1.0f / 120.0f + t * (1.0f / 720.0f + t * (1.0f / 5040.0f)))));
    return t * (t * inner);
  }
  return (std::exp(t) - t) - 1.0f;
}

std::optional<BoostCurve> boost_curve(float boost_ev, float boost_range, float protect_ev,
                                      float boost_ceiling_ev) {
  const float protect = std::exp2(protect_ev) * kMidGrey;
  const float ceiling = std::exp2(boost_ceiling_ev) * kMidGrey;
  // The comparisons are negated so that a NaN setting also ends here without a curve.
  if (!(boost_ev > 0.0f) || !(ceiling > protect)) return std::nullopt;
  const float k = std::pow(28.0f, 1.0f - boost_range);
  const float e = std::exp2(boost_ev);
  BoostCurve c;
  c.protect_level = protect;
  c.rate = k / ceiling;
  c.ceiling_exponent = k * (1.0f - protect / ceiling);
  // Solved so that a pixel at the ceiling gains (e - 1) x ceiling: with a boost of 2 stops, e is 4
  // and a ceiling of 1.0 rises by 3.0 to 4.0.
  c.lift_gain = ((e - 1.0f) * ceiling) / lift_term(c.ceiling_exponent);
  return c;
}

std::array<float, 3> at_pixel(const BoostCurve& curve, std::array<float, 3> rgb) {
  const float m = max_ignoring_nan(max_ignoring_nan(rgb[0], rgb[1]), rgb[2]);
  // Past this test m is above a level that is never negative, so the division by m below cannot be
  // by zero.
  if (m <= curve.protect_level) return rgb;
  // Above the ceiling the exponent stops growing, so brighter pixels get the same constant
  // addition as the ceiling itself.
  const float u = min_ignoring_nan((m - curve.protect_level) * curve.rate, curve.ceiling_exponent);
  const float s = (m + curve.lift_gain * lift_term(u)) / m;
  return {rgb[0] * s, rgb[1] * s, rgb[2] * s};
}

void apply_highlight_boost(ImageFrame& frame, float boost_ev, float boost_range, float protect_ev,
                           float boost_ceiling_ev) {
  const auto curve = boost_curve(boost_ev, boost_range, protect_ev, boost_ceiling_ev);
  if (!curve) return;
  if (frame.channels() != 3) stop("a contiguous frame");
  float* px = frame.data();
  parallel_chunks(frame.pixels(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const auto out = at_pixel(*curve, {px[3 * i], px[3 * i + 1], px[3 * i + 2]});
      px[3 * i] = out[0];
      px[3 * i + 1] = out[1];
      px[3 * i + 2] = out[2];
    }
  });
}

}  // namespace tintaver::film_simulation

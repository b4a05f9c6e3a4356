// The highlight boost of the optical effects: a curve on each pixel's largest value
// that leaves everything below a protected level alone, rises smoothly above it and
// lifts a ceiling by the requested stops, scaling the pixel's three values alike.
#pragma once

#include <array>
#include <optional>

#include "film_simulation/frame.hpp"

namespace tintaver::film_simulation {

// The four numbers of the curve, in the order the GPU kernel takes them.
struct BoostCurve {
  float protect_level = 0;
  float rate = 0;
  float ceiling_exponent = 0;
  float lift_gain = 0;
};

// e^t - t - 1, by its Taylor series below 0.5 where the difference cancels.
float lift_term(float t);

// The curve of the four boost settings, or none when they leave the picture alone
// (no lift asked for, or a ceiling at or below the protected level).
std::optional<BoostCurve> boost_curve(float boost_ev, float boost_range, float protect_ev,
                                      float boost_ceiling_ev);

// One pixel lifted by the curve.
std::array<float, 3> at_pixel(const BoostCurve& curve, std::array<float, 3> rgb);

// Lifts every pixel of a three-channel frame in place; nothing happens without a curve.
void apply_highlight_boost(ImageFrame& frame, float boost_ev, float boost_range, float protect_ev,
                           float boost_ceiling_ev);

}  // namespace tintaver::film_simulation

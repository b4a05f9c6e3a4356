// Two synthetic 1200 x 800 pictures, loadable in place of a file, to check the
// simulation against known colour ramps and grey steps.
#pragma once

#include <vector>

namespace tintaver::calibration_pattern {

inline constexpr std::size_t kWidth = 1200;
inline constexpr std::size_t kHeight = 800;

// Float RGB, kHeight x kWidth x 3, in the working colour space.
std::vector<float> calibration_ramps_pattern();
std::vector<float> calibration_steps_pattern();

}  // namespace tintaver::calibration_pattern

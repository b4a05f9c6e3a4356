/*
 * Gives the sharpen stage its region margin, three blur sigmas wide, and a CPU run that copies its
 * input.
 */
#include "film_simulation/stages/sharpen_stage.hpp"

namespace tintaver::film_simulation {

float SharpenSettings::roi_margin(const RoiContext& roi) const {
  if (!enabled) return 0.0f;
  return 3.0f * radius_pct * 0.01f * static_cast<float>(roi.long_side);
}

Result<CpuAnswer> SharpenStage::run_cpu(const RunContext&, const ImageFrame& input) {
  return CpuAnswer(copy_frame(input));
}

}  // namespace tintaver::film_simulation

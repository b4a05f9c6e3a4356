/*
 * Scales three-channel pictures on the CPU, one row per parallel task, by gains that run_cpu
 * derives afresh from the settings and the run context on each call.
 */
#include "film_simulation/stages/exposure_stage.hpp"

#include <cmath>

#include "util/parallel.hpp"

namespace tintaver::film_simulation {

std::array<float, 3> exposure_gains(const ExposureSettings& s, const RunContext& ctx) {
  const float auto_ev = s.enable_auto ? ctx.auto_exposure_ev : 0.0f;
  // The two powers of two stay separate so that every path rounds alike.
  const float a = std::exp2(s.input_ev);
  const float b = std::exp2(s.film_offset_ev + auto_ev);
  std::array<float, 3> g;
  // With input_ev 1, no film offset, an automatic 1 and a multiplier of 1.5, the gain is (1.5 * 2)
  // * 2 = 6.
  for (int c = 0; c < 3; ++c) g[c] = (ctx.wb_multipliers[c] * b) * a;
  return g;
}

Result<CpuAnswer> ExposureStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  if (input.channels() != 3) return error("the exposure stage takes three channels, not {}", input.channels());
  const std::array<float, 3> g = exposure_gains(settings_, ctx);
  // The frame needs no initial fill, because the loop below writes all three samples of each
  // pixel.
  ImageFrame out(input.height(), input.width(), 3, ImageFrame::Unfilled{});
  parallel_rows(out.height(), [&](std::size_t r) {
    const std::span<const float> in = input.row(r);
    const std::span<float> row = out.row(r);
    for (std::size_t i = 0; i + 2 < row.size(); i += 3) {
      row[i] = in[i] * g[0];
      row[i + 1] = in[i + 1] * g[1];
      row[i + 2] = in[i + 2] * g[2];
    }
  });
  return CpuAnswer(std::move(out));
}

}  // namespace tintaver::film_simulation

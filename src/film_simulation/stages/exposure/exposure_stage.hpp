// "Stage 1: Exposure Adjustment": the first stage of every render. It scales the
// linear picture per channel by the white balance, the user's exposure, the film
// offset and the automatic exposure compensation. Where a raw's sensor clipped, the
// white balance would tint light that kept no colour, so pixels near the picture's
// clip white are blended to neutral on the way.
#pragma once

#include <array>
#include <optional>

#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"

namespace tintaver::film_simulation {

// The three channel gains of the stage for a run.
std::array<float, 3> exposure_gains(const ExposureSettings& s, const RunContext& ctx);

// The source pixel `p` under the gains `g`; with a clip white, blended toward the mean
// of its scaled channels as its largest share of the clip white nears 1 (the device
// kernels' `clip_neutral`, gpu::kClipKnee).
std::array<float, 3> exposed_pixel(const float* p, const std::array<float, 3>& g,
                                   const std::optional<std::array<float, 3>>& clip_white);

// exposed_pixel over n pixels of three floats from `in` into `out`, which may be `in`:
// each the triple exposed_pixel gives.
void exposed_pixels(const float* in, std::size_t n, const std::array<float, 3>& g,
                    const std::optional<std::array<float, 3>>& clip_white, float* out);

class ExposureStage : public StageBase<ExposureSettings> {
 public:
  using StageBase::StageBase;

  std::optional<gpu::Step> pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const override;
  Status prepare(const RunContext& ctx) override {
    gains_.set(exposure_gains(settings_, ctx));
    return success();
  }

 protected:
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
  bool runs_in_place(const RunContext&, const ImageFrame& input) const override {
    return input.channels() == 3;
  }
  Status run_cpu_in_place(const RunContext& ctx, ImageFrame& frame) override;

 private:
  PerRun<std::array<float, 3>> gains_;
};

}  // namespace tintaver::film_simulation

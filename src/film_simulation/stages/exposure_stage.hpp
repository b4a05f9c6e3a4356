// "Stage 1: Exposure Adjustment": the first stage of every render. It scales the
// linear picture per channel by the white balance, the user's exposure, the film
// offset and the automatic exposure compensation.
#pragma once

#include <array>

#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/exposure_settings.hpp"

namespace tintaver::film_simulation {

// The three channel gains of the stage for a run.
std::array<float, 3> exposure_gains(const ExposureSettings& s, const RunContext& ctx);

class ExposureStage : public StageBase<ExposureSettings> {
 public:
  using StageBase::StageBase;

  std::optional<gpu::Step> pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const override;

 protected:
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation

// "Sharpen": the last stage, an unsharp mask in linear light over the display-encoded
// sRGB picture, per channel or on the luminance alone with the hue kept.
#pragma once

#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/sharpen_settings.hpp"

namespace tintaver::film_simulation {

class SharpenStage : public StageBase<SharpenSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;
};

}  // namespace tintaver::film_simulation

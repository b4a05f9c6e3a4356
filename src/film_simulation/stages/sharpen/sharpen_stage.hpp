// "Sharpen": the last stage, an unsharp mask in linear light over the display-encoded
// sRGB picture, per channel or on the luminance alone with the hue kept.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/sharpen/sharpen_settings.hpp"

namespace tintaver::gpu {
struct KernelSource;
}  // namespace tintaver::gpu

namespace tintaver::film_simulation {

class SharpenStage : public StageBase<SharpenSettings> {
 public:
  using StageBase::StageBase;

  Status prepare(const RunContext& ctx) override;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;

 private:
  float sigma(std::size_t height, std::size_t width) const;

  // The blur's sigma in pixels; none when the run's frame has no size, and the
  // input's long side then sets it.
  PerRun<std::optional<float>> sigma_;
};

// The stage's kernel families ("sharpen decode", "sharpen apply").
void add_sharpen_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses);

}  // namespace tintaver::film_simulation

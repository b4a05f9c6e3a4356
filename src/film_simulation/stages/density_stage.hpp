// "Stage 6: Film Density": develops the layer exposures into dye densities through
// the film's characteristic curves, with DIR couplers whose inhibitor spreads
// sideways through the film.
#pragma once

#include <vector>

#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/density_settings.hpp"

namespace tintaver::film_simulation {

struct MixtureTerm;

// The inhibitor's diffusion kernel in pixels at `um_per_px`; empty when the core
// width is not positive (or the scale is unusable).
std::vector<MixtureTerm> dir_kernel(const DensitySettings& s, float um_per_px);

// Log exposure through the film's curves into densities, with the DIR couplers'
// inhibition when they are on.
Result<ImageFrame> film_density_on_cpu(const RunContext& ctx, const DensitySettings& s, const ImageFrame& input);

class DensityStage : public StageBase<DensitySettings> {
 public:
  using StageBase::StageBase;

  // With the couplers on, the release a chain before the stage can compute from its
  // final values: the film's curves, the coupler model and the first decimation of
  // the inhibitor's blur.
  std::optional<gpu::Fork> lut_form(const RunContext& ctx, gpu::GpuContext& gpu) const override;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;
};

}  // namespace tintaver::film_simulation

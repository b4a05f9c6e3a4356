// "Stage 6: Film Density": develops the layer exposures into dye densities through
// the film's characteristic curves, with DIR couplers whose inhibitor spreads
// sideways through the film.
#pragma once

#include <optional>
#include <vector>

#include "film_simulation/optical_blur.hpp"
#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/density/density_settings.hpp"

namespace tintaver::film_simulation {

// The inhibitor's diffusion kernel in pixels at `um_per_px`; empty when the core
// width is not positive (or the scale is unusable).
std::vector<MixtureTerm> dir_kernel(const DensitySettings& s, float um_per_px);

// What a run develops with when the couplers are on: their model for the run's film
// and the inhibitor's sideways spread at the film's scale (an empty kernel and no
// diffusion when the scale gives no usable width).
struct DensityRun {
  DirCouplerModel model;
  std::vector<MixtureTerm> kernel;
  std::optional<DirDiffusion> diffusion;
};

// None when the couplers are off, the run carries no film, or the film's curves are
// not three columns over its log exposures (the paths then report or skip them).
std::optional<DensityRun> density_run(const RunContext& ctx, const DensitySettings& s);

// Log exposure through the film's curves into densities, with the DIR couplers'
// inhibition when the run develops with them.
Result<ImageFrame> film_density_on_cpu(const RunContext& ctx, const std::optional<DensityRun>& couplers,
                                       const ImageFrame& input);
// The same with the couplers the settings give the run.
Result<ImageFrame> film_density_on_cpu(const RunContext& ctx, const DensitySettings& s,
                                       const ImageFrame& input);

class DensityStage : public StageBase<DensitySettings> {
 public:
  using StageBase::StageBase;

  // With the couplers on, the release a chain before the stage can compute from its
  // final values: the film's curves, the coupler model and the first decimation of
  // the inhibitor's blur.
  std::optional<gpu::Fork> lut_form(const RunContext& ctx, gpu::GpuContext& gpu) const override;
  Status prepare(const RunContext& ctx) override {
    run_.set(density_run(ctx, settings_));
    return success();
  }

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
  // With the couplers on and an inhibitor that spreads a band of rows at a time, the
  // densities are developed over an input nothing else holds.
  bool runs_in_place(const RunContext& ctx, const ImageFrame& input) const override;
  Status run_cpu_in_place(const RunContext& ctx, ImageFrame& frame) override;
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;

 private:
  PerRun<std::optional<DensityRun>> run_;
};

}  // namespace tintaver::film_simulation

// "Stage 9: Paper Development": the log exposure the enlarger leaves on the paper
// becomes the paper's three dye densities through its characteristic curves, after
// the stage's development chemistry has morphed the paper's curve model.
#pragma once

#include <optional>

#include "film_data/profile.hpp"
#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/paper/paper_settings.hpp"

namespace tintaver::film_simulation {

// Log exposures on the paper developed to its dye densities through its curve model
// morphed by the chemistry.
ImageFrame develop_paper(const ImageFrame& log_exposure, const film_data::Profile& paper,
                         const Chemistry& chemistry);

// The paper's characteristic curves, one column a channel over its log exposures, as
// the chemistry morphs its curve model.
film_data::Array2 morphed_paper_curves(const film_data::Profile& paper, const Chemistry& chemistry);

class PaperStage : public StageBase<PaperSettings> {
 public:
  using StageBase::StageBase;

  std::optional<gpu::Step> pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const override;
  std::optional<HostStep> host_step(const RunContext& ctx) const override;
  Status prepare(const RunContext& ctx) override;

 protected:
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
  // The curves are pointwise: a frame that only the run holds is developed in place.
  bool runs_in_place(const RunContext&, const ImageFrame& input) const override {
    return curves_.get().has_value() && input.channels() == 3;
  }
  Status run_cpu_in_place(const RunContext& ctx, ImageFrame& frame) override;

 private:
  // The run's paper curves as the stage's chemistry morphs them; none when nothing is
  // printed: the film is scanned itself, or the run carries no paper (a bare run).
  PerRun<std::optional<film_data::Array2>> curves_;
};

}  // namespace tintaver::film_simulation

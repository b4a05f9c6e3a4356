#include "film_simulation/stages/paper_stage.hpp"

#include "film_data/profile.hpp"
#include "film_simulation/density.hpp"

namespace tintaver::film_simulation {

ImageFrame develop_paper(const ImageFrame& log_exposure, const film_data::Profile& paper, const Chemistry& chemistry) {
  const MorphedCurves morphed =
      morph_chemistry_layers(paper.data.density_curves_model, paper.data.log_exposure, chemistry,
                             paper.info.type == film_data::ProfileType::Positive);
  return apply_density_curves(log_exposure, morphed.curves, paper.data.log_exposure);
}

Result<CpuAnswer> PaperStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  // The film is scanned itself, or the run carries no paper to develop (a bare run).
  if (ctx.profiles.no_print || !ctx.profiles.paper) return CpuAnswer(copy_frame(input));
  return CpuAnswer(develop_paper(input, *ctx.profiles.paper, settings_.chemistry));
}

}  // namespace tintaver::film_simulation

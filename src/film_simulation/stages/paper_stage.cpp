/*
 * Develops log exposure to density on the CPU through the paper's morphed curves. The prepare call
 * does the morph and stores the curves for the run, so it must precede run_cpu, which copies the
 * frame unchanged when there are none. The free function develop_paper does both steps in one
 * call, without stored state.
 */
#include "film_simulation/stages/paper_stage.hpp"

#include "film_data/profile.hpp"
#include "film_simulation/density.hpp"

namespace tintaver::film_simulation {

film_data::Array2 morphed_paper_curves(const film_data::Profile& paper, const Chemistry& chemistry) {
  return morph_chemistry_layers(paper.data.density_curves_model, paper.data.log_exposure, chemistry,
                                paper.info.type == film_data::ProfileType::Positive)
      .curves;
}

ImageFrame develop_paper(const ImageFrame& log_exposure, const film_data::Profile& paper, const Chemistry& chemistry) {
  return apply_density_curves(log_exposure, morphed_paper_curves(paper, chemistry), paper.data.log_exposure);
}

Status PaperStage::prepare(const RunContext& ctx) {
  if (ctx.profiles.no_print || !ctx.profiles.paper)
    curves_.set(std::nullopt);
  else
    curves_.set(morphed_paper_curves(*ctx.profiles.paper, settings_.chemistry));
  return success();
}

Result<CpuAnswer> PaperStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  const std::optional<film_data::Array2>& curves = curves_.get();
  if (!curves) return CpuAnswer(copy_frame(input));
  // Stored curves imply that prepare found a paper, so the profile can be dereferenced here under
  // the same run context.
  return CpuAnswer(apply_density_curves(input, *curves, ctx.profiles.paper->data.log_exposure));
}

}  // namespace tintaver::film_simulation

/*
 * Develops linear exposures into densities on the CPU and works out how far the inhibitor spreads.
 * dir_kernel turns the film widths into pixels, and both the region figures and density_run draw
 * on it. density_run decides whether couplers act, and film_density_on_cpu then takes either the
 * plain curves or the coupler path.
 */
#include "film_simulation/stages/density_stage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "film_simulation/blur_engine.hpp"
#include "film_simulation/stages/couplers.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/frame_pool.hpp"
#include "film_simulation/optical_blur.hpp"

namespace tintaver::film_simulation {
std::vector<MixtureTerm> dir_kernel(const DensitySettings& s, float um_per_px) {
  // A scale of zero, a negative or a non-finite one would turn every width into an
  // infinity or a NaN: there is then no usable kernel.
  if (!(um_per_px > 0.0f) || !std::isfinite(um_per_px)) return {};
  const float core_px = s.dir_diffusion_um / um_per_px;
  // Written as a negation so that a NaN width is refused along with zero and negative ones.
  if (!(core_px > 0.0f)) return {};
  const float tail_px = s.dir_diffusion_tail_um / um_per_px;
  return core_and_tail(core_px, tail_px, s.dir_diffusion_tail_weight, TailShape::ThreeTerm, TailFloor::AfterShape);
}

float DensitySettings::roi_margin(const RoiContext& ctx) const {
  if (!enable_dir) return 0.0f;
  float margin = 0.0f;
  // Terms of zero weight add nothing to the blur and must not widen the region. A weighted term 40
  // pixels wide asks for a margin of 120.
  for (const MixtureTerm& t : dir_kernel(*this, ctx.um_per_px))
    if (t.weight != 0.0f) margin = std::max(margin, 3.0f * t.width);
  return margin;
}

std::uint32_t DensitySettings::roi_grid(const RoiContext& ctx) const {
  if (!enable_dir) return 1;
  const std::vector<MixtureTerm> kernel = dir_kernel(*this, ctx.um_per_px);
  if (kernel.empty()) return 1;
  // Capped while still 64 bits wide, since a factor of 2^32 would otherwise narrow to 0.
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(top_rung_factor(kernel), std::numeric_limits<std::uint32_t>::max()));
}

namespace {

bool curves_fit(const film_data::Profile& film) {
  const film_data::Array2& curves = film.data.density_curves;
  return curves.cols >= 3 && curves.rows == film.data.log_exposure.size();
}

}  // namespace

std::optional<DensityRun> density_run(const RunContext& ctx, const DensitySettings& s) {
  // The film is tested before it is dereferenced. Curves of the wrong shape also give no run here;
  // film_density_on_cpu reports them.
  if (!s.enable_dir || !ctx.profiles.film || !curves_fit(*ctx.profiles.film)) return std::nullopt;
  DensityRun run;
  run.model = coupler_model_for(*ctx.profiles.film, s);
  run.kernel = dir_kernel(s, ctx.um_per_px);
  // Repeats dir_kernel's conditions on scale and core, so diffusion stays unset where those guards
  // leave the kernel empty.
  if (std::isfinite(ctx.um_per_px) && ctx.um_per_px > 0.0f && s.dir_diffusion_um / ctx.um_per_px > 0.0f)
    run.diffusion = DirDiffusion{s.dir_diffusion_um / ctx.um_per_px, s.dir_diffusion_tail_um / ctx.um_per_px,
                                 s.dir_diffusion_tail_weight, TailShape::ThreeTerm};
  return run;
}

Result<ImageFrame> film_density_on_cpu(const RunContext& ctx, const std::optional<DensityRun>& couplers,
                                       const ImageFrame& input) {
  // A run without a film (a bare pipeline run) has no curves to develop through and
  // passes the frame on.
  if (!ctx.profiles.film) return copy_frame(input);
  if (input.channels() != 3) return error("the film density stage takes three channels, not {}", input.channels());
  const film_data::Profile& film = *ctx.profiles.film;
  const film_data::Array2& curves = film.data.density_curves;
  // Has to come before the test for couplers: density_run gives none for misshapen curves, which
  // would otherwise be developed as if the couplers were merely off.
  if (!curves_fit(film))
    return error("'{}' has density curves of {}x{} for {} log exposures", film.info.stock, curves.rows, curves.cols,
                 film.data.log_exposure.size());
  if (!couplers) return apply_density_curves(input, curves, film.data.log_exposure, ExposureScale::Linear);
  // The scratch borrows the pool and its lock, so the pool is declared first and destroyed last.
  FramePool pool(ctx, input.height(), input.width());
  BlurScratch scratch(pool.pool(), pool.lock(), !ctx.full_evaluation);
  return develop_with_couplers(input, ExposureScale::Linear, film, couplers->model, couplers->diffusion, scratch);
}

// Derives the couplers anew on each call, whereas run_cpu uses those held in run_.
Result<ImageFrame> film_density_on_cpu(const RunContext& ctx, const DensitySettings& s, const ImageFrame& input) {
  return film_density_on_cpu(ctx, density_run(ctx, s), input);
}

Result<CpuAnswer> DensityStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  auto out = film_density_on_cpu(ctx, run_.get(), input);
  if (!out) return out.error();
  return CpuAnswer(std::move(*out));
}

}  // namespace tintaver::film_simulation

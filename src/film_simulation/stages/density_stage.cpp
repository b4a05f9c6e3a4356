#include "film_simulation/stages/density_stage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "film_simulation/blur_engine.hpp"
#include "film_simulation/couplers.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/frame_pool.hpp"
#include "film_simulation/optical_blur.hpp"
#include "render_core.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

// The inhibitor's diffusion in pixels; none when the core width is not positive.
std::optional<DirDiffusion> dir_diffusion(const DensitySettings& s, float um_per_px) {
  if (!(um_per_px > 0.0f) || !std::isfinite(um_per_px)) return std::nullopt;
  const float core_px = s.dir_diffusion_um / um_per_px;
  if (!(core_px > 0.0f)) return std::nullopt;
  return DirDiffusion{core_px, s.dir_diffusion_tail_um / um_per_px, s.dir_diffusion_tail_weight, TailShape::ThreeTerm};
}

// The film's curves must develop three layers over its own log-exposure axis.
Status check_curves(const film_data::Profile& film) {
  const film_data::Array2& curves = film.data.density_curves;
  if (curves.cols != 3 || curves.rows == 0 || curves.rows != film.data.log_exposure.size() ||
      curves.values.size() != curves.rows * curves.cols)
    return error("'{}' has density curves of {}x{} over {} log exposures; three columns over the axis are needed",
                 film.info.stock, curves.rows, curves.cols, film.data.log_exposure.size());
  return success();
}

}  // namespace

std::vector<MixtureTerm> dir_kernel(const DensitySettings& s, float um_per_px) {
  // A scale of zero, a negative or a non-finite one would turn every width into an
  // infinity or a NaN: there is then no usable kernel.
  const auto d = dir_diffusion(s, um_per_px);
  if (!d) return {};
  return core_and_tail(d->core_px, d->tail_px, d->tail_weight, d->tail_shape, TailFloor::AfterShape);
}

float DensitySettings::roi_margin(const RoiContext& ctx) const {
  if (!enable_dir) return 0.0f;
  float margin = 0.0f;
  for (const MixtureTerm& t : dir_kernel(*this, ctx.um_per_px))
    if (t.weight != 0.0f) margin = std::max(margin, 3.0f * t.width);
  return margin;
}

std::uint32_t DensitySettings::roi_grid(const RoiContext& ctx) const {
  if (!enable_dir) return 1;
  const std::vector<MixtureTerm> kernel = dir_kernel(*this, ctx.um_per_px);
  if (kernel.empty()) return 1;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(top_rung_factor(kernel), std::numeric_limits<std::uint32_t>::max()));
}

ImageFrame log10_image(const ImageFrame& frame) {
  ImageFrame out(frame.height(), frame.width(), frame.channels());
  parallel_rows(frame.height(), [&](std::size_t r) {
    const std::span<const float> in = frame.row(r);
    const std::span<float> o = out.row(r);
    for (std::size_t i = 0; i < in.size(); ++i)
      o[i] = in[i] > 0.0f ? std::log10(in[i]) : -std::numeric_limits<float>::infinity();
  });
  return out;
}

Result<ImageFrame> film_density_on_cpu(const RunContext& ctx, const DensitySettings& s, const ImageFrame& input) {
  if (!ctx.film) return error("film development needs the film profile of the run");
  if (input.channels() != 3) return error("the film develops three layer exposures a pixel, not {}", input.channels());
  const film_data::Profile& film = *ctx.film;
  if (Status ok = check_curves(film); !ok) return ok.error();
  const film_data::Array2& curves = film.data.density_curves;
  const std::span<const float> log_exposure = film.data.log_exposure;
  const ImageFrame exposure = log10_image(input);
  ImageFrame first_pass = apply_density_curves(exposure, curves, log_exposure);
  if (!s.enable_dir) return first_pass;

  const std::array<float, 9> matrix = render_core::scaled_matrix3(
      render_core::film_reference_record(film), s.dir_inhibition_samelayer, s.dir_inhibition_interlayer);
  const auto model = dir_coupler_model(matrix, curves, film.info.type == film_data::ProfileType::Positive,
                                       {s.dir_saturation_r, s.dir_saturation_g, s.dir_saturation_b},
                                       {s.dir_ratio_r, s.dir_ratio_g, s.dir_ratio_b}, s.dir_amount);
  if (!model) stop("checked curves have three columns");
  const film_data::Array2 pre_dir = apply_dir_couplers(curves, log_exposure, *model);
  const FramePool pool(ctx, input.height(), input.width());
  ImageFrame inhibited;
  {
    BlurScratch scratch(pool.pool(), pool.lock(), !ctx.full_evaluation);
    inhibited = diffuse_dir_inhibitor(exposure, first_pass, *model, dir_diffusion(s, ctx.um_per_px), scratch);
  }
  return apply_density_curves(inhibited, pre_dir, log_exposure);
}

Result<CpuAnswer> DensityStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  // A bare pipeline run carries no film to develop: the frame passes through.
  if (!ctx.film) return CpuAnswer(copy_frame(input));
  auto developed = film_density_on_cpu(ctx, settings_, input);
  if (!developed) return developed.error();
  return CpuAnswer(std::move(*developed));
}

}  // namespace tintaver::film_simulation

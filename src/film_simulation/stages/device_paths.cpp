// The device paths of the per-pixel stages: each computes what its CPU path computes,
// on the frame's device buffer at the frame's precision, and answers not handled
// where its CPU path does work the device does not.
#include <cmath>

#include "film_data/profile.hpp"
#include "film_simulation/chemistry.hpp"
#include "film_simulation/device_path.hpp"
#include "film_simulation/diffusion_filter.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "gpu/context.hpp"

namespace tintaver::film_simulation {

GpuAnswer ExposureStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  auto frame = device_input(ctx, input);
  if (!frame || !*frame) return device_answer(std::move(frame));
  return device_output(gpu::channel_scale_gpu(*ctx.gpu, **frame, exposure_gains(settings_, ctx)));
}

GpuAnswer PaperStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  if (ctx.no_print || !ctx.paper) return NotHandled{};
  auto frame = device_input(ctx, input);
  if (!frame || !*frame) return device_answer(std::move(frame));
  const film_data::Profile& paper = *ctx.paper;
  const MorphedCurves morphed = morph_chemistry_layers(paper.data.density_curves_model, paper.data.log_exposure,
                                                       settings_.chemistry,
                                                       paper.info.type == film_data::ProfileType::Positive);
  if (morphed.curves.cols != 3 || morphed.curves.rows != paper.data.log_exposure.size())
    return NotHandled{};  // the CPU path reports the malformed curves
  std::array<Sampled, 3> curves;
  for (std::size_t c = 0; c < 3; ++c)
    curves[c] = Sampled::build(StridedFloats::of(paper.data.log_exposure), StridedFloats::column(morphed.curves, c));
  const gpu::CurveTables tables = gpu::upload_curves(*ctx.gpu, device_curves(curves));
  return device_answer(gpu::apply_curves_gpu(*ctx.gpu, **frame, tables, gpu::CurveInput::Value));
}

GpuAnswer SpectralStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  // The direct conversion integrates a spectrum per pixel on the CPU; the table pass
  // runs on the device.
  if (!ctx.film || !settings_.lut.enabled) return NotHandled{};
  auto table = spectral_host_table(ctx, settings_, *host_tables_);
  if (!table) return table.error();
  const std::uint64_t key = spectral_table_key(*ctx.film, upsampling_illuminant(ctx, *ctx.film), settings_);
  return device_answer(apply_table_on_device(ctx, input, key, **table,
                                             settings_.lut.interpolation == LutInterpolation::Tetrahedral,
                                             device_tables_));
}

GpuAnswer EnlargerStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  // The table pass runs on the device; the direct projection, the film-offset shift
  // and the print diffusion run on the CPU.
  if (ctx.no_print || !ctx.film || !ctx.paper || !settings_.lut.enabled) return NotHandled{};
  if (std::fabs(ctx.film_offset_ev) > kFilmOffsetTolerance) return NotHandled{};
  if (diffusion_profile(settings_.diffusion, ctx.full_evaluation, ctx.um_per_px)) return NotHandled{};
  const EnlargerSetup setup = enlarger_setup(settings_, ctx);
  auto table = host_table(ctx, setup);
  if (!table) return table.error();
  const std::uint64_t key = enlarger_table_key(ctx, settings_, setup.filtration);
  return device_answer(apply_table_on_device(ctx, input, key, **table,
                                             settings_.lut.interpolation == LutInterpolation::Tetrahedral,
                                             device_tables_));
}

GpuAnswer ScannerStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  // The table pass runs on the device; a negative's inversion and the finish after it,
  // and the direct conversion, run on the CPU.
  const auto setup = build_scan_params(ctx, settings_);
  if (!setup || !settings_.lut.enabled || setup->params.inversion) return NotHandled{};
  auto table = stage10_table(*setup);
  if (!table) return table.error();
  return device_answer(apply_table_on_device(ctx, input, stage10_table_key(settings_, *setup), **table,
                                             settings_.lut.interpolation == LutInterpolation::Tetrahedral,
                                             device_tables_));
}

}  // namespace tintaver::film_simulation

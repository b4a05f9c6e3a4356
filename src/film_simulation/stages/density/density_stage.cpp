#include "film_simulation/stages/density/density_stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <variant>

#include "film_data/profile.hpp"
#include "film_data/profile_hash.hpp"
#include "film_simulation/blur_engine.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/device_path.hpp"
#include "film_simulation/enlarger.hpp"
#include "film_simulation/frame_pool.hpp"
#include "film_simulation/optical_blur.hpp"
#include "film_simulation/stages/density/couplers.hpp"
#include "film_simulation/stages/density/couplers_device.hpp"
#include "gpu/chain.hpp"
#include "gpu/context.hpp"
#include "util/siphash.hpp"

namespace tintaver::film_simulation {
std::vector<MixtureTerm> dir_kernel(const DensitySettings& s, float um_per_px) {
  // A scale of zero, a negative or a non-finite one would turn every width into an
  // infinity or a NaN: there is then no usable kernel.
  if (!(um_per_px > 0.0f) || !std::isfinite(um_per_px)) return {};
  const float core_px = s.dir_diffusion_um / um_per_px;
  if (!(core_px > 0.0f)) return {};
  const float tail_px = s.dir_diffusion_tail_um / um_per_px;
  return core_and_tail(core_px, tail_px, s.dir_diffusion_tail_weight, TailShape::ThreeTerm,
                       TailFloor::AfterShape);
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

namespace {

bool curves_fit(const film_data::Profile& film) {
  const film_data::Array2& curves = film.data.density_curves;
  return curves.cols >= 3 && curves.rows == film.data.log_exposure.size();
}

}  // namespace

std::optional<DensityRun> density_run(const RunContext& ctx, const DensitySettings& s) {
  if (!s.enable_dir || !ctx.profiles.film || !curves_fit(*ctx.profiles.film)) return std::nullopt;
  DensityRun run;
  run.model = coupler_model_for(*ctx.profiles.film, s);
  run.kernel = dir_kernel(s, ctx.um_per_px);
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
  if (input.channels() != 3)
    return error("the film density stage takes three channels, not {}", input.channels());
  const film_data::Profile& film = *ctx.profiles.film;
  const film_data::Array2& curves = film.data.density_curves;
  if (!curves_fit(film))
    return error("'{}' has density curves of {}x{} for {} log exposures", film.info.stock, curves.rows,
                 curves.cols, film.data.log_exposure.size());
  if (!couplers) return apply_density_curves(input, curves, film.data.log_exposure, ExposureScale::Linear);
  // Developed a band of rows at a time where the blur allows, the inhibitor's rows stay
  // in the cores' caches between its passes.
  if (std::optional<ImageFrame> banded = develop_with_couplers_in_bands(
          input, ExposureScale::Linear, film, couplers->model, couplers->diffusion, !ctx.full_evaluation))
    return std::move(*banded);
  FramePool pool(ctx, input.height(), input.width());
  BlurScratch scratch(pool.pool(), pool.lock(), !ctx.full_evaluation);
  return develop_with_couplers(input, ExposureScale::Linear, film, couplers->model, couplers->diffusion,
                               scratch);
}

Result<ImageFrame> film_density_on_cpu(const RunContext& ctx, const DensitySettings& s,
                                       const ImageFrame& input) {
  return film_density_on_cpu(ctx, density_run(ctx, s), input);
}

Result<CpuAnswer> DensityStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  auto out = film_density_on_cpu(ctx, run_.get(), input);
  if (!out) return out.error();
  return CpuAnswer(std::move(*out));
}

bool DensityStage::runs_in_place(const RunContext& ctx, const ImageFrame& input) const {
  const std::optional<DensityRun>& couplers = run_.get();
  return ctx.profiles.film && couplers && curves_fit(*ctx.profiles.film) &&
         couplers_develop_in_place(input, couplers->diffusion, !ctx.full_evaluation);
}

Status DensityStage::run_cpu_in_place(const RunContext& ctx, ImageFrame& frame) {
  const std::optional<DensityRun>& couplers = run_.get();
  if (!runs_in_place(ctx, frame) ||
      !develop_with_couplers_in_place(frame, ExposureScale::Linear, *ctx.profiles.film, couplers->model,
                                      couplers->diffusion, !ctx.full_evaluation))
    return error("the film density stage does not develop this frame in place");
  return success();
}

namespace {

// The coupler model in the one form the release pass computes: a negative film
// releases from its density through the donor's saturation, a positive one from the
// silver it leaves and saturates on the receiving side.
gpu::DirParams dir_params(const DirCouplerModel& model) {
  gpu::DirParams p;
  p.matrix = model.matrix;
  if (const auto* silver = std::get_if<SilverRelease>(&model.release)) {
    p.silver_offset = silver->silver_offset;
    p.silver_sign = -1.0f;
    p.receiver_knee = silver->receiver_knee;
    p.receiver_reference = silver->receiver_reference;
  } else {
    const auto& donor = std::get<LangmuirDonor>(model.release);
    p.donor_knee = donor.donor_knee;
    p.donor_reference = donor.donor_reference;
  }
  return p;
}

// The film's own curves on the device, or nothing when the profile's curves are
// malformed or unevenly sampled (the CPU path then develops the frame).
std::optional<gpu::CurveTables> film_curves(gpu::GpuContext& gpu, const film_data::Profile& film) {
  const film_data::Array2& curves = film.data.density_curves;
  if (curves.cols < 3 || curves.rows != film.data.log_exposure.size()) return std::nullopt;
  return uniform_device_curves(gpu, sampled_curves(curves, film.data.log_exposure));
}

// A device frame handed over in a carry slot, taken out of it: a second reader finds none.
std::shared_ptr<gpu::DeviceFrame> take_handed(StageOutput& slot) {
  const StageOutput handed = std::exchange(slot, nullptr);
  return handed && handed->kind() == StageFrame::Kind::Device ? handed->device() : nullptr;
}

}  // namespace

std::optional<gpu::Fork> DensityStage::lut_form(const RunContext& ctx, gpu::GpuContext& gpu) const {
  const std::optional<DensityRun>& run = run_.get();
  if (!run) return std::nullopt;
  auto own = film_curves(gpu, *ctx.profiles.film);
  if (!own) return std::nullopt;
  gpu::Fork fork;
  fork.curves = std::make_shared<const gpu::CurveTables>(std::move(*own));
  fork.release = dir_params(run->model);
  if (!run->kernel.empty()) {
    const gpu::BlurLadder ladder = device_ladder(run->kernel);
    if (ladder.size() >= 2)
      fork.rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(ladder[1].step, UINT32_MAX));
  }
  return fork;
}

GpuAnswer DensityStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) {
  // The curve read is left pending, so that the next fused run applies it in
  // registers; the inhibitor it reads is released (or handed over by the chain that
  // made the input), spread and received here.
  if (!ctx.profiles.film) return NotHandled{};
  const film_data::Profile& film = *ctx.profiles.film;
  gpu::GpuContext& gpu = *ctx.control.gpu;
  auto own = film_curves(gpu, film);
  if (!own) return NotHandled{};
  auto frame = device_input(ctx, input);
  if (!frame || !*frame) return device_answer(std::move(frame));
  HashStream h;
  h.u64(profile_hash(film)).u8(settings_.enable_dir ? 1 : 0).u64(settings_.settings_hash());
  gpu::Step step;
  step.kind = gpu::StepKind::Curves;
  step.key = h.finish();
  // With the film's curves usable, the run has couplers exactly when they are on.
  const std::optional<DensityRun>& run = run_.get();
  if (!run) {
    step.input = gpu::CurveInput::Log10;
    step.curves = std::make_shared<const gpu::CurveTables>(std::move(*own));
    return device_output_pending(std::move(step), std::move(*frame));
  }
  const DirCouplerModel& model = run->model;
  const film_data::Array2 pre_curves =
      apply_dir_couplers(film.data.density_curves, film.data.log_exposure, model);
  auto pre = uniform_device_curves(gpu, sampled_curves(pre_curves, film.data.log_exposure));
  if (!pre) return Error{"the reconstructed pre-DIR curves are unevenly sampled"};
  const gpu::DirParams params = dir_params(model);
  std::shared_ptr<gpu::DeviceFrame> inhibitor = take_handed(carry.first);
  std::shared_ptr<gpu::DeviceFrame> band_means = take_handed(carry.second);
  if (!inhibitor || inhibitor->height != (*frame)->height || inhibitor->width != (*frame)->width) {
    inhibitor = dir_release_fused_gpu(gpu, **frame, *own, params);
    band_means = nullptr;
  }
  if (!run->kernel.empty()) {
    auto spread = gpu::blur_mixture_gpu(gpu, *inhibitor, device_ladder(run->kernel), band_means.get());
    if (!spread || !*spread) return device_answer(std::move(spread));
    inhibitor = std::move(*spread);
  }
  if (std::holds_alternative<SilverRelease>(model.release))
    inhibitor = dir_receive_gpu(gpu, *inhibitor, params);
  step.input = gpu::CurveInput::Log10Less;
  step.less = std::move(inhibitor);
  step.curves = std::make_shared<const gpu::CurveTables>(std::move(*pre));
  return device_output_pending(std::move(step), std::move(*frame));
}

}  // namespace tintaver::film_simulation

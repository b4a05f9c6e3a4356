// The device paths of the per-pixel stages: each computes what its CPU path computes,
// on the frame's device buffer at the frame's precision, and answers not handled
// where its CPU path does work the device does not.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "film_data/profile.hpp"
#include "film_data/profile_hash.hpp"
#include "gamut/pq.hpp"
#include "film_simulation/chemistry.hpp"
#include "film_simulation/couplers.hpp"
#include "film_simulation/device_path.hpp"
#include "film_simulation/diffusion_filter.hpp"
#include "film_simulation/enlarger.hpp"
#include "film_simulation/spectral_kernels.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "gpu/chain.hpp"
#include "gpu/context.hpp"
#include "gpu/dir.hpp"
#include "gpu/histogram.hpp"
#include "gpu/image.hpp"
#include "gpu/spectral.hpp"
#include "util/siphash.hpp"

namespace tintaver::film_simulation {

GpuAnswer ExposureStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  auto frame = device_input(ctx, input);
  if (!frame || !*frame) return device_answer(std::move(frame));
  return device_output(
      gpu::channel_scale_gpu(*ctx.control.gpu, **frame, gains_.get(), ctx.clip_white));
}

namespace {

// The paper's morphed curves on the device; none when the morph gives no curve a
// channel (the CPU path reports the malformed curves).
std::optional<gpu::CurveTables> paper_curves(gpu::GpuContext& gpu, const film_data::Profile& paper,
                                             const film_data::Array2& morphed) {
  if (morphed.cols != 3 || morphed.rows != paper.data.log_exposure.size()) return std::nullopt;
  std::array<Sampled, 3> curves;
  for (std::size_t c = 0; c < 3; ++c)
    curves[c] = Sampled::build(StridedFloats::of(paper.data.log_exposure), StridedFloats::column(morphed, c));
  return gpu::upload_curves(gpu, device_curves(curves));
}

// Whether the enlarger's table stands for the projection on the device: the direct
// projection and the film-offset shift run on the CPU, and so does the print
// diffusion at full quality, whose exact Gaussians the device's rung ladder only
// approaches.
bool enlarger_table_on_device(const EnlargerSettings& s, const RunContext& ctx) {
  if (ctx.profiles.no_print || !ctx.profiles.film || !ctx.profiles.paper || !s.lut.enabled) return false;
  if (std::fabs(ctx.film_offset_ev) > kFilmOffsetTolerance) return false;
  return !(ctx.full_evaluation && diffusion_profile(s.diffusion, true, ctx.um_per_px));
}

// Whether the table alone is the stage: a per-pixel step, without print diffusion.
bool enlarger_table_only(const EnlargerSettings& s, const RunContext& ctx) {
  return enlarger_table_on_device(s, ctx) && !diffusion_profile(s.diffusion, ctx.full_evaluation, ctx.um_per_px);
}

bool tetrahedral(const LutParams& lut) { return lut.interpolation == LutInterpolation::Tetrahedral; }

}  // namespace

std::optional<gpu::Step> ExposureStage::pointwise_op(const RunContext& ctx, gpu::GpuContext&) const {
  const std::array<float, 3>& gains = gains_.get();
  gpu::Step step;
  step.kind = gpu::StepKind::Gain;
  step.values = {gains[0], gains[1], gains[2], 0.0f};
  step.clip_white = ctx.clip_white;
  return step;
}

GpuAnswer PaperStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  const std::optional<film_data::Array2>& curves = curves_.get();
  if (!curves) return NotHandled{};
  auto frame = device_input(ctx, input);
  if (!frame || !*frame) return device_answer(std::move(frame));
  const auto tables = paper_curves(*ctx.control.gpu, *ctx.profiles.paper, *curves);
  if (!tables) return NotHandled{};
  return device_answer(gpu::apply_curves_gpu(*ctx.control.gpu, **frame, *tables, gpu::CurveInput::Value));
}

std::optional<gpu::Step> PaperStage::pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const {
  const std::optional<film_data::Array2>& curves = curves_.get();
  if (!curves) return std::nullopt;
  auto tables = paper_curves(gpu, *ctx.profiles.paper, *curves);
  if (!tables) return std::nullopt;
  HashStream h;
  h.text(ctx.profiles.paper->info.stock).u64(settings_.settings_hash());
  gpu::Step step;
  step.kind = gpu::StepKind::Curves;
  step.key = h.finish();
  step.curves = std::make_shared<const gpu::CurveTables>(std::move(*tables));
  return step;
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
  const film_data::Array2 pre_curves = apply_dir_couplers(film.data.density_curves, film.data.log_exposure, model);
  auto pre = uniform_device_curves(gpu, sampled_curves(pre_curves, film.data.log_exposure));
  if (!pre) return Error{"the reconstructed pre-DIR curves are unevenly sampled"};
  const gpu::DirParams params = dir_params(model);
  std::shared_ptr<gpu::DeviceFrame> inhibitor = take_handed(carry.first);
  std::shared_ptr<gpu::DeviceFrame> band_means = take_handed(carry.second);
  if (!inhibitor || inhibitor->height != (*frame)->height || inhibitor->width != (*frame)->width) {
    inhibitor = gpu::dir_release_fused_gpu(gpu, **frame, *own, params);
    band_means = nullptr;
  }
  if (!run->kernel.empty()) {
    auto spread = gpu::blur_mixture_gpu(gpu, *inhibitor, device_ladder(run->kernel), band_means.get());
    if (!spread || !*spread) return device_answer(std::move(spread));
    inhibitor = std::move(*spread);
  }
  if (std::holds_alternative<SilverRelease>(model.release)) inhibitor = gpu::dir_receive_gpu(gpu, *inhibitor, params);
  step.input = gpu::CurveInput::Log10Less;
  step.less = std::move(inhibitor);
  step.curves = std::make_shared<const gpu::CurveTables>(std::move(*pre));
  return device_output_pending(std::move(step), std::move(*frame));
}

GpuAnswer SpectralStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  // The direct conversion integrates a spectrum per pixel on the CPU; the table pass
  // runs on the device.
  const std::optional<SpectralRun>& run = run_.get();
  if (!run || !settings_.lut.enabled) return NotHandled{};
  auto table = spectral_host_table(*ctx.profiles.film, *run, settings_, host_tables_);
  if (!table) return table.error();
  return device_answer(
      apply_table_on_device(ctx, input, run->table_key, **table, tetrahedral(settings_.lut), device_tables_));
}

std::optional<gpu::Step> SpectralStage::pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const {
  const std::optional<SpectralRun>& run = run_.get();
  if (!settings_.lut.enabled || !run) return std::nullopt;
  auto table = spectral_host_table(*ctx.profiles.film, *run, settings_, host_tables_);
  if (!table) return std::nullopt;
  return table_step(gpu, run->table_key, *table, tetrahedral(settings_.lut), device_tables_);
}

Result<std::shared_ptr<gpu::DeviceFrame>> print_diffusion_gpu(gpu::GpuContext& gpu, const gpu::DeviceFrame& frame,
                                                              const BlurMixture& mixture) {
  const auto linear = gpu::exp10_frame_gpu(gpu, frame);
  auto blurred = blur_channels_on_device(gpu, *linear, mixture.terms);
  if (!blurred || !*blurred) return blurred;
  return gpu::mix_to_log10_gpu(gpu, *linear, **blurred, mixture.mix);
}

namespace {

// The film's dyes and base, the filtered lamp and the paper's sensitivity as the bake
// reads them, with every band the film or the lamp leaves unmeasured (NaN) made dark
// and clear: no light and no density there, so the band adds nothing, as the host's
// projection drops the light it cannot compute. Arrays of the wrong shape are passed
// as they are, for the bake to refuse.
struct BakeSpectra {
  std::vector<float> channel, base, light, response;
};

BakeSpectra bake_spectra(const film_data::Profile& film, const EnlargerBakeInputs& in) {
  BakeSpectra s;
  s.channel = film.data.channel_density.values;
  s.base = film.data.base_density;
  s.light.assign(in.light.begin(), in.light.end());
  for (const auto& band : in.paper) s.response.insert(s.response.end(), band.begin(), band.end());
  const film_data::Array2& cd = film.data.channel_density;
  if (cd.rows != gpu::kSpectralBands || cd.cols != 3 || s.base.size() != gpu::kSpectralBands) return s;
  for (std::size_t w = 0; w < gpu::kSpectralBands; ++w) {
    const bool unmeasured = std::isnan(cd(w, 0)) || std::isnan(cd(w, 1)) || std::isnan(cd(w, 2)) ||
                            std::isnan(s.base[w]) || std::isnan(s.light[w]);
    if (!unmeasured) continue;
    s.light[w] = 0.0f;
    s.base[w] = 0.0f;
    for (std::size_t c = 0; c < 3; ++c) s.channel[3 * w + c] = 0.0f;
  }
  return s;
}

}  // namespace

Result<std::shared_ptr<const gpu::GpuLut>> EnlargerStage::device_table(const EnlargerRun& run,
                                                                       gpu::GpuContext& gpu) const {
  // A table lives on one device: the context is part of its key.
  HashStream h;
  h.u64(run.table_key).u64(reinterpret_cast<std::uintptr_t>(&gpu));
  const std::uint64_t key = h.finish();
  if (auto hit = device_tables_.get(key)) return hit;
  announce_bake(run.setup);
  // The table is baked at film offset 0, as the host's is.
  EnlargerSetup at_zero = run.setup;
  at_zero.film_offset_ev = 0.0f;
  auto inputs = enlarger_bake_inputs(at_zero, settings_.print_exposure);
  if (!inputs) return inputs.error();
  const film_data::Profile& film = *at_zero.film;
  const BakeSpectra spectra = bake_spectra(film, *inputs);
  const std::uint32_t n = lut_points(settings_.lut.resolution);
  const std::vector<float> grid = bake_axis(n, kLargestDensity, false);
  const std::vector<float> pq = gamut::pq_warp(n);
  gpu::TableDescription table;
  table.resolution = n;
  table.pq = pq;
  table.inv_range.fill(1.0f / kLargestDensity);
  gpu::SpectralData data;
  data.channel_density = {film.data.channel_density.rows, film.data.channel_density.cols, spectra.channel};
  data.base_density = spectra.base;
  data.base_factor = base_density_factor(film);
  data.light = spectra.light;
  data.response = {gpu::kSpectralBands, 3, spectra.response};
  data.transmittance = transmittance_table();
  data.scale = inputs->midgray_factor;
  auto baked = gpu::bake_spectral_lut_gpu(gpu, table, grid, grid.size(), data,
                                          {inputs->preflash, inputs->print_exposure});
  if (!baked) return baked.error();
  device_tables_.put(key, *baked);
  return *baked;
}

GpuAnswer EnlargerStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  // The table, baked on the device, and the print diffusion run there; the direct
  // projection, the film-offset shift and the full-quality diffusion run on the CPU.
  if (!enlarger_table_on_device(settings_, ctx)) return NotHandled{};
  gpu::GpuContext& gpu = *ctx.control.gpu;
  auto table = device_table(*run_.get(), gpu);
  if (!table) return table.error();
  auto frame = device_input(ctx, input);
  if (!frame || !*frame) return device_answer(std::move(frame));
  auto printed = gpu::apply_lut3d_gpu(gpu, **frame, *table, gpu::table_read(gpu, tetrahedral(settings_.lut)));
  const auto mixture = diffusion_profile(settings_.diffusion, ctx.full_evaluation, ctx.um_per_px);
  if (!mixture) return device_output(std::move(printed));
  return device_answer(print_diffusion_gpu(gpu, *printed, *mixture));
}

std::optional<gpu::Step> EnlargerStage::pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const {
  if (!enlarger_table_only(settings_, ctx)) return std::nullopt;
  const EnlargerRun& run = *run_.get();
  auto table = device_table(run, gpu);
  if (!table) return std::nullopt;
  gpu::Step step;
  step.kind = gpu::StepKind::Table;
  step.key = run.table_key;
  step.table = std::move(*table);
  step.tetrahedral = tetrahedral(settings_.lut);
  step.read = gpu::table_read(gpu, step.tetrahedral);
  return step;
}

GpuAnswer ScannerStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  // The table pass runs on the device; a negative's inversion and the finish after it,
  // and the direct conversion, run on the CPU.
  const std::optional<ScanRun>& run = run_.get();
  if (!run || !settings_.lut.enabled || run->setup.params.inversion) return NotHandled{};
  auto table = stage10_table(*run);
  if (!table) return table.error();
  return device_answer(
      apply_table_on_device(ctx, input, run->table_key, **table, tetrahedral(settings_.lut), device_tables_));
}

void ScannerStage::publish_analysis_on_device(const RunContext& ctx, const ScanSetup& setup, const StageFrame& input,
                                              const StageFrame& output) {
  gpu::GpuContext& gpu = *ctx.control.gpu;
  const std::uint64_t key = scan_analysis_key(setup);
  const auto table = linear_scan_table(key, setup);
  if (!table) return;
  const auto lut = device_table(gpu, key, *table, linear_device_tables_);
  const std::size_t step = sampling_step(input.height(), input.width());
  const gpu::HistogramTables tables = scan_histogram_tables();
  const auto scanned = gpu::apply_lut3d_gpu(gpu, *gpu::stride_sample_gpu(gpu, *input.device(), step), lut,
                                            gpu::table_read(gpu, true));
  gpu::HistogramPair pair;
  pair.slots[0].pending = gpu::histogram_gpu(gpu, *scanned, tables, false, false, std::exp2(setup.params.push_ev));
  pair.slots[1].pending =
      gpu::histogram_gpu(gpu, *gpu::stride_sample_gpu(gpu, *output.device(), step), tables, true, true, 1.0f);
  ctx.slots.scan_analysis->publish_pending(std::move(pair));
}

std::optional<gpu::Step> ScannerStage::pointwise_op(const RunContext&, gpu::GpuContext& gpu) const {
  const std::optional<ScanRun>& run = run_.get();
  if (!run || !settings_.lut.enabled || run->setup.params.inversion) return std::nullopt;
  auto table = stage10_table(*run);
  if (!table) return std::nullopt;
  return table_step(gpu, run->table_key, *table, tetrahedral(settings_.lut), device_tables_);
}

}  // namespace tintaver::film_simulation

#include "film_simulation/stages/spectral/spectral_stage.hpp"

#include <algorithm>

#include "film_simulation/device_path.hpp"
#include "film_simulation/spectral_kernels.hpp"
#include "spectral/illuminants.hpp"
#include "util/log.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::string_view kTarget = "tintaver::film_simulation::stages::spectral_stage";
constexpr float kTableMaxValue = 1000.0f;  // the brightest input the table covers

// The conversion integrates against three sensitivities on the spectral grid.
Status check_sensitivity(const film_data::Profile& film) {
  const film_data::Array2& s = film.data.log_sensitivity;
  constexpr std::size_t n = spectral::SPECTRAL_SAMPLES;
  if (s.rows != n || s.cols != 3 || s.values.size() != n * 3 || film.data.wavelengths.size() != n)
    return error("'{}' has a sensitivity of {}x{} over {} wavelengths; {} x 3 is needed", film.info.stock,
                 s.rows, s.cols, film.data.wavelengths.size(), n);
  return success();
}

}  // namespace

std::string upsampling_illuminant(const RunContext& ctx, const film_data::Profile& film) {
  return ctx.scene_illuminant ? *ctx.scene_illuminant : film.info.reference_illuminant;
}

spectral::UpsampleInputs spectral_upsample_inputs(const film_data::Profile& film,
                                                  const std::string& illuminant, const SpectralSettings& s) {
  spectral::UpsampleInputs in =
      spectral::upsample_inputs_for(film, std::string(SpectralSettings::kInputSpace), s.adaptation_surface,
                                    s.input_compression == InputCompression::TowardLocus);
  in.reference_illuminant = illuminant;
  return in;
}

std::uint64_t spectral_table_key(const film_data::Profile& film, const std::string& illuminant,
                                 const SpectralSettings& s) {
  HashStream h;
  h.text(film.info.stock).text(SpectralSettings::kInputSpace).text(illuminant);
  // Two profiles under one stock id (a regenerated or edited stock) must not share a
  // table: the content the bake integrates is part of the key.
  for (float v : film.data.log_sensitivity.values) h.f32_bits(v);
  for (float v : film.data.wavelengths) h.f32_bits(v);
  h.boolean(film.data.adaptation.has_value());
  if (film.data.adaptation) {
    for (float v : film.data.adaptation->window) h.f32_bits(v);
    for (const auto& row : film.data.adaptation->surface)
      for (float v : row) h.f32_bits(v);
  }
  h.enumeration(s.input_compression).boolean(s.adaptation_surface).boolean(s.scene_light);
  h.boolean(true).enumeration(s.lut.resolution).enumeration(LutInterpolation::Tetrahedral);
  return h.finish();
}

SpectralRun spectral_run(const film_data::Profile& film, const RunContext& ctx, const SpectralSettings& s) {
  SpectralRun run{upsampling_illuminant(ctx, film)};
  run.table_key = spectral_table_key(film, run.illuminant, s);
  return run;
}

namespace {

void announce_bake(const film_data::Profile& film, const SpectralRun& run, const SpectralSettings& s) {
  log::info(kTarget, "baking Stage 2's {}³ table for {} under {}", lut_points(s.lut.resolution),
            film.info.name, run.illuminant);
}

// The table baked, without a word; the sensitivity has been checked.
Result<std::shared_ptr<const Lut3D>> bake_host_table(const film_data::Profile& film, const SpectralRun& run,
                                                     const SpectralSettings& s) {
  return shared_table(bake_stage2_lut(lut_points(s.lut.resolution),
                                      spectral_upsample_inputs(film, run.illuminant, s), kTableMaxValue));
}

}  // namespace

LutCache<Lut3D>& spectral_host_tables() {
  static auto* tables =
      new LutCache<Lut3D>(1);  // lives to the end: bakes ahead may outlast exit's destructors
  return *tables;
}

Result<std::shared_ptr<const Lut3D>> spectral_host_table(const film_data::Profile& film,
                                                         const SpectralRun& run, const SpectralSettings& s,
                                                         LutCache<Lut3D>& tables) {
  if (auto hit = tables.get(run.table_key)) return hit;
  if (Status ok = check_sensitivity(film); !ok) return ok.error();
  // The one thread that bakes the key says so; the others that want it meanwhile wait.
  return tables.get_or_make(run.table_key, [&] {
    announce_bake(film, run, s);
    return bake_host_table(film, run, s);
  });
}

Result<std::shared_ptr<const Lut3D>> SpectralStage::host_table(const RunContext& ctx,
                                                               const SpectralRun& run) const {
  if (auto ahead = ahead_.take(run.table_key)) return std::move(*ahead);
  return spectral_host_table(*ctx.profiles.film, run, settings_, host_tables_);
}

Result<ImageFrame> spectral_upsampling_on_cpu(const film_data::Profile& film, const SpectralRun& run,
                                              const SpectralSettings& s, const ImageFrame& input,
                                              LutCache<Lut3D>& tables) {
  if (input.channels() != 3)
    return error("spectral upsampling takes three channels of linear RGB a pixel, not {}", input.channels());
  if (Status ok = check_sensitivity(film); !ok) return ok.error();
  if (!s.lut.enabled)
    return spectral::spectral_upsample(input, spectral_upsample_inputs(film, run.illuminant, s));
  auto table = spectral_host_table(film, run, s, tables);
  if (!table) return table.error();
  return Lut3D::apply_to_image(input, **table, s.lut.interpolation == LutInterpolation::Tetrahedral);
}

SpectralStage::SpectralStage(std::size_t cache_entries)
    : StageBase(cache_entries), host_tables_(spectral_host_tables()), device_tables_(cache_entries) {
  table_caches_.add(ahead_);  // first: a bake under way is joined before its cache is emptied
  table_caches_.add(host_tables_, 1);
  table_caches_.add(device_tables_, 1);
  // The process's tables take the room of the stage made last, as its output cache does.
  host_tables_.resize(std::max<std::size_t>(cache_entries, 1));
}

Status SpectralStage::prepare(const RunContext& ctx) {
  if (!ctx.profiles.film) {
    run_.set(std::nullopt);
    return success();
  }
  const SpectralRun run = spectral_run(*ctx.profiles.film, ctx, settings_);
  run_.set(run);
  // The table the run reads is baked beside the stages before this one; one that
  // another pipeline bakes now is waited for where it is read.
  if (!settings_.lut.enabled || !check_sensitivity(*ctx.profiles.film)) return success();
  bake_ahead(
      ahead_, host_tables_, run.table_key, [&] { announce_bake(*ctx.profiles.film, run, settings_); },
      [film = ctx.profiles.film, run, s = settings_] { return bake_host_table(*film, run, s); });
  return success();
}

Result<CpuAnswer> SpectralStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  // A bare pipeline run carries no film to expose: the frame passes through.
  const std::optional<SpectralRun>& run = run_.get();
  if (!run) return CpuAnswer(copy_frame(input));
  if (settings_.lut.enabled && input.channels() == 3) {
    if (Status ok = check_sensitivity(*ctx.profiles.film); !ok) return ok.error();
    auto table = host_table(ctx, *run);
    if (!table) return table.error();
    return CpuAnswer(
        Lut3D::apply_to_image(input, **table, settings_.lut.interpolation == LutInterpolation::Tetrahedral));
  }
  auto exposures = spectral_upsampling_on_cpu(*ctx.profiles.film, *run, settings_, input, host_tables_);
  if (!exposures) return exposures.error();
  return CpuAnswer(std::move(*exposures));
}

bool SpectralStage::runs_in_place(const RunContext& ctx, const ImageFrame& input) const {
  // The table's read is pointwise; the direct conversion and a film the table cannot
  // be baked for take their own path.
  return run_.get().has_value() && settings_.lut.enabled && input.channels() == 3 &&
         check_sensitivity(*ctx.profiles.film);
}

Status SpectralStage::run_cpu_in_place(const RunContext& ctx, ImageFrame& frame) {
  auto table = host_table(ctx, *run_.get());
  if (!table) return table.error();
  Lut3D::apply_in_place(frame, **table, settings_.lut.interpolation == LutInterpolation::Tetrahedral);
  return success();
}

GpuAnswer SpectralStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  // The direct conversion integrates a spectrum per pixel on the CPU; the table pass
  // runs on the device.
  const std::optional<SpectralRun>& run = run_.get();
  if (!run || !settings_.lut.enabled) return NotHandled{};
  auto table = host_table(ctx, *run);
  if (!table) return table.error();
  return device_answer(apply_table_on_device(ctx, input, run->table_key, **table,
                                             is_tetrahedral(settings_.lut), device_tables_));
}

std::optional<gpu::Step> SpectralStage::pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const {
  const std::optional<SpectralRun>& run = run_.get();
  if (!settings_.lut.enabled || !run) return std::nullopt;
  auto table = host_table(ctx, *run);
  if (!table) return std::nullopt;
  return table_step(gpu, run->table_key, *table, is_tetrahedral(settings_.lut), device_tables_);
}

}  // namespace tintaver::film_simulation

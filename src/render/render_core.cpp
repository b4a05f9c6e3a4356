#include "render/render_core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "gpu/context.hpp"
#include "film_data/neutral_filters.hpp"
#include "film_simulation/autoexposure.hpp"
#include "film_simulation/chemistry.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "spectral/illuminants.hpp"
#include "spectral/white_balance.hpp"
#include "util/float_cast.hpp"

namespace tintaver::render_core {

std::string illuminant_name_for_temperature(float kelvin) {
  const float clamped = std::fmin(std::fmax(kelvin, 1800.0f), 12000.0f);  // NaN takes the lower bound
  const auto k = saturating_cast<std::uint32_t>(std::round(clamped / 25.0f) * 25.0f);
  switch (k) {
    case 5000: return "D50";
    case 5500: return "D55";
    case 6500: return "D65";
    case 7500: return "D75";
    default: return k < 4000 ? fmt::format("BB{}", k) : fmt::format("D{}", k);
  }
}

std::string scene_illuminant_name(bool interacting, float kelvin, std::string_view film_stock,
                                  std::string_view paper_stock, std::string_view enlarger_illuminant) {
  using Key = std::tuple<std::string, std::string, std::string>;
  static std::mutex lock;
  static std::map<Key, std::string> memory;
  std::string name = illuminant_name_for_temperature(kelvin);
  Key key{std::string(film_stock), std::string(paper_stock), std::string(enlarger_illuminant)};
  std::lock_guard guard(lock);
  if (interacting) {
    if (auto it = memory.find(key); it != memory.end()) return it->second;
  }
  memory[std::move(key)] = name;
  return name;
}

std::string illuminant_name_or_d50(std::string_view name) {
  return spectral::parse_illuminant(name) ? std::string(name) : std::string("D50");
}

std::array<float, 9> film_reference_record(const film_data::Profile& film) {
  const std::string& stock = film.info.stock;
  if (stock == "fujifilm_provia_100f") return {0.1448f, 0.2003f, 0.0516f, 0.125f, 0.0518f, 0.3089f, 0.2786f, 0.1257f, 0.348f};
  if (stock == "fujifilm_velvia_100") return {0.0707f, 0.2367f, 0.0119f, 0.038f, 0.0111f, 0.1413f, 0.2398f, 0.0662f, 0.144f};
  if (stock == "kodak_kodachrome_64") return {0.1699f, 0.2188f, 0.0625f, 0.0692f, 0.1153f, 0.2359f, 0.2942f, 0.0841f, 0.2492f};
  if (film.info.type == film_data::ProfileType::Positive)
    return {0.1449f, 0.156f, 0.0496f, 0.0874f, 0.0571f, 0.2462f, 0.2291f, 0.1029f, 0.2651f};
  if (film.info.use == film_data::ProfileUse::Cine) {
    const std::string& ref = film.info.reference_illuminant;
    const bool tungsten = !ref.empty() && std::toupper(static_cast<unsigned char>(ref[0])) == 'T';
    if (tungsten) return {0.4313f, 0.3157f, 0.3145f, 0.389f, 0.2423f, 0.2506f, 0.4601f, 0.4433f, 0.4414f};
    return {0.4263f, 0.2781f, 0.2051f, 0.5015f, 0.295f, 0.2449f, 0.5456f, 0.5434f, 0.3766f};
  }
  return {0.4032f, 0.2488f, 0.2227f, 0.434f, 0.1829f, 0.1799f, 0.5159f, 0.5934f, 0.2829f};
}

std::array<float, 9> scaled_matrix3(const std::array<float, 9>& v, float same, float inter) {
  return {v[6] * same,  v[0] * inter, v[1] * inter,  //
          v[2] * inter, v[7] * same,  v[3] * inter,  //
          v[4] * inter, v[5] * inter, v[8] * same};
}

namespace {

float mean_finite(std::span<const float> values) {
  double sum = 0;
  std::size_t n = 0;
  for (float v : values)
    if (!std::isnan(v)) {
      sum += v;
      ++n;
    }
  return n == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(n));
}

}  // namespace

float print_exposure_correction(const film_data::Profile& paper, float a, float b) {
  const auto& curves = paper.data.density_curves;
  std::vector<float> neutral(curves.rows);
  for (std::size_t r = 0; r < curves.rows; ++r)
    neutral[r] = mean_finite(std::span<const float>(curves.values.data() + r * curves.cols, curves.cols));
  const float base = mean_finite(paper.data.base_density);
  const float dm = 0.7351822f - base;  // -log10(0.184): the density of mid grey
  const float dc = -std::log10((0.184f - b) / a) - base;
  const auto log_e = [&](float d) {
    return film_simulation::interp_curve(neutral, paper.data.log_exposure, d);
  };
  return std::pow(10.0f, log_e(dc) - log_e(dm));
}

namespace {

using namespace film_simulation;

// The settings record of type T among the pipeline's stages.
template <typename T>
const T& stage_record(const Pipeline& pipeline) {
  for (const auto& stage : pipeline.stages())
    if (const T* t = stage->settings_any().as<T>()) return *t;
  stop("the pipeline is built by `create_pipeline` and holds one of each");
}

}  // namespace

Result<RunContext> prepare_render(Pipeline& pipeline, const RenderJob& job, film_data::SharedProfile film,
                                  film_data::SharedProfile paper, SharedFilters filters, const SharedPool& pool) {
  // Settings: every stage receives its entry of the snapshot.
  pipeline.hand_settings(*job.settings);
  const auto& exposure = stage_record<ExposureSettings>(pipeline);
  const auto& optical = stage_record<OpticalSettings>(pipeline);
  const auto& enlarger = stage_record<EnlargerSettings>(pipeline);
  const auto& spectral = stage_record<SpectralSettings>(pipeline);
  const auto& density = stage_record<DensitySettings>(pipeline);
  (void)stage_record<ScannerSettings>(pipeline);

  const look::WhiteBalanceParams& wb = job.params.white_balance;
  const bool positive = film->info.type == film_data::ProfileType::Positive;
  std::optional<std::string> scene;
  if (spectral.scene_light)
    scene = scene_illuminant_name(job.interacting, wb.temperature_k, film->info.stock, paper->info.stock,
                                  enlarger.enlarger_illuminant);

  // Profiles: the film developed with the look's chemistry, the paper with neutral chemistry.
  film_data::SharedProfile film_dev = apply_look_chemistry(*film, density.chemistry);
  film_data::SharedProfile paper_dev = apply_look_chemistry(*paper, Chemistry{});

  RunContext ctx;
  ctx.film_stock = job.params.film_stock;
  ctx.paper_stock = job.params.paper_stock;
  if (film_dev->info.stock != job.params.film_stock) stop("this render's film profile is not the film its parameters name");
  if (paper_dev->info.stock != job.params.paper_stock)
    stop("this render's paper profile is not the paper its parameters name");
  ctx.film = film_dev;
  ctx.paper = paper_dev;
  ctx.scene_illuminant = scene;
  ctx.film_is_positive = positive;
  ctx.full_evaluation = !optical.enable_fast_optical;
  ctx.film_offset_ev = exposure.film_offset_ev;
  ctx.um_per_px = optical.film_format_mm * 1000.0f /
                  static_cast<float>(std::max<std::uint32_t>(std::max(job.full_width, job.full_height), 1));
  ctx.origin_x = job.crop_x;
  ctx.origin_y = job.crop_y;
  ctx.width = static_cast<std::uint32_t>(job.input->width());
  ctx.height = static_cast<std::uint32_t>(job.input->height());

  // Neutral filtration; a scan route or a positive film scans the film directly.
  ctx.no_print = positive || enlarger.route != NegativeOutput::Print;
  const auto neutral = film_data::neutral_filters_for(job.params.paper_stock, enlarger.enlarger_illuminant,
                                                      job.params.film_stock);
  std::copy(neutral.begin(), neutral.end(), ctx.neutral_filtration);
  ctx.dichroic_filters = filters;

  // Pool and caches.
  {
    std::lock_guard guard(*pool.lock);
    pool.pool->resize(ctx.height, ctx.width);
    if (!job.params.performance.enable_buffer_pooling) pool.pool->clear();
  }
  ctx.pool_lock = pool.lock;
  ctx.pool = pool.pool;
  for (auto& stage : pipeline.stages()) stage->set_caching(job.params.performance.enable_cache);
  if (!job.params.performance.enable_cache) pipeline.clear_caches();

  // Automatic exposure from the metering source, and the white balance.
  ctx.auto_exposure_ev = 0;
  if (exposure.enable_auto && job.metering)
    ctx.auto_exposure_ev = auto_exposure_ev(*job.metering, exposure.auto_method == AutoExposureMethod::CenterWeighted);
  const auto gains = spectral::white_balance_gains(wb.temperature_k, wb.tint);
  ctx.wb_multipliers[0] = gains[0] * wb.red;
  ctx.wb_multipliers[1] = gains[1] * wb.green;
  ctx.wb_multipliers[2] = gains[2] * wb.blue;

  // With the GPU preference on, the process-wide device (none when no device can be had).
  if (job.params.performance.gpu) ctx.gpu = gpu::shared_gpu_context();
  ctx.half_precision = job.precision == look::Precision::Half;
  ctx.scan_analysis = job.scan_analysis;
  ctx.pick_sink = job.pick_sink;
  ctx.mask_sink = job.mask_sink;
  ctx.timing_sink = job.timing_sink;
  ctx.fusion_reference = job.fusion_maps;
  ctx.fusion_sink = job.fusion_sink;
  ctx.cancel = job.cancel;
  ctx.progress = job.progress;
  return ctx;
}

void finish_render(Pipeline& pipeline, const RenderJob& job, const SharedPool& pool) {
  if (!job.params.performance.enable_cache) pipeline.clear_caches();
  if (!job.params.performance.enable_buffer_pooling) {
    std::lock_guard guard(*pool.lock);
    pool.pool->clear();
  }
}

Result<Rgba8> render_with_pipeline(Pipeline& pipeline, const RenderJob& job, film_data::SharedProfile film,
                                   film_data::SharedProfile paper, SharedFilters filters, const SharedPool& pool) {
  auto ctx = prepare_render(pipeline, job, std::move(film), std::move(paper), std::move(filters), pool);
  if (!ctx) return ctx.error();
  auto bytes = pipeline.finish_bytes(*ctx, job.input);
  if (bytes) finish_render(pipeline, job, pool);
  return bytes;
}

Result<ImageFrame> render_float_with_pipeline(Pipeline& pipeline, const RenderJob& job, film_data::SharedProfile film,
                                              film_data::SharedProfile paper, SharedFilters filters,
                                              const SharedPool& pool) {
  auto ctx = prepare_render(pipeline, job, std::move(film), std::move(paper), std::move(filters), pool);
  if (!ctx) return ctx.error();
  auto frame = pipeline.finish_float(*ctx, job.input);
  if (frame) finish_render(pipeline, job, pool);
  return frame;
}

}  // namespace tintaver::render_core

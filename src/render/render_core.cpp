#include "render/render_core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "gpu/context.hpp"
#include "film_data/neutral_filters.hpp"
#include "film_simulation/autoexposure.hpp"
#include "film_simulation/blur_engine.hpp"
#include "film_simulation/chemistry.hpp"
#include "film_simulation/stages/couplers.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/stages/exposure_fusion.hpp"
#include "film_simulation/granularity.hpp"
#include "film_simulation/negative_inversion.hpp"
#include "film_simulation/scanner.hpp"
#include "film_simulation/stages/density_settings.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_settings.hpp"
#include "film_simulation/stages/optical_settings.hpp"
#include "film_simulation/stages/scanner_settings.hpp"
#include "film_simulation/stages/spectral_settings.hpp"
#include "render/probe_render.hpp"
#include "spectral/illuminants.hpp"
#include "spectral/white_balance.hpp"
#include "util/float_cast.hpp"
#include "util/log.hpp"
#include "util/siphash.hpp"

namespace tintaver::render_core {

namespace {
constexpr std::string_view kTarget = "tintaver::render_core";
}  // namespace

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

std::string SceneIlluminantMemory::scene_illuminant_name(bool interacting, float kelvin, std::string_view film_stock,
                                                         std::string_view paper_stock,
                                                         std::string_view enlarger_illuminant) {
  std::string name = illuminant_name_for_temperature(kelvin);
  Key key{std::string(film_stock), std::string(paper_stock), std::string(enlarger_illuminant)};
  std::lock_guard guard(lock_);
  if (interacting) {
    if (auto it = names_.find(key); it != names_.end()) return it->second;
  }
  names_[std::move(key)] = name;
  return name;
}

std::string illuminant_name_or_d50(std::string_view name) {
  return spectral::parse_illuminant(name) ? std::string(name) : std::string("D50");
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

Result<std::array<float, 2>> print_reference_luminances(const film_simulation::EnlargerSetup& projection,
                                                       const std::string& viewing_illuminant) {
  using namespace film_simulation;
  const film_data::Profile& film = *projection.film;
  const film_data::Profile& paper = *projection.paper;
  const auto least = stock_grain_record(film.info.stock).density_min;
  ImageFrame patches(1, 2, 3);
  const film_data::Array2& curves = film.data.density_curves;
  for (std::size_t c = 0; c < 3; ++c) {
    float dmax = -INFINITY;
    for (std::size_t r = 0; r < curves.rows; ++r)
      if (!std::isnan(curves(r, c))) dmax = std::max(dmax, curves(r, c));
    patches.at(0, 0, c) = -least[c];
    patches.at(0, 1, c) = dmax;
  }
  BufferPool pool(1, 2);
  std::mutex lock;
  auto exposure = compute_print_exposure(patches, projection, pool, lock, 1.0f);
  if (!exposure) return exposure.error();
  const ImageFrame print = apply_density_curves(*exposure, paper.data.density_curves, paper.data.log_exposure);
  auto xyz = scan_spectral_to_xyz(print, scan_dyes(paper), viewing_illuminant, pool, lock);
  if (!xyz) return xyz.error();
  return std::array<float, 2>{xyz->at(0, 0, 1), xyz->at(0, 1, 1)};
}

namespace {

using namespace film_simulation;

// The settings record of type T among the pipeline's stages.
template <typename T>
T& stage_record(Pipeline& pipeline) {
  for (auto& stage : pipeline.stages())
    if (T* t = stage->settings_any_mut().as_mut<T>()) return *t;
  stop("the pipeline is built by `create_pipeline` and holds one of each");
}

// Where the inversion's strip and the slide's mid-grey probe come from: the film under
// the taking light, upsampled as the spectral stage does, developed with the couplers
// of the density stage when they are on.
InversionSource inversion_source(const film_data::SharedProfile& film, std::optional<std::string> taking_light,
                                 const SpectralSettings& spectral, const DensitySettings& density) {
  InversionSource src;
  src.film = film;
  src.viewing_light = illuminant_name_or_d50(film->info.viewing_illuminant);
  src.taking_light = std::move(taking_light);
  src.adaptation_surface = spectral.adaptation_surface;
  src.input_compression = spectral.input_compression == InputCompression::TowardLocus;
  if (density.enable_dir) {
    const DirCouplerModel model = coupler_model_for(*film, density);
    src.dir = DirOption{[film, model](const ImageFrame& strip) -> Result<ImageFrame> {
                          BufferPool pool(strip.height(), strip.width());
                          std::mutex lock;
                          BlurScratch scratch(pool, lock, true);
                          return develop_with_couplers(strip, ExposureScale::Log10, *film, model, std::nullopt, scratch);
                        },
                        density.settings_hash()};
  }
  return src;
}

// The print's black and white points: the luminance remap that lands the print's own
// black and white on the targets, and the print exposure that keeps mid grey in place.
Status correct_print_points(RunContext& ctx, EnlargerSettings& enlarger, const ScannerSettings& scanner) {
  const film_data::Profile& viewed = ctx.profiles.film_is_positive ? *ctx.profiles.film : *ctx.profiles.paper;
  auto probe = print_reference_luminances(enlarger_setup(enlarger, ctx), viewed.info.viewing_illuminant);
  if (!probe) return probe.error();
  const auto [yb, yw] = *probe;
  const float black = scanner.correct_black ? decode_srgb_value(scanner.reference_black) : yb;
  const float white = scanner.correct_white ? decode_srgb_value(scanner.reference_white) : yw;
  const float gain = (white - black) / (yw - yb + 1e-10f);
  const float offset = black - yb * gain;
  enlarger.print_exposure *= print_exposure_correction(*ctx.profiles.paper, gain, offset);
  ctx.luminance_remap = std::array<float, 2>{gain, offset};
  return success();
}

}  // namespace

Result<RunContext> prepare_render(Pipeline& pipeline, const RenderJob& job, film_data::SharedProfile film,
                                  film_data::SharedProfile paper, SharedFilters filters, const SharedPool& pool) {
  // Settings: every stage receives its entry of the snapshot.
  pipeline.hand_settings(*job.settings);
  const auto& exposure = stage_record<ExposureSettings>(pipeline);
  const auto& optical = stage_record<OpticalSettings>(pipeline);
  auto& enlarger = stage_record<EnlargerSettings>(pipeline);
  const auto& spectral = stage_record<SpectralSettings>(pipeline);
  const auto& scanner = stage_record<ScannerSettings>(pipeline);
  const auto& density = stage_record<DensitySettings>(pipeline);

  const look::WhiteBalanceParams& wb = job.params.white_balance;
  const bool positive = film->info.type == film_data::ProfileType::Positive;
  std::optional<std::string> scene;
  if (spectral.scene_light)
    scene = job.memory->scene_illuminants.scene_illuminant_name(job.interacting, wb.temperature_k, film->info.stock,
                                                                paper->info.stock, enlarger.enlarger_illuminant);

  // Profiles: the film developed with the look's chemistry, the paper with neutral chemistry.
  film_data::SharedProfile film_dev = apply_look_chemistry(*film, density.chemistry);
  film_data::SharedProfile paper_dev = apply_look_chemistry(*paper, Chemistry{});

  RunContext ctx;
  ctx.profiles.film_stock = job.params.film_stock;
  ctx.profiles.paper_stock = job.params.paper_stock;
  ctx.profiles.film = film_dev;
  ctx.profiles.paper = paper_dev;
  ctx.scene_illuminant = scene;
  ctx.profiles.film_is_positive = positive;
  ctx.full_evaluation = !optical.enable_fast_optical;
  ctx.film_offset_ev = exposure.film_offset_ev;
  ctx.um_per_px = optical.film_format_mm * 1000.0f /
                  static_cast<float>(std::max<std::uint32_t>(std::max(job.full_width, job.full_height), 1));
  ctx.frame = Extent{job.crop_x, job.crop_y, static_cast<std::uint32_t>(job.input->width()),
                     static_cast<std::uint32_t>(job.input->height())};
  ctx.dichroic_filters = filters;

  // Neutral filtration; a scan route or a positive film scans the film directly. A
  // print under a scene light takes the filtration that balances that light.
  ctx.profiles.no_print = positive || enlarger.route != NegativeOutput::Print;
  const auto neutral =
      !ctx.profiles.no_print && scene
          ? probe::balance_scene_light(job.memory, *film_dev, *paper_dev, enlarger.enlarger_illuminant, *scene,
                                       wb.temperature_k)
          : film_data::neutral_filters_for(job.params.paper_stock, enlarger.enlarger_illuminant,
                                           job.params.film_stock);
  std::copy(neutral.begin(), neutral.end(), ctx.neutral_filtration);

  if (film_dev->info.stock != job.params.film_stock) stop("this render's film profile is not the film its parameters name");
  if (paper_dev->info.stock != job.params.paper_stock)
    stop("this render's paper profile is not the paper its parameters name");

  // A negative scanned and inverted: the scanner reads it back through a calibration.
  // A slide shot under another light than its own: the scanner balances the channels
  // by the mid grey read under both lights.
  if (enlarger.route == NegativeOutput::ScanInverted && !positive) {
    const NegativeTone tone{scanner.negative_contrast, scanner.negative_exposure_ev, scanner.negative_shadow_ramp,
                            scanner.negative_flare};
    auto inversion = calibrate_negative_inversion(inversion_source(film_dev, scene, spectral, density), tone);
    if (!inversion) return inversion.error();
    ctx.negative_inversion = std::make_shared<const NegativeInversion>(std::move(*inversion));
  } else if (scene && positive && *scene != film_dev->info.reference_illuminant) {
    auto under_scene = solve_negative_channels(inversion_source(film_dev, scene, spectral, density));
    if (!under_scene) return under_scene.error();
    auto under_reference = solve_negative_channels(inversion_source(film_dev, std::nullopt, spectral, density));
    if (!under_reference) return under_reference.error();
    std::array<float, 3> gains;
    for (std::size_t c = 0; c < 3; ++c) gains[c] = (*under_reference)[c] / (*under_scene)[c];
    ctx.channel_gains = gains;
  }

  if (enlarger.route == NegativeOutput::Print && (scanner.correct_black || scanner.correct_white))
    if (auto corrected = correct_print_points(ctx, enlarger, scanner); !corrected) return corrected.error();

  // Pool and caches.
  {
    std::lock_guard guard(*pool.lock);
    pool.pool->resize(ctx.frame.height, ctx.frame.width);
    if (!job.params.performance.enable_buffer_pooling) pool.pool->clear();
  }
  ctx.control.pool_lock = pool.lock;
  ctx.control.pool = pool.pool;
  for (auto& stage : pipeline.stages()) {
    stage->set_caching(job.params.performance.enable_cache);
    if (job.one_shot) {
      stage->clear_output_cache();
      stage->cache_handle()->set_enabled(false);
    }
  }
  if (!job.params.performance.enable_cache) pipeline.clear_caches();

  // Automatic exposure from the metering source, and the white balance.
  ctx.auto_exposure_ev = 0;
  if (exposure.enable_auto && job.metering) {
    ctx.auto_exposure_ev = auto_exposure_ev(*job.metering, exposure.auto_method == AutoExposureMethod::CenterWeighted);
    log::debug(kTarget, "auto exposure {:+.4f} EV", ctx.auto_exposure_ev);
  }
  const auto gains = spectral::white_balance_gains(wb.temperature_k, wb.tint);
  ctx.wb_multipliers[0] = gains[0] * wb.red;
  ctx.wb_multipliers[1] = gains[1] * wb.green;
  ctx.wb_multipliers[2] = gains[2] * wb.blue;
  ctx.clip_white = job.clip_white;

  // With the GPU preference on, the process-wide device (none when no device can be had).
  if (job.params.performance.gpu) ctx.control.gpu = film_simulation::pipeline_gpu_context();
  ctx.control.half_precision = job.precision == look::Precision::Half;
  ctx.slots.scan_analysis = job.scan_analysis;
  ctx.slots.pick_sink = job.pick_sink;
  ctx.slots.mask_sink = job.mask_sink;
  ctx.slots.timing_sink = job.timing_sink;
  ctx.fusion_reference = job.fusion_maps;
  // A model handed in changes what the HDR stage makes of the same input.
  if (job.fusion_maps) ctx.source_extra = job.fusion_maps->sequence;
  const std::array<std::uint32_t, 2> tags = source_tags(job);
  ctx.source_tag[0] = tags[0];
  ctx.source_tag[1] = tags[1];
  ctx.slots.fusion_sink = job.fusion_sink;
  ctx.control.cancel = job.cancel;
  ctx.control.progress = job.progress;
  return ctx;
}

std::array<std::uint32_t, 2> source_tags(const RenderJob& job) {
  static std::atomic<std::uint64_t> unnamed{0};
  const std::uint64_t id = job.picture
                               ? HashStream().u64(job.picture).u64(job.crop_x).u64(job.crop_y).finish()
                               : HashStream().u64(~std::uint64_t(0)).u64(unnamed.fetch_add(1)).finish();
  return {static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(id >> 32)};
}

void finish_render(Pipeline& pipeline, const RenderJob& job, const SharedPool& pool) {
  if (!job.params.performance.enable_cache) pipeline.clear_caches();
  if (!job.params.performance.enable_buffer_pooling) {
    std::lock_guard guard(*pool.lock);
    pool.pool->clear();
  }
}

RenderJob job_over(DevelopValues params, film_simulation::SettingsSnapshot settings, const RenderInput& in) {
  RenderJob job;
  job.params = std::move(params);
  job.settings = std::move(settings);
  job.input = in.frame;
  job.metering = in.metering;
  job.full_width = in.full_width;
  job.full_height = in.full_height;
  job.crop_x = in.x;
  job.crop_y = in.y;
  job.clip_white = in.clip_white;
  job.picture = in.picture;
  return job;
}

Result<Rgba8> render_with_pipeline(Pipeline& pipeline, RenderJob& job, film_data::SharedProfile film,
                                   film_data::SharedProfile paper, SharedFilters filters, const SharedPool& pool) {
  auto ctx = prepare_render(pipeline, job, std::move(film), std::move(paper), std::move(filters), pool);
  if (!ctx) return ctx.error();
  auto bytes = pipeline.finish_bytes(*ctx, job.one_shot ? std::move(job.input) : job.input);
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

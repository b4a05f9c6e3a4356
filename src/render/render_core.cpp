/*
 * Turns a RenderJob into a RunContext and runs a pipeline with it, ending in bytes, a screen
 * texture or a float frame. prepare_render hands the settings to the stages first, because the
 * steps after it read them back from there, and then fills in the run, the pool and caches, the
 * metering and the control data. After a successful run finish_render drops what the job does not
 * want kept. The context also carries a callback for the scene-light balance, which can lead
 * through a probe back into render_float_with_pipeline with a pipeline of the probe's own.
 */
#include "render/render_core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "film_simulation/autoexposure.hpp"
#include "film_simulation/chemistry.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/negative_inversion.hpp"
#include "film_simulation/scanner.hpp"
#include "film_simulation/stages/density/couplers.hpp"
#include "film_simulation/stages/density/density_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "film_simulation/stages/grain/granularity.hpp"
#include "film_simulation/stages/hdr/hdr_fusion.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "film_simulation/stages/scanner/scanner_settings.hpp"
#include "film_simulation/stages/spectral/spectral_settings.hpp"
#include "gpu/context.hpp"
#include "gpu/texture.hpp"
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

// Rounds to steps of 25 K before choosing the name, so nearby temperatures share one: 5003 becomes
// 5000 and gives D50, 3990 becomes 4000 and gives D4000, and 1000 is raised to 1800 and gives
// BB1800.
std::string illuminant_name_for_temperature(float kelvin) {
  const float clamped = std::fmin(std::fmax(kelvin, 1800.0f), 12000.0f);  // NaN takes the lower bound
  const auto k = saturating_cast<std::uint32_t>(std::round(clamped / 25.0f) * 25.0f);
  switch (k) {
    case 5000:
      return "D50";
    case 5500:
      return "D55";
    case 6500:
      return "D65";
    case 7500:
      return "D75";
    default:
      return k < 4000 ? fmt::format("BB{}", k) : fmt::format("D{}", k);
  }
}

std::string SceneIlluminantMemory::scene_illuminant_name(bool interacting, float kelvin,
                                                         std::string_view film_stock,
                                                         std::string_view paper_stock,
                                                         std::string_view enlarger_illuminant) {
  std::string name = illuminant_name_for_temperature(kelvin);
  Key key{std::string(film_stock), std::string(paper_stock), std::string(enlarger_illuminant)};
  std::lock_guard guard(lock_);
  // During interaction the name recorded for these stocks and this lamp is kept, whatever the
  // temperature. With D50 recorded, moving to 6500 K still returns D50 until a call without
  // interaction records D65. Since balances are filed under this name, a steady name lets a stored
  // one be found again. The first call for a key records its name either way.
  if (interacting) {
    if (auto it = names_.find(key); it != names_.end()) return it->second;
  }
  names_[std::move(key)] = name;
  return name;
}

// A name that parse_illuminant does not accept falls back to D50, so the result can be parsed
// either way.
std::string illuminant_name_or_d50(std::string_view name) {
  return spectral::parse_illuminant(name) ? std::string(name) : std::string("D50");
}

namespace {

using namespace film_simulation;

// The settings record of type T among the pipeline's stages.
template <typename T>
const T& stage_record(Pipeline& pipeline) {
  // The reference points at the settings the stage holds now, which is why prepare_render calls
  // hand_settings before anything reads a record.
  for (auto& stage : pipeline.stages())
    if (const T* t = stage->settings_any().as<T>()) return *t;
  stop("the pipeline is built by `create_pipeline` and holds one of each");
}

// The scene-light balance of a job: the search over probe renders, at the job's
// temperature, that remembers what it finds in the job's memory. Asked twice in one
// run (the enlarger and the scanner's print points), it searches once.
SceneLightBalance scene_light_balance_of(const RenderJob& job, film_data::SharedProfile film,
                                         film_data::SharedProfile paper) {
  struct Found {
    std::string lamp, scene;
    probe::Filtration filtration;
  };
  // The callback holds its own shares of the memory and the profiles and a copy of the
  // temperature, so it does not depend on the job staying alive. `found` is behind a shared
  // pointer so that copies of the callback see the same result.
  return [memory = job.memory, film = std::move(film), paper = std::move(paper),
          kelvin = job.params.white_balance.temperature_k, found = std::make_shared<std::optional<Found>>()](
             const std::string& lamp, const std::string& scene) {
    // Only the latest pair of lamp and scene is held; asking for another pair replaces it and goes
    // back to the job's memory.
    if (!*found || (*found)->lamp != lamp || (*found)->scene != scene)
      *found = Found{lamp, scene, probe::balance_scene_light(memory, *film, *paper, lamp, scene, kelvin)};
    return (*found)->filtration;
  };
}

// What the run is: the look's stocks and their profiles as developed for it (the film
// with the look's chemistry, the paper with neutral chemistry), the settings handed
// over, the scene light, the scale of the film and the frame's place in the picture.
RunContext run_of(Pipeline& pipeline, const RenderJob& job, const film_data::Profile& film,
                  const film_data::Profile& paper) {
  const auto& exposure = stage_record<ExposureSettings>(pipeline);
  const auto& optical = stage_record<OpticalSettings>(pipeline);
  const auto& enlarger = stage_record<EnlargerSettings>(pipeline);
  const auto& spectral = stage_record<SpectralSettings>(pipeline);
  const auto& density = stage_record<DensitySettings>(pipeline);

  RunContext ctx;
  ctx.settings = job.settings;
  ctx.profiles.film_stock = job.params.film_stock;
  ctx.profiles.paper_stock = job.params.paper_stock;
  ctx.profiles.film = apply_look_chemistry(film, density.chemistry);
  ctx.profiles.paper = apply_look_chemistry(paper, Chemistry{});
  // Scene-light names and balances are filed under the profiles' stock ids, while the context
  // carries the ids from the parameters, so the two have to agree.
  if (ctx.profiles.film->info.stock != job.params.film_stock)
    stop("this render's film profile is not the film its parameters name");
  if (ctx.profiles.paper->info.stock != job.params.paper_stock)
    stop("this render's paper profile is not the paper its parameters name");
  ctx.profiles.film_is_positive = film.info.type == film_data::ProfileType::Positive;
  // A scan route or a positive film scans the film directly.
  ctx.profiles.no_print = ctx.profiles.film_is_positive || enlarger.route != NegativeOutput::Print;
  // The memory is dereferenced here, so a job with scene light on must carry one. Otherwise the
  // scene illuminant keeps its default.
  if (spectral.scene_light)
    ctx.scene_illuminant = job.memory->scene_illuminants.scene_illuminant_name(
        job.interacting, job.params.white_balance.temperature_k, film.info.stock, paper.info.stock,
        enlarger.enlarger_illuminant);
  // This only installs the callback; a search starts when a stage first asks for the balance.
  ctx.scene_light_balance = scene_light_balance_of(job, ctx.profiles.film, ctx.profiles.paper);
  ctx.full_evaluation = !optical.enable_fast_optical;
  ctx.film_offset_ev = exposure.film_offset_ev;
  // Uses the longer side of the whole picture, not of the crop, so a crop keeps the picture's
  // scale. A 36 mm format over 6000 pixels gives 6 um per pixel. The lower bound of 1 avoids
  // dividing by zero when no size is set.
  ctx.um_per_px = optical.film_format_mm * 1000.0f /
                  static_cast<float>(std::max<std::uint32_t>(std::max(job.full_width, job.full_height), 1));
  // The origin is the crop's place in the picture, but the size is that of the input frame, which
  // must be present.
  ctx.frame = Extent{job.crop_x, job.crop_y, static_cast<std::uint32_t>(job.input->width()),
                     static_cast<std::uint32_t>(job.input->height())};
  return ctx;
}

// The pool at the frame's size, emptied when pooling is off, and the stage caches on or
// off as the job asks (a one-shot job keeps no stage outputs).
void prepare_pool_and_caches(Pipeline& pipeline, const RenderJob& job, const SharedPool& pool,
                             RunContext& ctx) {
  // A job may come without a pool; then there is nothing to resize and no lock to take. The size
  // comes from ctx.frame, so run_of has to come first.
  if (pool.pool) {
    std::lock_guard guard(*pool.lock);
    pool.pool->resize(ctx.frame.height, ctx.frame.width);
    if (!job.params.performance.enable_buffer_pooling) pool.pool->clear();
  }
  ctx.control.pool_lock = pool.lock;
  ctx.control.pool = pool.pool;
  for (auto& stage : pipeline.stages()) {
    stage->set_caching(job.params.performance.enable_cache);
    // This follows set_caching so that a one-shot job has the last word even when caching is on.
    if (job.one_shot) {
      stage->clear_output_cache();
      stage->cache_handle()->set_enabled(false);
    }
  }
  // Also drops what an earlier run with caching left in this pipeline.
  if (!job.params.performance.enable_cache) pipeline.clear_caches();
}

// Automatic exposure from the metering source, and the white balance.
void meter(Pipeline& pipeline, const RenderJob& job, RunContext& ctx) {
  const auto& exposure = stage_record<ExposureSettings>(pipeline);
  // Stays zero when automatic exposure is off or the job has no metering source.
  ctx.auto_exposure_ev = 0;
  if (exposure.enable_auto && job.metering) {
    ctx.auto_exposure_ev =
        auto_exposure_ev(*job.metering, exposure.auto_method == AutoExposureMethod::CenterWeighted);
    log::debug(kTarget, "auto exposure {:+.4f} EV", ctx.auto_exposure_ev);
  }
  const look::WhiteBalanceParams& wb = job.params.white_balance;
  const auto gains = spectral::white_balance_gains(wb.temperature_k, wb.tint);
  // The gains of the temperature and tint are multiplied by the look's own channel values. A scene
  // probe stores the reciprocals there, so its multipliers come out as 1.
  ctx.wb_multipliers[0] = gains[0] * wb.red;
  ctx.wb_multipliers[1] = gains[1] * wb.green;
  ctx.wb_multipliers[2] = gains[2] * wb.blue;
  ctx.clip_white = job.clip_white;
}

// How the run is carried out and where it hands its inspection data back: with the GPU
// preference on, the process-wide device (none when no device can be had).
void hand_over_control(const RenderJob& job, RunContext& ctx) {
  if (job.params.performance.gpu) ctx.control.gpu = film_simulation::pipeline_gpu_context();
  ctx.control.half_precision = job.precision == look::Precision::Half;
  ctx.slots.scan_analysis = job.scan_analysis;
  ctx.slots.pick_sink = job.pick_sink;
  ctx.slots.mask_sink = job.mask_sink;
  ctx.slots.timing_sink = job.timing_sink;
  ctx.fusion_reference = job.fusion_maps;
  // A model handed in changes what the HDR stage makes of the same input.
  if (job.fusion_maps) ctx.source_extra = job.fusion_maps->sequence;
  // Called once and kept, because for an unnamed picture each call returns new tags.
  const std::array<std::uint32_t, 2> tags = source_tags(job);
  ctx.source_tag[0] = tags[0];
  ctx.source_tag[1] = tags[1];
  ctx.slots.fusion_sink = job.fusion_sink;
  ctx.control.cancel = job.cancel;
  ctx.control.progress = job.progress;
}

}  // namespace

Result<RunContext> prepare_render(Pipeline& pipeline, const RenderJob& job, film_data::SharedProfile film,
                                  film_data::SharedProfile paper, SharedFilters filters,
                                  const SharedPool& pool) {
  // Settings: every stage receives its entry of the snapshot; the stages derive their
  // own values from the run when it starts.
  pipeline.hand_settings(*job.settings);
  // Both profiles are dereferenced here, so they must not be null.
  RunContext ctx = run_of(pipeline, job, *film, *paper);
  ctx.dichroic_filters = std::move(filters);
  prepare_pool_and_caches(pipeline, job, pool, ctx);
  meter(pipeline, job, ctx);
  hand_over_control(job, ctx);
  return ctx;
}

// A named picture gets the same tags for the same crop origin, which lets a later run recognise
// its source. The crop's size is not hashed; it travels in the context's frame. With picture 0 the
// counter gives each call a new input to the hash, so unnamed sources are not taken for one
// another, and being atomic it also holds across threads. The 64-bit result is split with its low
// half first.
std::array<std::uint32_t, 2> source_tags(const RenderJob& job) {
  static std::atomic<std::uint64_t> unnamed{0};
  const std::uint64_t id = job.picture
                               ? HashStream().u64(job.picture).u64(job.crop_x).u64(job.crop_y).finish()
                               : HashStream().u64(~std::uint64_t(0)).u64(unnamed.fetch_add(1)).finish();
  return {static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(id >> 32)};
}

// The callers skip this after a failed run. Nothing stale is carried over, since
// prepare_pool_and_caches does the same clearing before the next one.
void finish_render(Pipeline& pipeline, const RenderJob& job, const SharedPool& pool) {
  if (!job.params.performance.enable_cache) pipeline.clear_caches();
  if (!job.params.performance.enable_buffer_pooling && pool.pool) {
    std::lock_guard guard(*pool.lock);
    pool.pool->clear();
  }
}

// Fields not set here, such as one_shot, memory, cancel and the sinks, keep their defaults, and
// the caller sets them afterwards.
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
                                   film_data::SharedProfile paper, SharedFilters filters,
                                   const SharedPool& pool) {
  auto ctx = prepare_render(pipeline, job, std::move(film), std::move(paper), std::move(filters), pool);
  if (!ctx) return ctx.error();
  // A one-shot job gives up its share of the input, so the frame can be freed as soon as the
  // pipeline is done with it. job.input is then empty, and the job cannot be run a second time.
  auto bytes = pipeline.finish_bytes(*ctx, job.one_shot ? std::move(job.input) : job.input);
  if (bytes) finish_render(pipeline, job, pool);
  return bytes;
}

Result<std::variant<Rgba8, std::shared_ptr<film_simulation::DisplayTexture>>> render_for_screen(
    Pipeline& pipeline, RenderJob& job, film_data::SharedProfile film, film_data::SharedProfile paper,
    SharedFilters filters, const SharedPool& pool) {
  using Finished = std::variant<Rgba8, std::shared_ptr<film_simulation::DisplayTexture>>;
  auto ctx = prepare_render(pipeline, job, std::move(film), std::move(paper), std::move(filters), pool);
  if (!ctx) return ctx.error();
  bool shared = false;
  // The shared road is considered only with a device in use and a screen described by the job;
  // otherwise the result is read back as bytes.
  if (ctx->control.gpu && job.screen) {
    const gpu::GpuContext& gpu = *ctx->control.gpu;
    SharingFacts device{gpu.exports_memory(), gpu.offers_semaphore_fds(), gpu.device_uuid(),
                        gpu.driver_uuid()};
    const RoadChoice choice = choose_screen_road(device, *job.screen, read_back_forced());
    // The flag is static, so the choice is logged once per process, even if a later render takes
    // another road.
    static std::once_flag told;
    std::call_once(told, [&] { log::info(kTarget, "{}", choice.line); });
    shared = choice.road == ScreenRoad::SharedTexture;
  }
  // A placeholder that both branches below overwrite.
  Result<Finished> out = Error{""};
  if (shared) {
    out = pipeline.finish_texture(*ctx, job.one_shot ? std::move(job.input) : job.input);
    // finish_texture may also hand back bytes, hence the check of the variant. For a texture the
    // wait comes before finish_render, which may clear the pool, and before the caller gets the
    // texture.
    if (out)
      if (auto* texture = std::get_if<std::shared_ptr<film_simulation::DisplayTexture>>(&*out))
        gpu::wait_for_texture(*(*texture)->target);
  } else {
    auto bytes = pipeline.finish_bytes(*ctx, job.one_shot ? std::move(job.input) : job.input);
    out = bytes ? Result<Finished>(Finished(std::move(bytes).value())) : Result<Finished>(bytes.error());
  }
  if (out) finish_render(pipeline, job, pool);
  return out;
}

void warm_stock_tables(Pipeline& pipeline, DevelopValues params, film_simulation::SettingsSnapshot settings,
                       film_data::SharedProfile film, film_data::SharedProfile paper, SharedFilters filters,
                       std::shared_ptr<RenderMemory> memory) {
  constexpr std::uint32_t kSide = 16;
  constexpr float kGrey = 0.18f;
  if (!params.performance.enable_cache) return;  // the tables would not be kept
  // A run on the device bakes its tables there: tables made here would go unread, and
  // their bake would be announced twice.
  if (params.performance.gpu && film_simulation::pipeline_gpu_context()) return;
  // Reached with the preference on only when no device could be had, so the run below goes
  // straight to the CPU.
  params.performance.gpu = false;
  RenderInput patch;
  // A uniform patch of 16 x 16 x 3 = 768 values is enough, because the run is made for the tables
  // it leaves behind and its picture is discarded.
  patch.frame =
      share_host(ImageFrame(kSide, kSide, 3, std::vector<float>(std::size_t{kSide} * kSide * 3, kGrey)));
  patch.full_width = kSide;
  patch.full_height = kSide;
  RenderJob job = job_over(std::move(params), std::move(settings), patch);
  // The patch's stage outputs are not kept, while enable_cache stays on, so finish_render does not
  // clear the pipeline's caches afterwards.
  job.one_shot = true;
  // Without a memory from the caller, the job keeps its default one.
  if (memory) job.memory = std::move(memory);
  const SharedPool pool;
  // A failure is only logged: this work is done ahead of time, and no caller waits for its result.
  if (auto done =
          render_with_pipeline(pipeline, job, std::move(film), std::move(paper), std::move(filters), pool);
      !done)
    log::debug(kTarget, "the stock tables were not made ahead: {}", done.message());
}

// The job is const here, so its input is shared and not moved, even for a one-shot job, and the
// caller can use the job again.
Result<ImageFrame> render_float_with_pipeline(Pipeline& pipeline, const RenderJob& job,
                                              film_data::SharedProfile film, film_data::SharedProfile paper,
                                              SharedFilters filters, const SharedPool& pool) {
  auto ctx = prepare_render(pipeline, job, std::move(film), std::move(paper), std::move(filters), pool);
  if (!ctx) return ctx.error();
  auto frame = pipeline.finish_float(*ctx, job.input);
  if (frame) finish_render(pipeline, job, pool);
  return frame;
}

}  // namespace tintaver::render_core

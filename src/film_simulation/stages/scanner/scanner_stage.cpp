/*
 * Turns the densities of the scanned stock into output RGB, by the direct conversion or by reading
 * a baked 3D table, and feeds the scan analysis. prepare() has to run first: it calibrates the
 * run, builds and keys its set-up, and leaves both in run_, which the CPU, in-place, device and
 * fused paths read. Those paths fetch their table through stage10_table(), so they share one bake
 * for a key. With a negative inversion the table holds just the linear scan, and the inversion and
 * the finish follow on the CPU; without one it holds the whole conversion. Host tables belong to
 * the process, while device copies and histograms belong to the stage.
 */
#include "film_simulation/stages/scanner/scanner_stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "film_data/profile_hash.hpp"
#include "film_simulation/blur_engine.hpp"
#include "film_simulation/device_path.hpp"
#include "film_simulation/enlarger.hpp"
#include "film_simulation/host_step.hpp"
#include "film_simulation/negative_inversion.hpp"
#include "film_simulation/stages/density/couplers.hpp"
#include "film_simulation/stages/density/density_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "film_simulation/stages/spectral/spectral_settings.hpp"
#include "gpu/context.hpp"
#include "gpu/histogram.hpp"
#include "gpu/image.hpp"
#include "gpu/shaders.hpp"
#include "spectral/illuminants.hpp"
#include "util/log.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::string_view kTarget = "tintaver::film_simulation::stages::scanner_stage";
constexpr float kLargestDensity = 4.0f;
// Fixed rather than taken from the settings, so scan_analysis_key() can leave the resolution out.
// 36 points an axis make 46,656 lattice entries.
constexpr std::size_t kLinearScanPoints = 36;

void hash_gains(HashStream& h, const ScanParams& p) {
  // The 1 or 0 in front records presence, so a run without gains hashes differently from one whose
  // gains are all 1.
  h.u64(p.channel_gains ? 1 : 0);
  if (p.channel_gains) {
    const float g[3] = {(*p.channel_gains)[0], (*p.channel_gains)[1], (*p.channel_gains)[2]};
    h.f32_triple(g);
  }
}

void hash_remap(HashStream& h, const ScanParams& p) {
  h.u64(p.luminance_remap ? 1 : 0);
  if (p.luminance_remap) h.f32((*p.luminance_remap)[0]).f32((*p.luminance_remap)[1]);
}

// Scans a lattice of density triples: the linear scan and the gains, then, unless
// only the linear part is wanted, the rest of the conversion.
Result<Lut3D> bake_scan_table(std::size_t n, const ScanSetup& setup, bool linear_only) {
  return bake_stage7_lut(
      n, kLargestDensity, linear_only, [&](const ImageFrame& lattice) -> Result<ImageFrame> {
        auto rgb =
            scan_density_to_rgb(lattice, *setup.stock, setup.params.illuminant, setup.params.luminance_remap);
        if (!rgb) return rgb.error();
        // Gains go in before the early return below, so the linear tables of the inversion and of
        // the analysis carry them as well as the full table.
        if (setup.params.channel_gains) apply_channel_gains(*rgb, *setup.params.channel_gains);
        if (linear_only) return std::move(*rgb);
        return finish_scan(std::move(*rgb), setup.params, false);
      });
}

// The viewing light a stock names when it parses as an illuminant, else D50.
std::string viewing_light_of(const film_data::Profile& stock) {
  const std::string& viewing = stock.info.viewing_illuminant;
  return spectral::parse_illuminant(viewing) ? viewing : std::string("D50");
}

// Where the inversion's strip and the slide's mid-grey probe come from: the film under
// the taking light, upsampled as the spectral stage does, developed with the couplers
// of the density stage when they are on.
InversionSource inversion_source(const film_data::SharedProfile& film,
                                 std::optional<std::string> taking_light, const SpectralSettings& spectral,
                                 const DensitySettings& density) {
  InversionSource src;
  src.film = film;
  src.viewing_light = viewing_light_of(*film);
  // Empty for the reference solve in scan_calibration(), which compares it with a solve under the
  // scene light.
  src.taking_light = std::move(taking_light);
  src.adaptation_surface = spectral.adaptation_surface;
  src.input_compression = spectral.input_compression == InputCompression::TowardLocus;
  if (density.enable_dir) {
    const DirCouplerModel model = coupler_model_for(*film, density);
    // The closure leaves this function inside src, so it holds the film and the model by value;
    // references to them would dangle. The density settings' hash travels beside it to identify
    // what it was built from.
    src.dir = DirOption{[film, model](const ImageFrame& strip) -> Result<ImageFrame> {
                          // Pool, lock and scratch are made anew in each call and sized to the
                          // strip, so calls share no buffers.
                          BufferPool pool(strip.height(), strip.width());
                          std::mutex lock;
                          BlurScratch scratch(pool, lock, true);
                          return develop_with_couplers(strip, ExposureScale::Log10, *film, model,
                                                       std::nullopt, scratch);
                        },
                        density.settings_hash()};
  }
  return src;
}

ImageFrame strided_sample(const ImageFrame& f, std::size_t step) {
  // Rounds up, so a partial last stride still gives a sample: 10 rows at step 4 give (10 + 3) / 4
  // = 3, read from rows 0, 4 and 8. The last index stays inside the frame for a step of 1 or more;
  // a step of 0 would divide by zero.
  const std::size_t h = (f.height() + step - 1) / step, w = (f.width() + step - 1) / step;
  // Left unfilled because the loops below write each element. The source needs at least three
  // channels.
  ImageFrame out(h, w, 3, ImageFrame::Unfilled{});
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c)
      for (std::size_t k = 0; k < 3; ++k) out.at(r, c, k) = f.at(r * step, c * step, k);
  return out;
}

}  // namespace

Result<ScanCalibration> scan_calibration(const RunContext& ctx, const ScannerSettings& s) {
  const EnlargerSettings* enlarger = run_settings<EnlargerSettings>(ctx);
  const film_data::SharedProfile& film = ctx.profiles.film;
  ScanCalibration calibration;
  // An empty calibration is a valid result, not an error: the scan then runs with no inversion,
  // gains or remap.
  if (!enlarger || !film) return calibration;
  // Relies on a run that carries enlarger settings also carrying spectral and density settings, as
  // neither pointer is tested.
  const SpectralSettings& spectral = *run_settings<SpectralSettings>(ctx);
  const DensitySettings& density = *run_settings<DensitySettings>(ctx);
  const std::optional<std::string>& scene = ctx.scene_illuminant;
  const bool positive = ctx.profiles.film_is_positive;
  if (enlarger->route == NegativeOutput::ScanInverted && !positive) {
    const NegativeTone tone{s.negative_contrast, s.negative_exposure_ev, s.negative_shadow_ramp,
                            s.negative_flare};
    auto inversion = calibrate_negative_inversion(inversion_source(film, scene, spectral, density), tone);
    if (!inversion) return inversion.error();
    // Held as a shared constant, so the copies of the set-up made for a bake refer to one
    // inversion instead of duplicating it.
    calibration.inversion = std::make_shared<const NegativeInversion>(std::move(*inversion));
  } else if (scene && positive && *scene != film->info.reference_illuminant) {
    // Reached only when the scene light differs from the film's reference light; with equal lights
    // the two solves would match and the gains would be 1.
    auto under_scene = solve_negative_channels(inversion_source(film, scene, spectral, density));
    if (!under_scene) return under_scene.error();
    auto under_reference = solve_negative_channels(inversion_source(film, std::nullopt, spectral, density));
    if (!under_reference) return under_reference.error();
    std::array<float, 3> gains;
    // Scaling a channel by this ratio carries its reading under the scene light to the one under
    // the reference light: 0.18 under the reference and 0.12 under the scene give 0.18 / 0.12 =
    // 1.5.
    for (std::size_t c = 0; c < 3; ++c) gains[c] = (*under_reference)[c] / (*under_scene)[c];
    calibration.channel_gains = gains;
  }
  // Independent of the branches above, so a luminance remap can be set alongside either of their
  // results.
  if (ctx.profiles.paper && corrects_print_points(*enlarger, s)) {
    const EnlargerSetup print = enlarger_setup(*enlarger, ctx, neutral_filtration(*enlarger, ctx));
    auto points = print_points(print, ctx.profiles, s);
    if (!points) return points.error();
    calibration.luminance_remap = points->luminance_remap;
  }
  return calibration;
}

std::optional<ScanSetup> build_scan_params(const RunContext& ctx, const ScannerSettings& s,
                                           ScanCalibration calibration) {
  ScanSetup setup;
  setup.stock = ctx.profiles.no_print ? ctx.profiles.film : ctx.profiles.paper;
  // prepare() turns this into a cleared run, which run_cpu() answers with a copy of its input.
  if (!setup.stock) return std::nullopt;
  ScanParams& p = setup.params;
  p.illuminant = viewing_light_of(*setup.stock);
  p.inversion = std::move(calibration.inversion);
  p.channel_gains = calibration.channel_gains;
  p.luminance_remap = calibration.luminance_remap;
  const ToneCurve curve = tone_curve_of(s);
  // The exact comparison works because an offset of 0 stops multiplies the pivot by exp2(0) = 1,
  // leaving the level equal to it unless the clamp moves it. A curve with slope 1 and an unmoved
  // pivot is then left unset.
  if (curve.slope != 1.0f || curve.level != curve.pivot) p.tone_curve = curve;
  // Only a positive film scanned without a print is pushed; otherwise the push is 0 stops, which
  // the analysis turns into a factor of 1.
  p.push_ev = ctx.profiles.film_is_positive && ctx.profiles.no_print ? s.slide_exposure_ev : 0.0f;
  p.gamut = s.gamut;
  return setup;
}

ToneCurve tone_curve_of(const ScannerSettings& s) {
  const float pivot = decode_srgb_value(s.tone_pivot_source);
  // The offset is in stops on the decoded value. The default pivot 0.46 decodes to about 0.179, so
  // +1 stop gives about 0.358, while +3 stops would give about 1.43 and is held at 0.9.
  const float level = std::clamp(pivot * std::exp2(s.tone_pivot_offset_ev), 0.002f, 0.9f);
  return {pivot, level, s.tone_contrast, s.tone_shoulder, s.tone_toe};
}

std::uint64_t stage10_table_key(const ScannerSettings& settings, const ScanSetup& setup) {
  const ScanParams& p = setup.params;
  HashStream h;
  h.text(p.illuminant);
  // The key describes the table's content, not how it is read. Setting these two fields to
  // constants in a copy lets a change of interpolation, or switching the table off and on, find
  // the same table again.
  ScannerSettings content = settings;
  content.lut.enabled = true;
  content.lut.interpolation = LutInterpolation::Tetrahedral;
  // A table for an inverted negative stops at the linear scan, so settings that act after it are
  // overwritten with constants here and changing them costs no new bake. A setting that starts to
  // affect the linear scan must not be reset in this block.
  if (p.inversion) {
    content.slide_exposure_ev = 0.0f;
    content.tone_pivot_source = content.tone_pivot_offset_ev = content.tone_contrast = 0.0f;
    content.tone_shoulder = content.tone_toe = 0.0f;
    content.negative_contrast = content.negative_exposure_ev = content.negative_flare = 0.0f;
    content.negative_shadow_ramp = false;
    content.gamut = GamutCompression{true, PerceptualSpace::Oklab, false};
  }
  content.hash_fields(h);
  hash_remap(h, p);
  // Keeps a linear table from being taken for a full one of the same stock and settings.
  h.boolean(p.inversion != nullptr);
  hash_gains(h, p);
  // The scanned stock and what the route makes of it: the same settings scan another
  // stock, or a slide pushed directly, to other colours.
  h.text(setup.stock->info.stock).u64(profile_hash(*setup.stock));
  h.f32(p.inversion ? 0.0f : p.push_ev);
  return h.finish();
}

std::uint64_t scan_analysis_key(const ScanSetup& setup) {
  // Covers what the linear scan depends on. Push, tone, gamut and inversion are left out because
  // they act after the table, so changing them keeps the baked table usable.
  HashStream h;
  h.text(setup.stock->info.stock).text(setup.params.illuminant);
  hash_remap(h, setup.params);
  hash_gains(h, setup.params);
  return h.finish();
}

namespace {

// Separate from the bake because bake_ahead() takes the message and the work as two callables.
void announce_stage10_bake(std::size_t n, const ScanSetup& setup) {
  log::info(kTarget, "baking Stage 10's {}³ table for {}", n, setup.stock->info.name);
}

// The Stage 10 table of a set-up with `n` points an axis, without a word.
Result<std::shared_ptr<const Lut3D>> bake_stage10_table(const ScanSetup& setup, std::size_t n) {
  // Linear exactly when there is an inversion. stage10_table_key() drops the finishing settings on
  // the same condition, and run_cpu() applies the missing steps on it, so the three have to change
  // together.
  return shared_table(bake_scan_table(n, setup, setup.params.inversion != nullptr));
}

}  // namespace

LutCache<Lut3D>& scanner_host_tables() {
  // A function-local static is built once on first use, even when several threads arrive together.
  // It starts with room for one table, and the stage's constructor resizes it.
  static auto* tables =
      new LutCache<Lut3D>(1);  // lives to the end: bakes ahead may outlast exit's destructors
  return *tables;
}

LutCache<Lut3D>& scanner_linear_tables() {
  static auto* tables = new LutCache<Lut3D>(1);
  return *tables;
}

// The two host table members are references to the process's caches, so emptying them through
// table_caches_ or resizing them here affects the other stages too. An entry count of 0 still
// leaves each of them room for one table.
ScannerStage::ScannerStage(std::size_t cache_entries)
    : StageBase(cache_entries),
      tables_(scanner_host_tables()),
      linear_tables_(scanner_linear_tables()),
      input_analyses_(cache_entries),
      output_analyses_(cache_entries),
      device_tables_(cache_entries),
      linear_device_tables_(cache_entries) {
  // The bake ahead first: one under way is joined before the cache it writes to is emptied.
  for (CacheControl* cache :
       std::initializer_list<CacheControl*>{&ahead_, &tables_, &linear_tables_, &input_analyses_,
                                            &output_analyses_, &device_tables_, &linear_device_tables_})
    table_caches_.add(*cache);
  // The process's tables take the room of the stage made last, as its output cache does.
  for (LutCache<Lut3D>* tables : {&tables_, &linear_tables_})
    tables->resize(std::max<std::size_t>(cache_entries, 1));
}

Status ScannerStage::prepare(const RunContext& ctx) {
  auto calibration = scan_calibration(ctx, settings_);
  if (!calibration) return calibration.error();
  auto setup = build_scan_params(ctx, settings_, std::move(*calibration));
  if (!setup) {
    // Clears the run, so run_cpu() passes its input through and the in-place, device and fused
    // paths decline.
    run_.set(std::nullopt);
    return success();
  }
  // Computed before the set-up is moved into ScanRun; inside the braces the move would come first
  // and the key would read an emptied set-up.
  const std::uint64_t key = stage10_table_key(settings_, *setup);
  run_.set(ScanRun{std::move(*setup), key});
  // The table the run reads is baked beside the stages before this one; one that
  // another pipeline bakes now is waited for where it is read.
  if (!settings_.lut.enabled) return success();
  // Read back from run_, since the local set-up has been moved from.
  const ScanRun& run = *run_.get();
  const std::size_t n = lut_points(settings_.lut.resolution);
  // The bake's closure owns copies of the set-up and the size, so it can go on after prepare()
  // returns without reading the stage's settings or run_.
  bake_ahead(
      ahead_, tables_, key, [&] { announce_stage10_bake(n, run.setup); },
      [setup = run.setup, n] { return bake_stage10_table(setup, n); });
  return success();
}

Result<std::shared_ptr<const Lut3D>> ScannerStage::stage10_table(const ScanRun& run) const {
  // Asks the bake started by prepare() first, and only then goes to the shared cache. The method
  // can be const, as pointwise_op() and host_step() need, because ahead_ is mutable and tables_ is
  // a reference.
  if (auto ahead = ahead_.take(run.table_key)) return std::move(*ahead);
  const std::size_t n = lut_points(settings_.lut.resolution);
  return tables_.get_or_make(run.table_key, [&] {
    announce_stage10_bake(n, run.setup);
    return bake_stage10_table(run.setup, n);
  });
}

std::shared_ptr<const Lut3D> ScannerStage::linear_scan_table(std::uint64_t key, const ScanSetup& setup) {
  auto table = linear_tables_.get_or_make(key, [&]() -> Result<std::shared_ptr<const Lut3D>> {
    log::plain(fmt::format("[Scan analysis] Baking {}^3 linear-scan LUT for {}...\n", kLinearScanPoints,
                           setup.stock->info.name));
    return shared_table(bake_scan_table(kLinearScanPoints, setup, true));
  });
  // A failed bake is logged and becomes null, on which both publishing methods give up; the
  // picture itself is still delivered.
  if (!table) {
    log::warn(kTarget, "could not bake the linear-scan table: {}", table.message());
    return nullptr;
  }
  return *table;
}

Result<CpuAnswer> ScannerStage::run_cpu(const RunContext&, const ImageFrame& input) {
  const std::optional<ScanRun>& run = run_.get();
  if (!run) return CpuAnswer(copy_frame(input));
  const ScanSetup& setup = run->setup;
  const ScanParams& p = setup.params;
  if (settings_.lut.enabled) {
    auto table = stage10_table(*run);
    if (!table) return table.error();
    ImageFrame out =
        Lut3D::apply_to_image(input, **table, settings_.lut.interpolation == LutInterpolation::Tetrahedral);
    // Without an inversion the table's output is already finished, and a second finish_scan()
    // would apply those steps twice.
    if (!p.inversion) return CpuAnswer(std::move(out));
    // Works on the table's output in place and has to precede finish_scan(), which takes the
    // inverted picture.
    apply_negative_inversion(*p.inversion, out);
    return CpuAnswer(finish_scan(std::move(out), p, false));
  }
  auto out = scanner_conversion_on_cpu(input, *setup.stock, p);
  if (!out) return out.error();
  return CpuAnswer(std::move(*out));
}

bool ScannerStage::runs_in_place(const RunContext& ctx, const ImageFrame& input) const {
  // The run is tested first because the later terms dereference it. A run with an inversion is
  // refused since run_cpu_in_place() does nothing beyond the table read.
  const std::optional<ScanRun>& run = run_.get();
  return run && settings_.lut.enabled && !run->setup.params.inversion && !ctx.slots.scan_analysis &&
         input.channels() == 3;
}

Status ScannerStage::run_cpu_in_place(const RunContext&, ImageFrame& frame) {
  // Dereferences the run unchecked, relying on runs_in_place() having returned true. The table is
  // fetched before the frame is touched, so a failed bake leaves the frame as it was.
  auto table = stage10_table(*run_.get());
  if (!table) return table.error();
  Lut3D::apply_in_place(frame, **table, settings_.lut.interpolation == LutInterpolation::Tetrahedral);
  return success();
}

Result<StageOutput> ScannerStage::process(const RunContext& ctx, const StageFrame& input,
                                          std::uint64_t upstream, Carry carry) {
  auto out = StageBase::process(ctx, input, upstream, std::move(carry));
  // Runs after the base class has produced the output, as it counts both ends of the stage. It
  // returns no status, so a missing analysis does not fail the render.
  if (out && ctx.slots.scan_analysis) publish_scan_analysis(ctx, input, *out, upstream);
  return out;
}

void ScannerStage::publish_scan_analysis(const RunContext& ctx, const StageFrame& input,
                                         const StageOutput& output, std::uint64_t upstream) {
  const std::optional<ScanRun>& run = run_.get();
  if (!run) return;
  const ScanSetup& setup = run->setup;
  // Counting stays on the device only when both frames are there and no inversion is needed;
  // otherwise both are brought to the host below.
  if (ctx.control.gpu && input.kind() == StageFrame::Kind::Device &&
      output->kind() == StageFrame::Kind::Device && !setup.params.inversion) {
    publish_analysis_on_device(ctx, setup, input, *output);
    return;
  }
  auto in_host = frame_to_host(input);
  auto out_host = frame_to_host(*output);
  if (!in_host || !out_host) return;
  const ImageFrame& in = in_host->get();
  const std::size_t step = sampling_step(in.height(), in.width());
  const std::uint64_t analysis_key = scan_analysis_key(setup);

  HashStream ik;
  // Identifies the input counts by the upstream result, the linear table, the inversion and the
  // push. Tone and gamut are absent, so adjusting them on a slide or print reuses the input
  // histogram and only the output needs counting again.
  ik.u64(upstream).u64(analysis_key).u64(setup.params.inversion ? 1 : 0);
  if (setup.params.inversion) ik.u64(setup.params.inversion->key);
  ik.f32(settings_.slide_exposure_ev);
  const std::uint64_t input_key = ik.finish();
  std::shared_ptr<const Histogram> input_hist = input_analyses_.get(input_key);
  if (!input_hist) {
    const auto table = linear_scan_table(analysis_key, setup);
    if (!table) return;
    // The push goes from stops to a linear factor, so +1 stop counts the input at exp2(1) = 2
    // times its value. Sampling before the table read keeps the work to the pixels that are
    // counted.
    const auto h = scan_input_histogram(strided_sample(in, step), *table, setup.params.inversion.get(),
                                        std::exp2(setup.params.push_ev));
    if (!h) return;
    input_hist = std::make_shared<const Histogram>(*h);
    input_analyses_.put(input_key, input_hist);
  }

  const std::uint64_t output_key = chain_key(upstream);
  std::shared_ptr<const OutputAnalysis> output_analysis = output_analyses_.get(output_key);
  if (!output_analysis) {
    const auto a = scan_output_histogram(strided_sample(out_host->get(), step));
    if (!a) return;
    output_analysis = std::make_shared<const OutputAnalysis>(*a);
    output_analyses_.put(output_key, output_analysis);
  }
  // The two aliasing pointers point at members of the output analysis but share ownership of the
  // whole record, so a reader can keep them after the cache drops its entry.
  ctx.slots.scan_analysis->publish(
      {input_hist, std::shared_ptr<const Histogram>(output_analysis, &output_analysis->luminance),
       std::shared_ptr<const RgbHistogram>(output_analysis, &output_analysis->rgb)});
}

GpuAnswer ScannerStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  // The table pass runs on the device; a negative's inversion and the finish after it,
  // and the direct conversion, run on the CPU.
  const std::optional<ScanRun>& run = run_.get();
  // The same three conditions guard pointwise_op() and host_step(); a change to what the table
  // holds has to reach all of them.
  if (!run || !settings_.lut.enabled || run->setup.params.inversion) return NotHandled{};
  auto table = stage10_table(*run);
  if (!table) return table.error();
  return device_answer(apply_table_on_device(ctx, input, run->table_key, **table,
                                             is_tetrahedral(settings_.lut), device_tables_));
}

void ScannerStage::publish_analysis_on_device(const RunContext& ctx, const ScanSetup& setup,
                                              const StageFrame& input, const StageFrame& output) {
  gpu::GpuContext& gpu = *ctx.control.gpu;
  const std::uint64_t key = scan_analysis_key(setup);
  const auto table = linear_scan_table(key, setup);
  if (!table) return;
  // The host and device copies of the linear table go by the same key, so a table already uploaded
  // for this set-up can be found again.
  const auto lut = device_table(gpu, key, *table, linear_device_tables_);
  const std::size_t step = sampling_step(input.height(), input.width());
  const gpu::HistogramTables tables = scan_histogram_tables();
  // Strides first and reads the table second, so only the sample is converted: a step of 4 leaves
  // about one pixel in 16.
  const auto scanned = gpu::apply_lut3d_gpu(gpu, *gpu::stride_sample_gpu(gpu, *input.device(), step), lut,
                                            gpu::table_read(gpu, true));
  // Slot 0 takes the input's counts and slot 1 the output's. Unlike the host path, neither is
  // looked up in or stored to the histogram caches.
  gpu::HistogramPair pair;
  pair.slots[0].pending =
      gpu::histogram_gpu(gpu, *scanned, tables, false, false, std::exp2(setup.params.push_ev));
  // The factor is 1 because the output already includes any push.
  pair.slots[1].pending =
      gpu::histogram_gpu(gpu, *gpu::stride_sample_gpu(gpu, *output.device(), step), tables, true, true, 1.0f);
  ctx.slots.scan_analysis->publish_pending(std::move(pair));
}

std::optional<gpu::Step> ScannerStage::pointwise_op(const RunContext&, gpu::GpuContext& gpu) const {
  const std::optional<ScanRun>& run = run_.get();
  if (!run || !settings_.lut.enabled || run->setup.params.inversion) return std::nullopt;
  auto table = stage10_table(*run);
  // A failed bake only means that no fused step is offered here.
  if (!table) return std::nullopt;
  // Uses the same key and device cache as run_gpu(), so the two paths share one uploaded table.
  return table_step(gpu, run->table_key, *table, is_tetrahedral(settings_.lut), device_tables_);
}

std::optional<HostStep> ScannerStage::host_step(const RunContext&) const {
  const std::optional<ScanRun>& run = run_.get();
  if (!run || !settings_.lut.enabled || run->setup.params.inversion) return std::nullopt;
  auto table = stage10_table(*run);
  if (!table) return std::nullopt;  // the stage's own path reports the failure
  return HostStep::table_read(std::move(*table), is_tetrahedral(settings_.lut));
}

void add_scanner_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses) {
  using gpu::input_array, gpu::output_array;
  // Only the counting shader of the scan analysis is registered here, not the table read that
  // run_gpu() relies on. The picture is bound as "texel" and the counts as "uint".
  gpu::add_file_family(out, "histogram", "scanner_histogram.comp",
                       {{input_array("src", "texel"), output_array("hist", "uint"), input_array("edges"),
                         input_array("decoded")},
                        {}},
                       half_precision, device_addresses, {gpu::element_fields<gpu::HistogramRecord>()});
}

}  // namespace tintaver::film_simulation

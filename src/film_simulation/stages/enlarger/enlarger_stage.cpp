/*
 * Projects film densities through the enlarger's filtered lamp onto the paper and yields log10
 * paper exposures, on the CPU or on the device. The prepare step comes first: it resolves
 * filtration, preflash and print exposure into one stored run with a table key, which the CPU,
 * device and cache-key paths then read. With the table enabled, densities are looked up in a 3-D
 * table baked at film offset 0, and the CPU adds the offset as a shift in log exposure; otherwise
 * each pixel is projected directly. Print diffusion follows either route, in linear light.
 */
#include "film_simulation/stages/enlarger/enlarger_stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "film_data/neutral_filters.hpp"
#include "film_data/profile.hpp"
#include "film_data/profile_hash.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/device_path.hpp"
#include "film_simulation/diffusion_filter.hpp"
#include "film_simulation/frame_pool.hpp"
#include "film_simulation/scanner.hpp"
#include "film_simulation/spectral_kernels.hpp"
#include "film_simulation/stages/enlarger/enlarger_device.hpp"
#include "film_simulation/stages/grain/granularity.hpp"
#include "gamut/pq.hpp"
#include "gpu/context.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/shaders.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"
#include "util/siphash.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::string_view kTarget = "tintaver::film_simulation::stages::enlarger_stage";

// Filter values stay within 0 to 200 CC, so 190 + 20 becomes 200 and 10 - 20 becomes 0. NaN is
// passed through explicitly because std::clamp orders its arguments by comparison, which NaN
// defeats.
float clamp_cc(float v) {
  return std::isnan(v) ? v : std::clamp(v, 0.0f, 200.0f);
}

std::shared_ptr<const DichroicFilterSet> filter_curves_of(const RunContext& ctx) {
  return ctx.dichroic_filters;
}

// Every sample taken out of logarithms, or back into them.
void to_linear(ImageFrame& f) {
  parallel_rows(f.height(), [&](std::size_t r) {
    for (float& v : f.row(r)) v = std::pow(10.0f, v);
  });
}
void to_log(ImageFrame& f) {
  parallel_rows(f.height(), [&](std::size_t r) {
    // NaN and negative samples count as no light. The 1e-10 floor keeps the logarithm finite, so
    // black comes out at -10.
    for (float& v : f.row(r)) v = std::log10((std::isnan(v) ? 0.0f : std::max(v, 0.0f)) + 1e-10f);
  });
}

}  // namespace

// The margin is three times the width of the widest term that carries weight: widths of 4 and 40
// give 120. Terms of weight 0 are left out because they would enlarge the region without changing
// the picture. Scan routes and an absent diffusion need no neighbours at all.
float EnlargerSettings::roi_margin(const RoiContext& roi) const {
  if (route != NegativeOutput::Print) return 0.0f;
  const auto mixture = diffusion_profile(diffusion, roi.full_resolution, roi.um_per_px);
  if (!mixture) return 0.0f;
  float margin = 0.0f;
  for (const auto& list : mixture->terms)
    for (const MixtureTerm& t : list)
      if (t.weight != 0.0f) margin = std::max(margin, 3.0f * t.width);
  return margin;
}

// Takes the largest factor that top_rung_factor reports for the mixture's lists, and at least 1,
// which is also the answer when nothing is diffused. The maximum is kept in 64 bits and limited
// before narrowing, so a huge factor saturates instead of wrapping to a small grid.
std::uint32_t EnlargerSettings::roi_grid(const RoiContext& roi) const {
  if (route != NegativeOutput::Print) return 1;
  const auto mixture = diffusion_profile(diffusion, roi.full_resolution, roi.um_per_px);
  if (!mixture) return 1;
  std::uint64_t grid = 1;
  for (const auto& list : mixture->terms) grid = std::max(grid, top_rung_factor(list));
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(grid, UINT32_MAX));
}

// The result is ordered yellow, magenta, cyan, as effective_filtration adds to it. Without both
// stock names there is nothing to look up and the filtration is zero. A scene illuminant takes
// precedence over the stored filters only when the film is printed and a balance function has been
// supplied.
Filtration neutral_filtration(const EnlargerSettings& s, const RunContext& ctx) {
  const RunProfiles& p = ctx.profiles;
  if (p.film_stock.empty() || p.paper_stock.empty()) return {0.0f, 0.0f, 0.0f};
  // A scan route or a positive film scans the film directly: the table's filtration.
  if (!p.no_print && ctx.scene_illuminant && ctx.scene_light_balance)
    return ctx.scene_light_balance(s.enlarger_illuminant, *ctx.scene_illuminant);
  return film_data::neutral_filters_for(p.paper_stock, s.enlarger_illuminant, p.film_stock);
}

// The user's offsets are added to the neutral values before clamping, so 60 neutral with an offset
// of -5 gives 55, while 10 with -20 stops at 0.
Filtration effective_filtration(const EnlargerSettings& s, const Filtration& n) {
  return {clamp_cc(s.dichroic_y + n[0]), clamp_cc(s.dichroic_m + n[1]), clamp_cc(s.dichroic_c + n[2])};
}

EnlargerSetup enlarger_setup(const EnlargerSettings& s, const RunContext& ctx, const Filtration& n) {
  EnlargerSetup setup;
  setup.filtration = effective_filtration(s, n);
  // The preflash starts from the same neutral filtration but takes its own yellow and magenta
  // offsets, not those of the main exposure, and its cyan stays neutral. At an exposure of 0 the
  // preflash is left unset.
  if (s.preflash_exposure > 0.0f) {
    setup.preflash = Preflash{
        s.preflash_exposure,
        {clamp_cc(n[0] + s.preflash_dichroic_y), clamp_cc(n[1] + s.preflash_dichroic_m), clamp_cc(n[2])}};
  }
  setup.upsampling_illuminant = ctx.scene_illuminant;
  setup.enlarger_illuminant = s.enlarger_illuminant;
  setup.filter_curves = filter_curves_of(ctx);
  setup.film = ctx.profiles.film;
  setup.paper = ctx.profiles.paper;
  setup.film_offset_ev = ctx.film_offset_ev;
  setup.normalize = s.print_exposure_factor.normalize;
  setup.compensate = s.print_exposure_factor.compensate;
  return setup;
}

// The key names a table's contents, not how the table is read. The film enters by its profile hash
// and the paper by its stock name. The film offset is left out because tables are baked at offset
// 0. Anything new that changes the baked numbers must be hashed here, or a stale table would be
// returned.
std::uint64_t enlarger_table_key(const RunContext& ctx, const EnlargerSettings& s,
                                 const std::array<float, 3>& filtration) {
  HashStream h;
  h.u64(ctx.profiles.film ? profile_hash(*ctx.profiles.film) : 0);
  h.text(ctx.profiles.paper ? ctx.profiles.paper->info.stock : std::string());
  const float f[3] = {filtration[0], filtration[1], filtration[2]};
  h.f32_triple(f);
  // The flag goes in before the text so that an absent illuminant and a present one feed the hash
  // differently.
  h.u64(ctx.scene_illuminant ? 1 : 0);
  if (ctx.scene_illuminant) h.text(*ctx.scene_illuminant);
  EnlargerSettings content = s;
  // Whether the table is enabled and how it is interpolated do not alter its entries, so both are
  // pinned to fixed values. Switching the interpolation therefore reuses the same table.
  content.lut.enabled = true;
  content.lut.interpolation = LutInterpolation::Tetrahedral;
  content.hash_fields(h);
  return h.finish();
}

bool corrects_print_points(const EnlargerSettings& enlarger, const ScannerSettings& scanner) {
  return enlarger.route == NegativeOutput::Print && (scanner.correct_black || scanner.correct_white);
}

// Finds the line that moves the print's own black and white luminances to the scanner's
// references. A point that is not corrected keeps its probed luminance as its target.
Result<PrintPoints> print_points(const EnlargerSetup& setup, const RunProfiles& profiles,
                                 const ScannerSettings& scanner) {
  const film_data::Profile& viewed = profiles.film_is_positive ? *profiles.film : *profiles.paper;
  auto probe = print_reference_luminances(setup, viewed.info.viewing_illuminant);
  if (!probe) return probe.error();
  const auto [yb, yw] = *probe;
  const float black = scanner.correct_black ? decode_srgb_value(scanner.reference_black) : yb;
  const float white = scanner.correct_white ? decode_srgb_value(scanner.reference_white) : yw;
  // With black at 0.01, white at 0.81 and targets of 0 and 1, the gain is 1 / 0.8 = 1.25 and the
  // offset -0.0125; white then gives 1.0125 - 0.0125 = 1. The small term keeps the divisor from
  // being zero when both luminances are equal.
  const float gain = (white - black) / (yw - yb + 1e-10f);
  const float offset = black - yb * gain;
  return PrintPoints{{gain, offset}, print_exposure_correction(*profiles.paper, gain, offset)};
}

namespace {

// NaN samples are left out of both the sum and the count. An empty or wholly unmeasured span gives
// 0, not a division by zero.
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

// Returns the exposure multiplier that keeps mid grey in place after the luminances are mapped by
// a x + b. The three channel curves are averaged into one neutral curve, which is then read
// backwards, from density to log exposure.
float print_exposure_correction(const film_data::Profile& paper, float a, float b) {
  const auto& curves = paper.data.density_curves;
  std::vector<float> neutral(curves.rows);
  for (std::size_t r = 0; r < curves.rows; ++r)
    neutral[r] = mean_finite(std::span<const float>(curves.values.data() + r * curves.cols, curves.cols));
  const float base = mean_finite(paper.data.base_density);
  const float dm = 0.7351822f - base;  // -log10(0.184): the density of mid grey
  // The luminance that the mapping turns into 0.184 is (0.184 - b) / a. With a = 1.25 and b =
  // -0.0125 that is 0.1572, a density of about 0.80 instead of 0.735. The quotient must be
  // positive for the logarithm to exist. With a = 1 and b = 0 both densities agree and the
  // multiplier is 1.
  const float dc = -std::log10((0.184f - b) / a) - base;
  const auto log_e = [&](float d) { return interp_curve(neutral, paper.data.log_exposure, d); };
  return std::pow(10.0f, log_e(dc) - log_e(dm));
}

// Probes the print with a frame of two pixels sent through projection, paper curves and scan. The
// first pixel has the film's least density and the second its greatest, and on a negative these
// print as black and white. The caller unpacks the returned pair in that order.
Result<std::array<float, 2>> print_reference_luminances(const EnlargerSetup& projection,
                                                        const std::string& viewing_illuminant) {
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
  // The probe runs at a print exposure of 1, not at the user's setting, so the correction derived
  // from it does not depend on that setting.
  auto exposure = compute_print_exposure(patches, projection, 1.0f);
  if (!exposure) return exposure.error();
  const ImageFrame print =
      apply_density_curves(*exposure, paper.data.density_curves, paper.data.log_exposure);
  auto xyz = scan_spectral_to_xyz(print, scan_dyes(paper), viewing_illuminant);
  if (!xyz) return xyz.error();
  // Channel 1 of XYZ is Y, the luminance.
  return std::array<float, 2>{xyz->at(0, 0, 1), xyz->at(0, 1, 1)};
}

namespace {

// Whether the enlarger's table stands for the projection on the device: the direct
// projection and the film-offset shift run on the CPU, and so does the print
// diffusion at full quality, whose exact Gaussians the device's rung ladder only
// approaches.
bool enlarger_table_on_device(const EnlargerSettings& s, const RunContext& ctx) {
  if (ctx.profiles.no_print || !ctx.profiles.film || !ctx.profiles.paper || !s.lut.enabled) return false;
  // A shift within the tolerance counts as none. film_offset_shift uses the same limit, so a run
  // accepted here needs no shift on the device.
  if (std::fabs(ctx.film_offset_ev) > kFilmOffsetTolerance) return false;
  return !(ctx.full_evaluation && diffusion_profile(s.diffusion, true, ctx.um_per_px));
}

// Whether the table alone is the stage: a per-pixel step, without print diffusion.
bool enlarger_table_only(const EnlargerSettings& s, const RunContext& ctx) {
  return enlarger_table_on_device(s, ctx) &&
         !diffusion_profile(s.diffusion, ctx.full_evaluation, ctx.um_per_px);
}

}  // namespace

namespace {

// The line that announces a bake of a new table, once for its key.
void announce_bake(std::size_t n, const EnlargerSetup& setup) {
  log::plain(fmt::format("[Stage 8 LUT] Generating {}³ LUT for {}/{} (one-time)...\n", n,
                         setup.film->info.name, setup.paper->info.name));
}

// The host table of a set-up at `print_exposure`, baked at film offset 0, without a word.
Result<std::shared_ptr<const Lut3D>> bake_table(const EnlargerSetup& setup, std::size_t n,
                                                float print_exposure) {
  // The offset is zeroed so that one table serves runs at different film offsets. Whoever reads
  // the table has to add film_offset_shift.
  EnlargerSetup at_zero = setup;
  at_zero.film_offset_ev = 0.0f;
  return shared_table(
      bake_stage5_lut(n, kLargestDensity, [&](const ImageFrame& densities) -> Result<ImageFrame> {
        return compute_print_exposure(densities, at_zero, print_exposure);
      }));
}

}  // namespace

LutCache<Lut3D>& enlarger_host_tables() {
  static auto* tables =
      new LutCache<Lut3D>(1);  // lives to the end: bakes ahead may outlast exit's destructors
  return *tables;
}

// Builds the run that the other methods read, and clears it when there is no print to make, so a
// run from earlier profiles cannot linger. Failures of the scanner probe end here, before a key is
// formed or a bake started.
Status EnlargerStage::prepare(const RunContext& ctx) {
  if (ctx.profiles.no_print || !ctx.profiles.film || !ctx.profiles.paper) {
    run_.set(std::nullopt);
    return success();
  }
  EnlargerSetup setup = enlarger_setup(settings_, ctx, neutral_filtration(settings_, ctx));
  EnlargerSettings printed = settings_;
  const ScannerSettings* scanner = run_settings<ScannerSettings>(ctx);
  if (scanner && corrects_print_points(settings_, *scanner)) {
    auto points = print_points(setup, ctx.profiles, *scanner);
    if (!points) return points.error();
    // The correction multiplies the user's exposure before the key is formed: 1.2 with a factor of
    // 1.05 is keyed and baked as 1.26. The stored settings stay untouched, so repeated calls do
    // not compound it.
    printed.print_exposure *= points->exposure_factor;
  }
  // The key reads the set-up's filtration, so it has to be computed before the set-up is moved
  // into the run.
  const std::uint64_t key = enlarger_table_key(ctx, printed, setup.filtration);
  run_.set(EnlargerRun{std::move(setup), key, printed.print_exposure});
  // A run that reads the host table has it baked beside the stages before this one
  // (one whose device bakes the table reads none);
  const bool device_bakes = ctx.control.gpu && enlarger_table_on_device(settings_, ctx);
  // one that another pipeline bakes now is waited for where it is read.
  if (!settings_.lut.enabled || device_bakes) return success();
  // The local set-up has been moved from by now, so the values are read back from the stored run.
  const EnlargerRun& run = *run_.get();
  const std::size_t n = lut_points(settings_.lut.resolution);
  // The bake captures its own copies of the set-up, size and exposure because it may still be
  // running after this call returns.
  bake_ahead(
      ahead_, tables_, key, [&] { announce_bake(n, run.setup); },
      [setup = run.setup, n, exposure = run.print_exposure] { return bake_table(setup, n, exposure); });
  return success();
}

// The film offset acts through the mid-grey factor, which multiplies the exposure and so becomes
// an addition in log10. If the factor is 2 with the offset and 1 without, the shift is log10(2),
// about 0.301. A missing factor counts as 1.
float film_offset_shift(const EnlargerRun& run, float film_offset_ev) {
  if (std::fabs(film_offset_ev) <= kFilmOffsetTolerance) return 0.0f;
  EnlargerSetup at_zero = run.setup;
  at_zero.film_offset_ev = 0.0f;
  const auto g1 = midgray_factor(run.setup), g0 = midgray_factor(at_zero);
  return std::log10((g1 ? *g1 : 1.0f) / (g0 ? *g0 : 1.0f));
}

// Uses the corrected print exposure in place of the setting. The correction depends on the
// scanner's settings, which this stage's own fields do not show, so without it a changed black or
// white point could leave the key the same.
std::uint64_t EnlargerStage::chain_key(std::uint64_t upstream) const {
  const std::optional<EnlargerRun>* run = run_.last();
  if (is_noop() || !run || !*run) return settings_.chain_key(upstream);
  EnlargerSettings printed = settings_;
  printed.print_exposure = (*run)->print_exposure;
  return printed.chain_key(upstream);
}

// A table baked ahead by prepare is taken first; otherwise the cache supplies or makes one. Both
// ways end in bake_table with the same run, so the entries do not depend on which one answered.
Result<std::shared_ptr<const Lut3D>> EnlargerStage::host_table(const EnlargerRun& run) const {
  if (auto ahead = ahead_.take(run.table_key)) return std::move(*ahead);
  const std::size_t n = lut_points(settings_.lut.resolution);
  return tables_.get_or_make(run.table_key, [&] {
    announce_bake(n, run.setup);
    return bake_table(run.setup, n, run.print_exposure);
  });
}

// Scattered light adds up linearly, so the log exposures are converted before the blur and back
// after it. Without a mixture the frame is returned before either conversion, which would
// otherwise round its values and apply the floor.
ImageFrame EnlargerStage::print_diffusion_cpu(ImageFrame frame, const RunContext& ctx) const {
  const auto mixture = diffusion_profile(settings_.diffusion, ctx.full_evaluation, ctx.um_per_px);
  if (!mixture) return frame;
  to_linear(frame);
  const FramePool pool(ctx, frame.height(), frame.width());
  {
    // The scratch borrows from the frame pool and its lock, so it is declared after the pool and
    // ends before it.
    BlurScratch scratch(pool.pool(), pool.lock(), !ctx.full_evaluation);
    frame = multi_rung_blur(*mixture, frame, scratch);
  }
  to_log(frame);
  return frame;
}

Result<CpuAnswer> EnlargerStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  const std::optional<EnlargerRun>& run = run_.get();
  // No run means that nothing is printed, and the densities pass through as a copy.
  if (!run) return CpuAnswer(copy_frame(input));
  const EnlargerSetup& setup = run->setup;
  ImageFrame exposure;
  if (settings_.lut.enabled) {
    auto table = host_table(*run);
    if (!table) return table.error();
    // The film offset's log shift goes onto each row as the table's read leaves it.
    exposure = ImageFrame(input.height(), input.width(), 3, ImageFrame::Unfilled{});
    Lut3D::apply_into(input, **table, settings_.lut.interpolation == LutInterpolation::Tetrahedral,
                      film_offset_shift(*run, ctx.film_offset_ev), exposure);
  } else {
    // The set-up still holds the film offset here, so this path takes no separate shift; adding
    // one would count the offset twice.
    auto projected = compute_print_exposure(input, setup, run->print_exposure);
    if (!projected) return projected.error();
    exposure = std::move(*projected);
  }
  return CpuAnswer(print_diffusion_cpu(std::move(exposure), ctx));
}

// These conditions are the preconditions of run_cpu_in_place, which dereferences the run unchecked
// and applies no diffusion. Three channels are required because the three exposures overwrite the
// densities they came from.
bool EnlargerStage::runs_in_place(const RunContext& ctx, const ImageFrame& input) const {
  // The direct projection and the print diffusion take their own path.
  return run_.get().has_value() && settings_.lut.enabled && input.channels() == 3 &&
         !diffusion_profile(settings_.diffusion, ctx.full_evaluation, ctx.um_per_px);
}

Status EnlargerStage::run_cpu_in_place(const RunContext& ctx, ImageFrame& frame) {
  const EnlargerRun& run = *run_.get();
  auto table = host_table(run);
  if (!table) return table.error();
  // The frame is both source and destination of the look-up.
  Lut3D::apply_into(frame, **table, settings_.lut.interpolation == LutInterpolation::Tetrahedral,
                    film_offset_shift(run, ctx.film_offset_ev), frame);
  return success();
}

// Takes and returns log10 exposures. The linear frame is kept beside the blurred one because the
// final step mixes the two, and that step also does the conversion back to logarithms. A failed or
// empty blur is handed to the caller as it stands.
Result<std::shared_ptr<gpu::DeviceFrame>> print_diffusion_gpu(gpu::GpuContext& gpu,
                                                              const gpu::DeviceFrame& frame,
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
  // Channel and response are flattened band by band, three values to a band, so entry 3 w + c is
  // column c of band w: the third column of band 10 is entry 32.
  std::vector<float> channel, base, light, response;
};

BakeSpectra bake_spectra(const film_data::Profile& film, const EnlargerBakeInputs& in) {
  BakeSpectra s;
  s.channel = film.data.channel_density.values;
  s.base = film.data.base_density;
  s.light.assign(in.light.begin(), in.light.end());
  for (const auto& band : in.paper) s.response.insert(s.response.end(), band.begin(), band.end());
  const film_data::Array2& cd = film.data.channel_density;
  // The loop below indexes the film's arrays by band and column, so their shape has to be known
  // first.
  if (cd.rows != kSpectralBands || cd.cols != 3 || s.base.size() != kSpectralBands) return s;
  for (std::size_t w = 0; w < kSpectralBands; ++w) {
    const bool unmeasured = std::isnan(cd(w, 0)) || std::isnan(cd(w, 1)) || std::isnan(cd(w, 2)) ||
                            std::isnan(s.base[w]) || std::isnan(s.light[w]);
    if (!unmeasured) continue;
    // Zeroing the light alone would not be enough: a NaN density makes a NaN transmittance, and 0
    // x NaN is still NaN, which would spoil the whole sum.
    s.light[w] = 0.0f;
    s.base[w] = 0.0f;
    for (std::size_t c = 0; c < 3; ++c) s.channel[3 * w + c] = 0.0f;
  }
  return s;
}

}  // namespace

// Looks for the table in the device cache and bakes it on a miss. A failed bake is returned
// without being stored, so a later call tries again.
Result<std::shared_ptr<const gpu::GpuLut>> EnlargerStage::enlarger_table_gpu(const EnlargerRun& run,
                                                                             gpu::GpuContext& gpu) const {
  // A table lives on one device: the context is part of its key.
  HashStream h;
  h.u64(run.table_key).u64(reinterpret_cast<std::uintptr_t>(&gpu));
  const std::uint64_t key = h.finish();
  if (auto hit = device_tables_.get(key)) return hit;
  announce_bake(lut_points(settings_.lut.resolution), run.setup);
  // The table is baked at film offset 0, as the host's is.
  EnlargerSetup at_zero = run.setup;
  at_zero.film_offset_ev = 0.0f;
  auto inputs = enlarger_bake_inputs(at_zero, run.print_exposure);
  if (!inputs) return inputs.error();
  const film_data::Profile& film = *at_zero.film;
  const BakeSpectra spectra = bake_spectra(film, *inputs);
  const std::uint32_t n = lut_points(settings_.lut.resolution);
  log::info(kTarget, "baking Stage 8's {}³ table on the device for {}/{}", n, film.info.name,
            at_zero.paper->info.name);
  // The grid and the input warp of the host's table of the same size.
  const std::vector<float> grid = bake_axis(n, kLargestDensity, false);
  const std::vector<float> pq = gamut::pq_warp(n);
  // The descriptions hold spans, not copies. The grid, the warp, the spectra and the film must all
  // outlive the bake call below.
  TableDescription table;
  table.resolution = n;
  table.pq = pq;
  // The lower bound stays at 0, so densities from 0 to kLargestDensity map to 0 to 1, and half of
  // the largest density maps to 0.5.
  table.inv_range.fill(1.0f / kLargestDensity);
  SpectralData data;
  data.channel_density = {film.data.channel_density.rows, film.data.channel_density.cols, spectra.channel};
  data.base_density = spectra.base;
  data.base_factor = base_density_factor(film);
  data.light = spectra.light;
  data.response = {kSpectralBands, 3, spectra.response};
  data.transmittance = transmittance_table();
  // The mid-grey factor scales the integral only, whereas the print exposure also multiplies the
  // preflash. An integral of 0.5 with a factor of 2, a preflash of 0.02 and an exposure of 1.5
  // gives (1.0 + 0.02) x 1.5 = 1.53.
  data.scale = inputs->midgray_factor;
  auto baked =
      bake_spectral_lut_gpu(gpu, table, grid, grid.size(), data, {inputs->preflash, inputs->print_exposure});
  if (!baked) return baked.error();
  device_tables_.put(key, *baked);
  return *baked;
}

// The table key ignores the interpolation, so the step carries that choice separately.
gpu::Step EnlargerStage::device_step(const EnlargerRun& run, std::shared_ptr<const gpu::GpuLut> table,
                                     gpu::GpuContext& gpu) const {
  gpu::Step step;
  step.kind = gpu::StepKind::Table;
  step.key = run.table_key;
  step.table = std::move(table);
  step.tetrahedral = is_tetrahedral(settings_.lut);
  step.read = gpu::table_read(gpu, step.tetrahedral);
  return step;
}

GpuAnswer EnlargerStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  // The table, baked on the device, and the print diffusion run there; the direct
  // projection, the film-offset shift and the full-quality diffusion run on the CPU.
  if (!enlarger_table_on_device(settings_, ctx)) return NotHandled{};
  gpu::GpuContext& gpu = *ctx.control.gpu;
  // The check above refuses the profile states in which prepare clears the run, so after prepare
  // the dereference holds.
  auto table = enlarger_table_gpu(*run_.get(), gpu);
  if (!table) return table.error();
  auto frame = device_input(ctx, input);
  if (!frame || !*frame) return device_answer(std::move(frame));
  // The table's entries are already log10 exposures, so this frame can leave the stage as it is or
  // go on to the diffusion.
  auto printed =
      gpu::apply_lut3d_gpu(gpu, **frame, *table, gpu::table_read(gpu, is_tetrahedral(settings_.lut)));
  const auto mixture = diffusion_profile(settings_.diffusion, ctx.full_evaluation, ctx.um_per_px);
  if (!mixture) return device_output(std::move(printed));
  return device_answer(print_diffusion_gpu(gpu, *printed, *mixture));
}

// Offers the look-up as a single step only where the table is the whole stage, since diffusion
// needs neighbouring pixels.
std::optional<gpu::Step> EnlargerStage::pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const {
  if (!enlarger_table_only(settings_, ctx)) return std::nullopt;
  const EnlargerRun& run = *run_.get();
  auto table = enlarger_table_gpu(run, gpu);
  if (!table) return std::nullopt;  // the stage's own path reports the failure
  return device_step(run, std::move(*table), gpu);
}

// Declares the two kernels under the names by which the passes request them.
void add_enlarger_kernels(std::vector<gpu::KernelSource>& out, bool, bool device_addresses) {
  using gpu::input_array, gpu::output_array;
  // The arrays of the integral after each kernel's own first ones; 32-bit only.
  const std::vector<gpu::KernelMacro> bands{{"SPECTRAL_BANDS", gpu::print_u32(kSpectralBands)}};
  // Appends the five spectral arrays in the order upload_spectra returns them. The integral thus
  // has 2 + 5 = 7 buffers and the bake 1 + 5 = 6; a change on one side must be made on the other.
  const auto arrays = [](std::vector<gpu::BufferDecl> first) {
    for (const char* name : {"channel", "base", "light", "response", "trans"})
      first.push_back(input_array(name));
    return first;
  };
  out.push_back(gpu::kernel_file("spectral integrate", false, "spectral_integrate.comp",
                                 {arrays({input_array("cmy"), output_array("dst")}), {}}, device_addresses,
                                 gpu::with_element_fields<SpectralIntegrateParams>(bands)));
  // The bake's output is the storage image, so its only buffer before the spectral arrays is the
  // grid.
  out.push_back(gpu::kernel_file("spectral bake", false, "spectral_bake.comp",
                                 {arrays({input_array("grid")}), {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}},
                                 device_addresses, gpu::with_element_fields<SpectralBakeParams>(bands)));
}

}  // namespace tintaver::film_simulation

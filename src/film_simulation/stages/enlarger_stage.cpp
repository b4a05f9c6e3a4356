#include "film_simulation/stages/enlarger_stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <span>
#include <vector>

#include "film_data/neutral_filters.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/frame_pool.hpp"
#include "film_simulation/granularity.hpp"
#include "film_simulation/scanner.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

float clamp_cc(float v) { return std::isnan(v) ? v : std::clamp(v, 0.0f, 200.0f); }

std::shared_ptr<const DichroicFilterSet> filter_curves_of(const RunContext& ctx) { return ctx.dichroic_filters; }

// Every sample taken out of logarithms, or back into them.
void to_linear(ImageFrame& f) {
  parallel_rows(f.height(), [&](std::size_t r) {
    for (float& v : f.row(r)) v = std::pow(10.0f, v);
  });
}
void to_log(ImageFrame& f) {
  parallel_rows(f.height(), [&](std::size_t r) {
    for (float& v : f.row(r)) v = std::log10((std::isnan(v) ? 0.0f : std::max(v, 0.0f)) + 1e-10f);
  });
}

}  // namespace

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

std::uint32_t EnlargerSettings::roi_grid(const RoiContext& roi) const {
  if (route != NegativeOutput::Print) return 1;
  const auto mixture = diffusion_profile(diffusion, roi.full_resolution, roi.um_per_px);
  if (!mixture) return 1;
  std::uint64_t grid = 1;
  for (const auto& list : mixture->terms) grid = std::max(grid, top_rung_factor(list));
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(grid, UINT32_MAX));
}

Filtration neutral_filtration(const EnlargerSettings& s, const RunContext& ctx) {
  const RunProfiles& p = ctx.profiles;
  if (p.film_stock.empty() || p.paper_stock.empty()) return {0.0f, 0.0f, 0.0f};
  // A scan route or a positive film scans the film directly: the table's filtration.
  if (!p.no_print && ctx.scene_illuminant && ctx.scene_light_balance)
    return ctx.scene_light_balance(s.enlarger_illuminant, *ctx.scene_illuminant);
  return film_data::neutral_filters_for(p.paper_stock, s.enlarger_illuminant, p.film_stock);
}

Filtration effective_filtration(const EnlargerSettings& s, const Filtration& n) {
  return {clamp_cc(s.dichroic_y + n[0]), clamp_cc(s.dichroic_m + n[1]), clamp_cc(s.dichroic_c + n[2])};
}

EnlargerSetup enlarger_setup(const EnlargerSettings& s, const RunContext& ctx, const Filtration& n) {
  EnlargerSetup setup;
  setup.filtration = effective_filtration(s, n);
  if (s.preflash_exposure > 0.0f) {
    setup.preflash = Preflash{s.preflash_exposure,
                              {clamp_cc(n[0] + s.preflash_dichroic_y), clamp_cc(n[1] + s.preflash_dichroic_m),
                               clamp_cc(n[2])}};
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

std::uint64_t enlarger_table_key(const RunContext& ctx, const EnlargerSettings& s,
                                 const std::array<float, 3>& filtration) {
  HashStream h;
  h.u64(ctx.profiles.film ? profile_hash(*ctx.profiles.film) : 0);
  h.text(ctx.profiles.paper ? ctx.profiles.paper->info.stock : std::string());
  const float f[3] = {filtration[0], filtration[1], filtration[2]};
  h.f32_triple(f);
  h.u64(ctx.scene_illuminant ? 1 : 0);
  if (ctx.scene_illuminant) h.text(*ctx.scene_illuminant);
  EnlargerSettings content = s;
  content.lut.enabled = true;
  content.lut.interpolation = LutInterpolation::Tetrahedral;
  content.hash_fields(h);
  return h.finish();
}

bool corrects_print_points(const EnlargerSettings& enlarger, const ScannerSettings& scanner) {
  return enlarger.route == NegativeOutput::Print && (scanner.correct_black || scanner.correct_white);
}

Result<PrintPoints> print_points(const EnlargerSetup& setup, const RunProfiles& profiles,
                                 const ScannerSettings& scanner) {
  const film_data::Profile& viewed = profiles.film_is_positive ? *profiles.film : *profiles.paper;
  auto probe = print_reference_luminances(setup, viewed.info.viewing_illuminant);
  if (!probe) return probe.error();
  const auto [yb, yw] = *probe;
  const float black = scanner.correct_black ? decode_srgb_value(scanner.reference_black) : yb;
  const float white = scanner.correct_white ? decode_srgb_value(scanner.reference_white) : yw;
  const float gain = (white - black) / (yw - yb + 1e-10f);
  const float offset = black - yb * gain;
  return PrintPoints{{gain, offset}, print_exposure_correction(*profiles.paper, gain, offset)};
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
  const auto log_e = [&](float d) { return interp_curve(neutral, paper.data.log_exposure, d); };
  return std::pow(10.0f, log_e(dc) - log_e(dm));
}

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
  BufferPool pool(1, 2);
  std::mutex lock;
  auto exposure = compute_print_exposure(patches, projection, pool, lock, 1.0f);
  if (!exposure) return exposure.error();
  const ImageFrame print = apply_density_curves(*exposure, paper.data.density_curves, paper.data.log_exposure);
  auto xyz = scan_spectral_to_xyz(print, scan_dyes(paper), viewing_illuminant, pool, lock);
  if (!xyz) return xyz.error();
  return std::array<float, 2>{xyz->at(0, 0, 1), xyz->at(0, 1, 1)};
}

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
    printed.print_exposure *= points->exposure_factor;
  }
  const std::uint64_t key = enlarger_table_key(ctx, printed, setup.filtration);
  run_.set(EnlargerRun{std::move(setup), key, printed.print_exposure});
  return success();
}

std::uint64_t EnlargerStage::chain_key(std::uint64_t upstream) const {
  const std::optional<EnlargerRun>* run = run_.last();
  if (is_noop() || !run || !*run) return settings_.chain_key(upstream);
  EnlargerSettings printed = settings_;
  printed.print_exposure = (*run)->print_exposure;
  return printed.chain_key(upstream);
}

void EnlargerStage::announce_bake(const EnlargerSetup& setup) const {
  std::fprintf(stderr, "[Stage 8 LUT] Generating %u³ LUT for %s/%s (one-time)...\n",
               lut_points(settings_.lut.resolution), setup.film->info.name.c_str(), setup.paper->info.name.c_str());
}

Result<std::shared_ptr<const Lut3D>> EnlargerStage::host_table(const EnlargerRun& run) const {
  const EnlargerSetup& setup = run.setup;
  if (auto hit = tables_.get(run.table_key)) return hit;
  const std::size_t n = lut_points(settings_.lut.resolution);
  announce_bake(setup);
  EnlargerSetup at_zero = setup;
  at_zero.film_offset_ev = 0.0f;
  const float print_exposure = run.print_exposure;
  auto table = bake_stage5_lut(n, kLargestDensity, [&](const ImageFrame& densities) -> Result<ImageFrame> {
    BufferPool pool(densities.height(), densities.width());
    std::mutex lock;
    return compute_print_exposure(densities, at_zero, pool, lock, print_exposure);
  });
  if (!table) return table.error();
  auto shared = std::make_shared<const Lut3D>(std::move(*table));
  tables_.put(run.table_key, shared);
  return shared;
}

ImageFrame EnlargerStage::print_diffusion_cpu(ImageFrame frame, const RunContext& ctx) const {
  const auto mixture = diffusion_profile(settings_.diffusion, ctx.full_evaluation, ctx.um_per_px);
  if (!mixture) return frame;
  to_linear(frame);
  const FramePool pool(ctx, frame.height(), frame.width());
  {
    BlurScratch scratch(pool.pool(), pool.lock(), !ctx.full_evaluation);
    frame = multi_rung_blur(*mixture, frame, scratch);
  }
  to_log(frame);
  return frame;
}

Result<CpuAnswer> EnlargerStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  const std::optional<EnlargerRun>& run = run_.get();
  if (!run) return CpuAnswer(copy_frame(input));
  const EnlargerSetup& setup = run->setup;
  ImageFrame exposure;
  if (settings_.lut.enabled) {
    auto table = host_table(*run);
    if (!table) return table.error();
    exposure = Lut3D::apply_to_image(input, **table, settings_.lut.interpolation == LutInterpolation::Tetrahedral);
    if (std::fabs(ctx.film_offset_ev) > kFilmOffsetTolerance) {
      EnlargerSetup at_zero = setup;
      at_zero.film_offset_ev = 0.0f;
      const auto g1 = midgray_factor(setup), g0 = midgray_factor(at_zero);
      const float shift = std::log10((g1 ? *g1 : 1.0f) / (g0 ? *g0 : 1.0f));
      for (float& v : exposure.samples()) v += shift;
    }
  } else {
    const FramePool pool(ctx, input.height(), input.width());
    auto projected = compute_print_exposure(input, setup, pool.pool(), pool.lock(), run->print_exposure);
    if (!projected) return projected.error();
    exposure = std::move(*projected);
  }
  return CpuAnswer(print_diffusion_cpu(std::move(exposure), ctx));
}


}  // namespace tintaver::film_simulation

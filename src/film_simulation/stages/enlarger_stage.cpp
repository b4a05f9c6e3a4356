/*
 * Turns film densities into the log exposures of the paper on the host, either through a table
 * baked once per key or by projecting each pixel, and then spreads the light by the print
 * diffusion. prepare() must run first: it stores the set-up and table key that run_cpu() reads, or
 * nothing when the run does not print. The table is baked at film offset 0, so run_cpu() adds the
 * offset afterwards, while the per-pixel path carries it in the set-up. The settings' ROI methods
 * derive their margin and grid from the same diffusion mixture that the blur uses.
 */
#include "film_simulation/stages/enlarger_stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "film_data/profile_hash.hpp"
#include "film_simulation/frame_pool.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

// Limits a filter value to 0..200, so 230 gives 200 and -5 gives 0; NaN passes through instead of
// becoming a limit.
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
    // NaN and negative light count as 0, and the 1e-10 added keeps the logarithm finite: black
    // comes out as -10.
    for (float& v : f.row(r)) v = std::log10((std::isnan(v) ? 0.0f : std::max(v, 0.0f)) + 1e-10f);
  });
}

}  // namespace

float EnlargerSettings::roi_margin(const RoiContext& roi) const {
  if (route != NegativeOutput::Print) return 0.0f;
  const auto mixture = diffusion_profile(diffusion, roi.full_resolution, roi.um_per_px);
  if (!mixture) return 0.0f;
  float margin = 0.0f;
  // Three widths of the widest term that carries weight: widths 4 and 20 give 60, or 12 if the
  // wider one has weight 0.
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
  // Saturates before narrowing, since a plain cast would wrap a large factor to a small grid.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(grid, UINT32_MAX));
}

std::array<float, 3> effective_filtration(const EnlargerSettings& s, const RunContext& ctx) {
  const float* n = ctx.neutral_filtration;
  return {clamp_cc(s.dichroic_y + n[0]), clamp_cc(s.dichroic_m + n[1]), clamp_cc(s.dichroic_c + n[2])};
}

EnlargerSetup enlarger_setup(const EnlargerSettings& s, const RunContext& ctx) {
  EnlargerSetup setup;
  setup.filtration = effective_filtration(s, ctx);
  // The preflash filtration starts from the neutral values, not from the main filtration, so the
  // main dichroic settings leave it alone. Its cyan is the neutral one, with no setting added.
  if (s.preflash_exposure > 0.0f) {
    const float* n = ctx.neutral_filtration;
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
  // The flag keeps a run without a scene illuminant apart from one that names it.
  h.u64(ctx.scene_illuminant ? 1 : 0);
  if (ctx.scene_illuminant) h.text(*ctx.scene_illuminant);
  // How the table is read does not alter its content, so both fields are pinned in a copy:
  // changing the interpolation keeps the key. The film offset is left out too, as host_table()
  // bakes without it.
  EnlargerSettings content = s;
  content.lut.enabled = true;
  content.lut.interpolation = LutInterpolation::Tetrahedral;
  content.hash_fields(h);
  return h.finish();
}

void EnlargerStage::prepare(const RunContext& ctx) {
  if (ctx.profiles.no_print || !ctx.profiles.film || !ctx.profiles.paper) {
    run_.set(std::nullopt);
    return;
  }
  EnlargerSetup setup = enlarger_setup(settings_, ctx);
  // Taken before the set-up is moved into the run, because the key needs its filtration.
  const std::uint64_t key = enlarger_table_key(ctx, settings_, setup.filtration);
  run_.set(EnlargerRun{std::move(setup), key});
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
  // The key does not tell film offsets apart, so a table baked at another offset would be served
  // to the wrong runs.
  EnlargerSetup at_zero = setup;
  at_zero.film_offset_ev = 0.0f;
  const float print_exposure = settings_.print_exposure;
  auto table = bake_stage5_lut(n, kLargestDensity, [&](const ImageFrame& densities) -> Result<ImageFrame> {
    BufferPool pool(densities.height(), densities.width());
    std::mutex lock;
    return compute_print_exposure(densities, at_zero, pool, lock, print_exposure);
  });
  // A failed bake is not stored, so the next call tries again.
  if (!table) return table.error();
  auto shared = std::make_shared<const Lut3D>(std::move(*table));
  tables_.put(run.table_key, shared);
  return shared;
}

ImageFrame EnlargerStage::print_diffusion_cpu(ImageFrame frame, const RunContext& ctx) const {
  const auto mixture = diffusion_profile(settings_.diffusion, ctx.full_evaluation, ctx.um_per_px);
  if (!mixture) return frame;
  // Light adds up linearly, not in logarithms: an even mix of 0 and -2 is log10(0.505), about
  // -0.3, where averaging the logarithms would give -1.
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
    // Adding in logarithms scales the exposure: a mid-grey factor twice that at offset 0 adds
    // about 0.301 to every sample. This comes before the diffusion, which works on the final
    // exposures.
    if (std::fabs(ctx.film_offset_ev) > kFilmOffsetTolerance) {
      EnlargerSetup at_zero = setup;
      at_zero.film_offset_ev = 0.0f;
      const auto g1 = midgray_factor(setup), g0 = midgray_factor(at_zero);
      const float shift = std::log10((g1 ? *g1 : 1.0f) / (g0 ? *g0 : 1.0f));
      for (float& v : exposure.samples()) v += shift;
    }
  } else {
    const FramePool pool(ctx, input.height(), input.width());
    auto projected = compute_print_exposure(input, setup, pool.pool(), pool.lock(), settings_.print_exposure);
    if (!projected) return projected.error();
    exposure = std::move(*projected);
  }
  return CpuAnswer(print_diffusion_cpu(std::move(exposure), ctx));
}


}  // namespace tintaver::film_simulation

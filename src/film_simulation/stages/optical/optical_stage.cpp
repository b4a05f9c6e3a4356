/*
 * Runs the optical effects as a chain in which each effect works on the result of the one before,
 * and reports the margin and grid that a region needs for the blurs. prepare derives the diffusion
 * mixture and the film's halation channels and stores them in run_; both paths read them from
 * there, so it has to run first. Blurs are described by lists of weighted terms, with widths given
 * in microns converted to pixels through the microns per pixel of the run.
 */
#include "film_simulation/stages/optical/optical_stage.hpp"

#include <algorithm>
#include <cmath>

#include "film_data/profile.hpp"
#include "film_simulation/device_path.hpp"
#include "film_simulation/diffusion_filter.hpp"
#include "film_simulation/frame_pool.hpp"
#include "film_simulation/stages/optical/optical.hpp"
#include "gpu/context.hpp"
#include "util/log.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::string_view kTarget = "tintaver::film_simulation::stages::optical_stage";
// Keeps a bounce's width above zero even when the spatial scale is 0.
constexpr float kWidthFloor = 1e-6f;

std::uint32_t bounded_bounces(const HalationSettings& h) {
  return std::min(h.halation_n_bounces, kMaxHalationBounces);
}

// Three times the widest term that carries weight: how far a blur reaches.
float reach(const std::vector<MixtureTerm>& terms) {
  float widest = 0.0f;
  // A term without weight adds nothing to the picture and must not widen the margin: widths 2 and
  // 10 with weights 0.7 and 0 reach 6 pixels, not 30.
  for (const MixtureTerm& t : terms)
    if (t.weight != 0.0f) widest = std::max(widest, t.width);
  return 3.0f * widest;
}

// The settings' halation with the bounce count bounded and, when its weights cannot
// be normalised, no glow at all (the scatter still runs).
HalationSettings usable_halation(const HalationSettings& h) {
  HalationSettings out = h;
  out.halation_n_bounces = bounded_bounces(h);
  // A count of zero already means no glow, so the weights are not asked for and no warning is
  // logged.
  if (out.halation_n_bounces > 0 && !bounce_weights(h)) {
    log::warn(
        kTarget,
        "halation_bounce_decay={} gives {} bounce weights that sum to no usable total; no halation glow",
        h.halation_bounce_decay, out.halation_n_bounces);
    out.halation_n_bounces = 0;
  }
  return out;
}

// The blurs of the settings, as the margin and the grid measure them.
std::vector<std::vector<MixtureTerm>> blur_lists(const OpticalSettings& s, const RoiContext& roi) {
  const bool full = !s.enable_fast_optical;
  std::vector<std::vector<MixtureTerm>> lists;
  if (const auto d = diffusion_profile(s.diffusion, full, roi.um_per_px))
    for (const auto& l : d->terms) lists.push_back(l);
  if (s.enable_halation) {
    if (const auto k = scatter_kernels(s.halation, full, roi.um_per_px))
      for (const auto& l : *k) lists.push_back(l);
    // The glow's strengths and widths come from the film's profile, so without a film only the
    // scatter is listed.
    if (roi.film)
      if (const auto t = halation_bounce_table(s.halation, halation_channels(*roi.film), roi.um_per_px))
        lists.push_back(t->terms);
  }
  return lists;
}

}  // namespace

HalationChannels halation_channels(const film_data::Profile& film) {
  HalationChannels c;
  static constexpr float kStrength[3][3] = {
      {0.015f, 0.005f, 0.0f}, {0.08f, 0.02f, 0.0f}, {0.3f, 0.1f, 0.015f}};
  // The row is picked by the enumerator's numeric value, so the order of the rows has to follow
  // the order of the enumerators. In each row the strength falls from the first channel to the
  // last.
  const auto& s = kStrength[static_cast<std::size_t>(film.info.antihalation)];
  // The distance is in microns and the same for all three channels, which halation_bounce_table
  // requires.
  const float distance = film.info.use == film_data::ProfileUse::Cine ? 50.0f : 65.0f;
  for (int k = 0; k < 3; ++k) {
    c.strength[k] = s[k];
    c.width_um[k] = distance;
  }
  return c;
}

std::optional<std::array<std::vector<MixtureTerm>, 3>> scatter_kernels(const HalationSettings& h, bool full,
                                                                       float um_per_pixel) {
  if (!(h.scatter_amount > 0.0f)) return std::nullopt;
  // Converts microns to pixels in one factor: with a scale of 1 and 2.5 microns per pixel, a core
  // of 5 microns becomes 2 pixels wide.
  const float s = h.scatter_spatial_scale / um_per_pixel;
  std::array<std::vector<MixtureTerm>, 3> out;
  for (std::size_t c = 0; c < 3; ++c) {
    const float core = s * h.scatter_core_um[c], tail = s * h.scatter_tail_um[c];
    // A single channel with neither core nor tail ends the scatter for all three, so a caller gets
    // three lists or none.
    if (core <= 0.0f && tail <= 0.0f) return std::nullopt;
    out[c] = core_and_tail(core, tail, h.scatter_tail_weight[c],
                           full ? TailShape::ThreeTerm : TailShape::TwoTerm, TailFloor::BeforeShape);
  }
  return out;
}

std::optional<HalationBounceTable> halation_bounce_table(const HalationSettings& h,
                                                         const HalationChannels& channels,
                                                         float um_per_pixel) {
  const float d = channels.width_um[0];
  // The table has one list of terms for all channels, so it can describe the glow only when their
  // widths are equal.
  if (bounded_bounces(h) == 0 || channels.width_um[1] != d || channels.width_um[2] != d) return std::nullopt;
  const auto weights = bounce_weights(h);
  if (!weights) return std::nullopt;
  HalationBounceTable table;
  const float base = d * h.halation_spatial_scale / um_per_pixel;
  // Widths grow with the square root of the bounce number: a base of 4 pixels gives 4, about 5.66,
  // about 6.93 and then 8.
  for (std::size_t i = 0; i < weights->size(); ++i)
    table.terms.push_back(
        {(*weights)[i], std::max(base * std::sqrt(static_cast<float>(i + 1)), kWidthFloor)});
  for (std::size_t c = 0; c < 3; ++c) {
    const float g = h.halation_amount * channels.strength[c];
    // A channel without strength keeps these values and passes through unchanged.
    table.keep[c] = 1.0f;
    table.gain[c] = 0.0f;
    if (g > 0.0f) {
      // Renormalised, keep and gain sum to 1 and a flat area holds its level: g = 0.25 gives 0.8
      // and 0.2. Otherwise the glow is added on top, here 1 and 0.25, and the area gets brighter.
      table.keep[c] = h.halation_renormalize ? 1.0f / (1.0f + g) : 1.0f;
      table.gain[c] = h.halation_renormalize ? g / (1.0f + g) : g;
    }
  }
  return table;
}

bool OpticalSettings::boost_active() const {
  return boost_curve(halation.boost_ev, halation.boost_range, halation.protect_ev, halation.boost_ceiling_ev)
      .has_value();
}

bool OpticalSettings::is_noop() const {
  return halation.boost_ev == 0.0f && !diffusion.is_active() && !lens_blur_active() && !enable_halation;
}

float OpticalSettings::roi_margin(const RoiContext& roi) const {
  if (is_noop()) return 0.0f;
  const bool full = !enable_fast_optical;
  // The reaches are summed because the blurs run one after another, each reading pixels the one
  // before has already spread: reaches of 6 and 9 pixels need a margin of 15. Within one blur the
  // channels run side by side, so only the widest of the three counts.
  float total = 0.0f;
  if (const auto d = diffusion_profile(diffusion, full, roi.um_per_px))
    total += std::max({reach(d->terms[0]), reach(d->terms[1]), reach(d->terms[2])});
  if (lens_blur_active()) total += 3.0f * lens_blur_um / roi.um_per_px;
  if (enable_halation) {
    if (const auto k = scatter_kernels(halation, full, roi.um_per_px))
      total += std::max({reach((*k)[0]), reach((*k)[1]), reach((*k)[2])});
    if (roi.film)
      if (const auto t = halation_bounce_table(halation, halation_channels(*roi.film), roi.um_per_px))
        total += reach(t->terms);
  }
  return total;
}

std::uint32_t OpticalSettings::roi_grid(const RoiContext& roi) const {
  if (is_noop()) return 1;
  // Stays 1 when no blur is listed; otherwise the list with the largest factor decides.
  std::uint64_t grid = 1;
  for (const auto& list : blur_lists(*this, roi)) grid = std::max(grid, top_rung_factor(list));
  // The limit is applied in 64 bits before narrowing, so a huge factor ends at the largest 32-bit
  // value instead of wrapping to a small one.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(grid, UINT32_MAX));
}

namespace {

// The highlight boost as a per-pixel step; none when the boost leaves every value.
std::optional<gpu::Step> boost_step(const HalationSettings& h) {
  const auto curve = boost_curve(h.boost_ev, h.boost_range, h.protect_ev, h.boost_ceiling_ev);
  if (!curve) return std::nullopt;
  gpu::Step step;
  step.kind = gpu::StepKind::Boost;
  step.values = {curve->protect_level, curve->rate, curve->ceiling_exponent, curve->lift_gain};
  return step;
}

// keep x frame + add x (each channel blurred by its terms), on the device; a null
// frame when a blur is wider than a pass takes.
Result<std::shared_ptr<gpu::DeviceFrame>> blend_on_device(
    gpu::GpuContext& gpu, const gpu::DeviceFrame& frame, const std::array<std::vector<MixtureTerm>, 3>& terms,
    std::array<float, 3> keep, std::array<float, 3> add) {
  // Without terms in any channel there is nothing to blur, and the blend comes down to one pass
  // that scales by keep.
  if (terms[0].empty() && terms[1].empty() && terms[2].empty())
    return gpu::channel_scale_gpu(gpu, frame, keep, std::nullopt);
  auto blurred = blur_channels_on_device(gpu, frame, terms);
  // Errors and null frames go up unchanged; run_gpu tells them apart and turns a null frame into
  // NotHandled.
  if (!blurred || !*blurred) return blurred;
  return gpu::combine_frames_gpu(gpu, frame, **blurred, keep, add);
}

}  // namespace

std::optional<gpu::Step> OpticalStage::pointwise_op(const RunContext&, gpu::GpuContext&) const {
  const OpticalSettings& s = settings_;
  // A blur reads neighbouring pixels and cannot be expressed as a step on single pixels, so the
  // stage offers one only when the boost is all it could do.
  if (s.diffusion.is_active() || s.lens_blur_active() || s.enable_halation) return std::nullopt;
  return boost_step(s.halation);
}

Status OpticalStage::prepare(const RunContext& ctx) {
  const OpticalSettings& s = settings_;
  OpticalRun run;
  run.diffusion = diffusion_profile(s.diffusion, !s.enable_fast_optical, ctx.um_per_px);
  // Without a film profile the channels keep their default values.
  if (ctx.profiles.film) run.channels = halation_channels(*ctx.profiles.film);
  run_.set(std::move(run));
  return success();
}

GpuAnswer OpticalStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  // The CPU path's order: the boost, the diffusion filter, the lens blur, then
  // scatter and halation.
  const OpticalSettings& s = settings_;
  const bool full = !s.enable_fast_optical;
  auto frame = device_input(ctx, input);
  if (!frame || !*frame) return device_answer(std::move(frame));
  gpu::GpuContext& gpu = *ctx.control.gpu;
  std::shared_ptr<gpu::DeviceFrame> out = std::move(*frame);
  // Sorts the outcome of a pass. An error ends the run with that error, and a null frame declines
  // the whole stage, dropping the passes already done; in both cases the caller returns the answer
  // at once. Otherwise out moves on to the new frame and the empty optional lets the chain
  // continue.
  const auto next = [&out](Result<std::shared_ptr<gpu::DeviceFrame>> made) -> std::optional<GpuAnswer> {
    if (!made) return GpuAnswer(made.error());
    if (!*made) return GpuAnswer(NotHandled{});
    out = std::move(*made);
    return std::nullopt;
  };
  if (const auto step = boost_step(s.halation)) out = gpu::highlight_boost_gpu(gpu, *out, step->values);
  const OpticalRun& run = run_.get();
  if (const auto& mixture = run.diffusion) {
    // The mixture is a cross-fade: a mix of 0.3 keeps 0.7 of the frame and adds 0.3 of its blurred
    // copy.
    const float a = mixture->mix;
    if (auto halt =
            next(blend_on_device(gpu, *out, mixture->terms, {1.0f - a, 1.0f - a, 1.0f - a}, {a, a, a})))
      return *halt;
  }
  if (s.lens_blur_active()) {
    const float sigma = s.lens_blur_um / ctx.um_per_px;
    if (sigma > 0.0f)
      if (auto halt = next(gpu::lens_blur_gpu(gpu, *out, sigma))) return *halt;
  }
  if (s.enable_halation) {
    // The order of the passes matters, since each one blurs and blends the frame left by the one
    // before.
    for (const ChannelBlend& pass :
         halation_passes(usable_halation(s.halation), run.channels, full, ctx.um_per_px)) {
      // An inactive channel stays at keep 1 and add 0, which leaves it as it was while the others
      // are blended.
      std::array<float, 3> keep{1.0f, 1.0f, 1.0f}, add{};
      for (std::size_t k = 0; k < 3; ++k) {
        if (!pass.active[k]) continue;
        // A mix pass cross-fades, so an amount of 0.25 gives 0.75 and 0.25. Other passes add the
        // blur and scale the sum: a scale of 0.8 with an amount of 0.25 gives keep 0.8 and add
        // 0.2.
        keep[k] = pass.mix ? 1.0f - pass.amount[k] : pass.scale[k];
        add[k] = pass.mix ? pass.amount[k] : pass.scale[k] * pass.amount[k];
      }
      if (auto halt = next(blend_on_device(gpu, *out, pass.terms, keep, add))) return *halt;
    }
  }
  return device_output(std::move(out));
}

Result<CpuAnswer> OpticalStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  const OpticalSettings& s = settings_;
  const bool full = !s.enable_fast_optical;
  // The boost writes in place and the input is const, so the chain starts from a copy.
  ImageFrame frame = copy_frame(input);
  apply_highlight_boost(frame, s.halation.boost_ev, s.halation.boost_range, s.halation.protect_ev,
                        s.halation.boost_ceiling_ev);
  const bool blurs = s.diffusion.is_active() || s.lens_blur_active() || s.enable_halation;
  // A run with the boost alone leaves before the prepared values are read and the frame pool is
  // set up, as it needs neither.
  if (!blurs) return CpuAnswer(std::move(frame));

  const OpticalRun& run = run_.get();
  const FramePool pool(ctx, frame.height(), frame.width());
  if (const auto& mixture = run.diffusion) {
    BlurScratch scratch(pool.pool(), pool.lock(), s.enable_fast_optical);
    frame = multi_rung_blur(*mixture, frame, scratch);
  }
  if (s.lens_blur_active()) frame = lens_blur(frame, pool.pool(), pool.lock(), s.lens_blur_um, ctx.um_per_px);
  if (s.enable_halation) {
    BlurScratch scratch(pool.pool(), pool.lock(), s.enable_fast_optical);
    // Takes the halation through usable_halation as the device path does, so both drop the glow
    // for the same settings.
    frame =
        halation_and_scatter(frame, usable_halation(s.halation), run.channels, full, scratch, ctx.um_per_px);
  }
  return CpuAnswer(std::move(frame));
}

}  // namespace tintaver::film_simulation

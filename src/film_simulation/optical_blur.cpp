/*
 * Turns optical widths into lists of weighted Gaussian terms and runs them over a frame one
 * channel at a time. Settings become terms, the terms' blur is summed into a plane, and that plane
 * is mixed with or added to the channel it came from. One sum plane serves the three channels in
 * turn, so a channel must be folded back before the next is blurred. The functions that return a
 * frame leave their input untouched, while spread_dir_inhibitor overwrites the planes it is given.
 * The lens blur stands apart: one Gaussian, through two planes borrowed from a shared pool.
 */
#include "film_simulation/optical_blur.hpp"

#include <cmath>
#include <optional>

#include "util/log.hpp"
#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::string_view kTarget = "tintaver::film_simulation::optical_blur";
constexpr float kWidthFloor = 1e-6f;
constexpr float kLensTruncate = 4.0f;
// Halation glows fade by their decay per bounce; more bounces than this add nothing
// visible and would only cost time.

struct ShapeTerm {
  float weight, width;
};
constexpr ShapeTerm kTwoTerm[] = {{0.6235f, 0.9401f}, {0.3765f, 2.5177f}};
constexpr ShapeTerm kThreeTerm[] = {{0.1633f, 0.5360f}, {0.6496f, 1.5236f}, {0.1870f, 2.7684f}};

std::span<const ShapeTerm> shape_terms(TailShape shape) {
  if (shape == TailShape::TwoTerm) return kTwoTerm;
  return kThreeTerm;
}

// Each set bit of e multiplies in the matching square: for e = 5 (binary 101) the result takes
// base, skips base^2 and takes base^4. An exponent of 0 gives 1 even for a base of 0, so the first
// bounce always has the raw weight 1.
float power_by_squaring(float base, std::uint32_t e) {
  float result = 1.0f;
  while (e > 0) {
    if (e & 1u) result *= base;
    base *= base;
    e >>= 1;
  }
  return result;
}

void require_three_channels(const ImageFrame& f, std::string_view what) {
  if (f.channels() != 3) stop("{} blurs frames of three channels, not {}", what, f.channels());
}

// Where a channel's blur is summed: scratch plane c when it has the frame's shape (the
// blur reads the channel where it is), else a plane of its own in `own`.
PlaneView blur_sum(const ImageFrame& frame, BlurScratch& scratch, Plane& own) {
  if (scratch.rows() == frame.height() && scratch.cols() == frame.width()) return scratch.c();
  // The returned view points into `own`, so the caller must keep that plane alive for as long as
  // it uses the view.
  own = Plane(frame.height(), frame.width());
  return own.view();
}

// acc <- the terms' blur of one channel of `frame`.
void blur_channel(const ImageFrame& frame, std::size_t k, const std::vector<MixtureTerm>& terms,
                  BlurScratch& scratch, const PlaneView& acc) {
  // The plane still holds the previous channel's blur, which would otherwise leak into this sum.
  fill_rows(acc, 0.0f);
  blur_mixture(channel_view(frame, k), scratch, terms, acc);
}

std::vector<MixtureTerm> bounce_terms(const HalationSettings& s, float base) {
  std::vector<MixtureTerm> terms;
  const auto weights = bounce_weights(s);
  if (!weights) return terms;
  // Variances add when a Gaussian spread is repeated, so bounce j + 1 is sqrt(j + 1) times as wide
  // as the first: a base of 10 px gives 10, 14.1 and 17.3 px. A decay of 0 leaves only the first
  // term.
  for (std::size_t j = 0; j < weights->size(); ++j)
    if ((*weights)[j] != 0.0f)
      terms.push_back({(*weights)[j], std::max(std::sqrt(static_cast<float>(j + 1)) * base, kWidthFloor)});
  return terms;
}

}  // namespace

std::optional<std::vector<float>> bounce_weights(const HalationSettings& h) {
  const std::uint32_t n = std::min(h.halation_n_bounces, kMaxHalationBounces);
  std::vector<float> u(n);
  float sum = 0.0f;
  for (std::uint32_t j = 0; j < n; ++j) {
    u[j] = power_by_squaring(h.halation_bounce_decay, j);
    sum += u[j];
  }
  // No bounces give a sum of 0, and so does a decay of -1 over two bounces (1 - 1); a decay of 100
  // overflows float within 64 bounces. Otherwise a decay of 0.5 over three bounces gives 1, 0.5,
  // 0.25, divided by 1.75 to 0.571, 0.286, 0.143.
  if (sum == 0.0f || !std::isfinite(sum)) return std::nullopt;
  for (float& w : u) w /= sum;
  return u;
}

std::vector<MixtureTerm> core_and_tail(float core_px, float tail_px, float tail_weight, TailShape shape,
                                       TailFloor floor) {
  std::vector<MixtureTerm> terms;
  const float core_weight = 1.0f - tail_weight;
  if (core_weight != 0.0f) terms.push_back({core_weight, std::max(core_px, kWidthFloor)});
  for (const ShapeTerm& t : shape_terms(shape)) {
    const float w = tail_weight * t.weight;
    if (w == 0.0f) continue;
    // With a tail of 0 px and the two-term shape, BeforeShape gives widths of 0.94e-6 and 2.52e-6,
    // while AfterShape gives 1e-6 for both.
    const float width = floor == TailFloor::BeforeShape ? t.width * std::max(tail_px, kWidthFloor)
                                                        : std::max(t.width * tail_px, kWidthFloor);
    terms.push_back({w, width});
  }
  return terms;
}

PlaneView channel_view(ImageFrame& frame, std::size_t channel) {
  // Samples of one channel lie c floats apart and rows width x c apart: in a three-channel frame
  // 100 pixels wide, green starts at float 1, steps by 3 and has a row stride of 300. The view
  // owns nothing.
  const std::size_t c = frame.channels();
  return {frame.data() + channel, frame.height(), frame.width(), frame.width() * c, c};
}

PlaneView channel_view(const ImageFrame& frame, std::size_t channel) {
  return channel_view(const_cast<ImageFrame&>(frame), channel);
}

ImageFrame multi_rung_blur(const BlurMixture& mixture, const ImageFrame& frame, BlurScratch& scratch) {
  require_three_channels(frame, "a mixture blur");
  ImageFrame out = copy_frame(frame);
  Plane own;
  const PlaneView acc = blur_sum(frame, scratch, own);
  for (std::size_t k = 0; k < 3; ++k) {
    blur_channel(frame, k, mixture.terms[k], scratch, acc);
    mix_rows(channel_view(out, k), acc, mixture.mix);
  }
  return out;
}

std::vector<ChannelBlend> halation_passes(const HalationSettings& s, const HalationChannels& channels,
                                          bool three_term_tail, float um_per_pixel) {
  std::vector<ChannelBlend> passes;
  const TailShape shape = three_term_tail ? TailShape::ThreeTerm : TailShape::TwoTerm;
  // Moves the pass away, so it must be the last use of it.
  const auto keep = [&passes](ChannelBlend& pass) {
    if (pass.active[0] || pass.active[1] || pass.active[2]) passes.push_back(std::move(pass));
  };
  if (s.scatter_amount > 0.0f) {
    ChannelBlend scatter;
    const float scale = s.scatter_spatial_scale / um_per_pixel;
    for (std::size_t k = 0; k < 3; ++k) {
      const float core = s.scatter_core_um[k] * scale, tail = s.scatter_tail_um[k] * scale;
      // A channel sits out only when both widths are zero or less; if just one is, core_and_tail
      // floors it and its weight still counts.
      if (core <= 0.0f && tail <= 0.0f) continue;
      scatter.active[k] = true;
      scatter.terms[k] = core_and_tail(core, tail, s.scatter_tail_weight[k], shape, TailFloor::BeforeShape);
      scatter.amount[k] = s.scatter_amount;
    }
    keep(scatter);
  }
  if (s.halation_n_bounces > 0) {
    ChannelBlend halation;
    halation.mix = false;
    const float scale = s.halation_spatial_scale / um_per_pixel;
    for (std::size_t k = 0; k < 3; ++k) {
      const float strength = s.halation_amount * channels.strength[k];
      if (strength <= 0.0f) continue;
      halation.active[k] = true;
      halation.terms[k] = bounce_terms(s, channels.width_um[k] * scale);
      halation.amount[k] = strength;
      // Keeps an evenly lit area at its level, as the bounce weights sum to 1: with a strength of
      // 0.25, a value of 1 becomes 1.25 and is scaled by 0.8 back to 1.
      halation.scale[k] = s.halation_renormalize ? 1.0f / (strength + 1.0f) : 1.0f;
    }
    keep(halation);
  }
  return passes;
}

ImageFrame halation_and_scatter(const ImageFrame& frame, const HalationSettings& s,
                                const HalationChannels& channels, bool three_term_tail, BlurScratch& scratch,
                                float um_per_pixel) {
  require_three_channels(frame, "halation and scatter");
  ImageFrame out = copy_frame(frame);
  Plane own;
  const PlaneView acc = blur_sum(frame, scratch, own);
  for (const ChannelBlend& pass : halation_passes(s, channels, three_term_tail, um_per_pixel))
    for (std::size_t k = 0; k < 3; ++k) {
      if (!pass.active[k]) continue;
      // Reads `out`, not `frame`, so halation spreads light that has already been scattered. The
      // blur is complete in `acc` before the channel is overwritten.
      blur_channel(out, k, pass.terms[k], scratch, acc);
      if (pass.mix)
        mix_rows(channel_view(out, k), acc, pass.amount[k]);
      else
        add_then_scale_rows(channel_view(out, k), acc, pass.amount[k], pass.scale[k]);
    }
  return out;
}

ImageFrame lens_blur(const ImageFrame& frame, BufferPool& pool, std::mutex& pool_lock, float lens_blur_um,
                     float um_per_pixel) {
  const float sigma = lens_blur_um / um_per_pixel;
  if (sigma <= 0.0f) return copy_frame(frame);
  // Can start unfilled because the loop below writes every channel.
  ImageFrame out(frame.height(), frame.width(), frame.channels(), ImageFrame::Unfilled{});
  PooledArray temp, blurred;
  {
    // The lock covers only the borrowing and the return, so other users of the pool need not wait
    // for the blur.
    std::lock_guard guard(pool_lock);
    temp = pool.take_temp();
    blurred = pool.take_temp();
  }
  // The planes take the pool's shape, so the pool must be sized for this frame.
  const std::size_t rows = pool.height(), cols = pool.width();
  const PlaneView t{temp.data.data(), rows, cols, cols, 1}, b{blurred.data.data(), rows, cols, cols, 1};
  for (std::size_t k = 0; k < frame.channels(); ++k) {
    parallel_gaussian_blur(channel_view(frame, k), t, b, sigma, kLensTruncate);
    copy_rows(channel_view(out, k), b);
  }
  std::lock_guard guard(pool_lock);
  pool.give_back_temp(std::move(temp));
  pool.give_back_temp(std::move(blurred));
  return out;
}

void spread_dir_inhibitor(const std::array<PlaneView, 3>& channels, const DirCouplerModel& model,
                          const std::optional<DirDiffusion>& diffusion, BlurScratch& scratch) {
  const PlaneView& first = channels[0];
  for (const PlaneView& c : channels)
    if (!c.same_shape(first)) stop("the inhibitor's channels have one shape");
  // The core width alone switches diffusion on; with a core of 0 the tail is not applied either.
  if (diffusion && diffusion->core_px > 0.0f) {
    const std::vector<MixtureTerm> terms =
        core_and_tail(diffusion->core_px, diffusion->tail_px, diffusion->tail_weight, diffusion->tail_shape,
                      TailFloor::AfterShape);
    // Each channel's blur is written back into its place once the blur has read it:
    // in place where the mixture allows, else through a sum plane apart.
    Plane own;
    // Set up at most once, by the first channel that cannot be blurred in place, then shared by
    // later ones.
    std::optional<PlaneView> acc;
    for (const PlaneView& c : channels) {
      if (blur_mixture_in_place(c, scratch, terms)) continue;
      if (!acc) {
        if (scratch.rows() != first.rows || scratch.cols() != first.cols) {
          own = Plane(first.rows, first.cols);
          acc = own.view();
        } else {
          acc = scratch.c();
        }
      }
      blur_mixture_into(c, scratch, terms, *acc, c, true);
    }
  }
  // Must follow the diffusion, because the curve is not linear and blurring its output would give
  // other values. It leaves the reference itself unchanged: with knee 1 and reference 1, 1 stays 1
  // and 3 becomes 2 x 3 / 4 = 1.5. A knee of 0 changes nothing.
  if (const auto* silver = std::get_if<SilverRelease>(&model.release)) {
    parallel_rows(first.rows, [&](std::size_t r) {
      for (std::size_t k = 0; k < 3; ++k) {
        const PlaneView& c = channels[k];
        for (std::size_t x = 0; x < c.cols; ++x) {
          float& v = c.at(r, x);
          v = langmuir(v, silver->receiver_knee[k], silver->receiver_reference[k]);
        }
      }
    });
  }
}

void spread_dir_inhibitor(ImageFrame& inhibitor, const DirCouplerModel& model,
                          const std::optional<DirDiffusion>& diffusion, BlurScratch& scratch) {
  require_three_channels(inhibitor, "the inhibitor diffusion");
  spread_dir_inhibitor({channel_view(inhibitor, 0), channel_view(inhibitor, 1), channel_view(inhibitor, 2)},
                       model, diffusion, scratch);
}

}  // namespace tintaver::film_simulation

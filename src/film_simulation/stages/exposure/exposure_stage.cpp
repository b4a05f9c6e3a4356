/*
 * Multiplies each pixel by three channel gains and, where a clip white is given, pulls nearly
 * clipped pixels toward grey. The gains are worked out once per run: prepare() stores the result
 * of exposure_gains in gains_, and the CPU, in-place and device paths read it from there, so
 * prepare() has to come first. exposed_pixel defines the result for one pixel; exposed_pixels
 * gives the same triples for a row, scaling in bulk and calling exposed_pixel for the few pixels
 * that roll off.
 */
#include "film_simulation/stages/exposure/exposure_stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "film_simulation/device_path.hpp"
#include "gpu/image_kernels.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {

std::array<float, 3> exposure_gains(const ExposureSettings& s, const RunContext& ctx) {
  const float auto_ev = s.enable_auto ? ctx.auto_exposure_ev : 0.0f;
  // The two powers of two stay separate so that every path rounds alike.
  const float a = std::exp2(s.input_ev);
  const float b = std::exp2(s.film_offset_ev + auto_ev);
  std::array<float, 3> g;
  // With input_ev 1, a film offset of 0.5, an automatic 0.5 and a multiplier of 1.5, b and a are
  // both 2 and the gain is (1.5 * 2) * 2 = 6.
  for (int c = 0; c < 3; ++c) g[c] = (ctx.wb_multipliers[c] * b) * a;
  return g;
}

std::array<float, 3> exposed_pixel(const float* p, const std::array<float, 3>& g,
                                   const std::optional<std::array<float, 3>>& clip_white) {
  const std::array<float, 3> q{p[0] * g[0], p[1] * g[1], p[2] * g[2]};
  if (!clip_white) return q;
  const auto& c = *clip_white;
  // The share is read from the source before the gains, as the clip white describes unscaled
  // light. fmax drops a NaN operand, so an unreadable channel leaves the others to decide.
  const float m = std::fmax(std::fmax(p[0] / c[0], p[1] / c[1]), p[2] / c[2]);
  const float t = (m - gpu::kClipKnee) * (1.0f / (1.0f - gpu::kClipKnee));
  // Written as a negation so that a NaN t also takes the plain scaled value.
  if (!(t > 0.0f)) return q;
  const float u = std::min(t, 1.0f);
  // A smoothstep, flat at both ends, so the blend starts and finishes without a visible edge: u =
  // 0.25 gives 0.0625 * 2.5 = 0.156, u = 0.5 gives 0.5.
  const float w = u * u * (3.0f - 2.0f * u);
  const float n = ((q[0] + q[1]) + q[2]) / 3.0f;
  // The channels move toward their own mean, so that mean stays the same up to rounding; at w = 1
  // all three meet at n.
  return {q[0] + w * (n - q[0]), q[1] + w * (n - q[1]), q[2] + w * (n - q[2])};
}

namespace {

// The larger of a and b, the one that is a number where the other is not: std::fmax's
// value up to the sign of a zero, which the roll-off below does not read.
[[gnu::always_inline]] inline float larger_number(float a, float b) {
  return std::isnan(a) ? b : (b > a ? b : a);
}

}  // namespace

void exposed_pixels(const float* in, std::size_t n, const std::array<float, 3>& g,
                    const std::optional<std::array<float, 3>>& clip_white, float* out) {
  const float g0 = g[0], g1 = g[1], g2 = g[2];
  if (!clip_white) {
    for (std::size_t i = 0; i < n; ++i) {
      out[3 * i] = in[3 * i] * g0;
      out[3 * i + 1] = in[3 * i + 1] * g1;
      out[3 * i + 2] = in[3 * i + 2] * g2;
    }
    return;
  }
  const float c0 = (*clip_white)[0], c1 = (*clip_white)[1], c2 = (*clip_white)[2];
  // A block at a time: which pixels roll off is found first, from their sources, and
  // those few pixels' sources are kept; then every pixel is scaled, and the kept ones
  // are worked out again whole, so that `out` may be `in`.
  constexpr std::size_t kBlock = 64;
  for (std::size_t b0 = 0; b0 < n; b0 += kBlock) {
    const std::size_t m = std::min(kBlock, n - b0);
    const float* src = in + 3 * b0;
    float* dst = out + 3 * b0;
    std::uint8_t rolls[kBlock];
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < m; ++i) {
      const float largest =
          larger_number(larger_number(src[3 * i] / c0, src[3 * i + 1] / c1), src[3 * i + 2] / c2);
      // This has to stay the same test as in exposed_pixel, or a pixel that should blend would
      // keep its plain scaled value.
      const float t = (largest - gpu::kClipKnee) * (1.0f / (1.0f - gpu::kClipKnee));
      rolls[i] = t > 0.0f ? 1 : 0;
      any |= rolls[i];
    }
    std::size_t kept_count = 0;
    std::array<std::size_t, kBlock> kept_at;
    std::array<float, 3 * kBlock> kept;
    if (any)
      for (std::size_t i = 0; i < m; ++i)
        if (rolls[i]) {
          kept_at[kept_count] = i;
          // The sources are saved before the scaling loop below, which overwrites them when `out`
          // is `in`.
          std::copy(src + 3 * i, src + 3 * i + 3, kept.begin() + static_cast<std::ptrdiff_t>(3 * kept_count));
          ++kept_count;
        }
    for (std::size_t i = 0; i < m; ++i) {
      dst[3 * i] = src[3 * i] * g0;
      dst[3 * i + 1] = src[3 * i + 1] * g1;
      dst[3 * i + 2] = src[3 * i + 2] * g2;
    }
    for (std::size_t k = 0; k < kept_count; ++k) {
      const auto v = exposed_pixel(kept.data() + 3 * k, g, clip_white);
      std::copy(v.begin(), v.end(), dst + 3 * kept_at[k]);
    }
  }
}

Result<CpuAnswer> ExposureStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  if (input.channels() != 3)
    return error("the exposure stage takes three channels, not {}", input.channels());
  const std::array<float, 3>& g = gains_.get();
  ImageFrame out(input.height(), input.width(), 3, ImageFrame::Unfilled{});
  parallel_rows(out.height(), [&](std::size_t r) {
    exposed_pixels(input.row(r).data(), input.width(), g, ctx.clip_white, out.row(r).data());
  });
  return CpuAnswer(std::move(out));
}

// Relies on runs_in_place having admitted three-channel frames, since the channel count is not
// checked again here.
Status ExposureStage::run_cpu_in_place(const RunContext& ctx, ImageFrame& frame) {
  const std::array<float, 3>& g = gains_.get();
  parallel_rows(frame.height(), [&](std::size_t r) {
    float* row = frame.row(r).data();
    exposed_pixels(row, frame.width(), g, ctx.clip_white, row);
  });
  return success();
}

GpuAnswer ExposureStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  auto frame = device_input(ctx, input);
  // A failed or null device input is handed on before it could be dereferenced below.
  if (!frame || !*frame) return device_answer(std::move(frame));
  return device_output(gpu::channel_scale_gpu(*ctx.control.gpu, **frame, gains_.get(), ctx.clip_white));
}

std::optional<gpu::Step> ExposureStage::pointwise_op(const RunContext& ctx, gpu::GpuContext&) const {
  const std::array<float, 3>& gains = gains_.get();
  gpu::Step step;
  step.kind = gpu::StepKind::Gain;
  step.values = {gains[0], gains[1], gains[2], 0.0f};
  step.clip_white = ctx.clip_white;
  return step;
}

}  // namespace tintaver::film_simulation

#include "film_simulation/stages/exposure/exposure_stage.hpp"

#include <algorithm>
#include <cmath>

#include "film_simulation/device_path.hpp"
#include "film_simulation/host_step.hpp"
#include "gpu/image_kernels.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {

std::array<float, 3> exposure_gains(const ExposureSettings& s, const RunContext& ctx) {
  const float auto_ev = s.enable_auto ? ctx.auto_exposure_ev : 0.0f;
  // The two powers of two stay separate so that every path rounds alike.
  const float a = std::exp2(s.input_ev);
  const float b = std::exp2(s.film_offset_ev + auto_ev);
  std::array<float, 3> g;
  for (int c = 0; c < 3; ++c) g[c] = (ctx.wb_multipliers[c] * b) * a;
  return g;
}

std::array<float, 3> exposed_pixel(const float* p, const std::array<float, 3>& g,
                                   const std::optional<std::array<float, 3>>& clip_white) {
  const std::array<float, 3> q{p[0] * g[0], p[1] * g[1], p[2] * g[2]};
  if (!clip_white) return q;
  const auto& c = *clip_white;
  const float m = std::fmax(std::fmax(p[0] / c[0], p[1] / c[1]), p[2] / c[2]);
  const float t = (m - gpu::kClipKnee) * (1.0f / (1.0f - gpu::kClipKnee));
  if (!(t > 0.0f)) return q;
  const float u = std::min(t, 1.0f);
  const float w = u * u * (3.0f - 2.0f * u);
  const float n = ((q[0] + q[1]) + q[2]) / 3.0f;
  return {q[0] + w * (n - q[0]), q[1] + w * (n - q[1]), q[2] + w * (n - q[2])};
}

Result<CpuAnswer> ExposureStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  if (input.channels() != 3) return error("the exposure stage takes three channels, not {}", input.channels());
  const std::array<float, 3>& g = gains_.get();
  ImageFrame out(input.height(), input.width(), 3, ImageFrame::Unfilled{});
  parallel_rows(out.height(), [&](std::size_t r) {
    const std::span<const float> in = input.row(r);
    const std::span<float> row = out.row(r);
    for (std::size_t i = 0; i + 2 < row.size(); i += 3) {
      const auto v = exposed_pixel(&in[i], g, ctx.clip_white);
      std::copy(v.begin(), v.end(), row.begin() + static_cast<std::ptrdiff_t>(i));
    }
  });
  return CpuAnswer(std::move(out));
}

Status ExposureStage::run_cpu_in_place(const RunContext& ctx, ImageFrame& frame) {
  const std::array<float, 3>& g = gains_.get();
  parallel_rows(frame.height(), [&](std::size_t r) {
    const std::span<float> row = frame.row(r);
    for (std::size_t i = 0; i + 2 < row.size(); i += 3) {
      const auto v = exposed_pixel(&row[i], g, ctx.clip_white);
      std::copy(v.begin(), v.end(), row.begin() + static_cast<std::ptrdiff_t>(i));
    }
  });
  return success();
}

std::optional<HostStep> ExposureStage::host_step(const RunContext& ctx) const {
  // The gains, and the roll-off towards the clip white, read in the pass of the table
  // after them as the stage's own pass would write them.
  HostStep step;
  step.kind = HostStep::Kind::Pixels;
  step.pixels = [g = gains_.get(), clip = ctx.clip_white](const float* in, std::size_t n, float* out) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = exposed_pixel(in + 3 * i, g, clip);
      std::copy(v.begin(), v.end(), out + 3 * i);
    }
  };
  return step;
}

GpuAnswer ExposureStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  auto frame = device_input(ctx, input);
  if (!frame || !*frame) return device_answer(std::move(frame));
  return device_output(
      gpu::channel_scale_gpu(*ctx.control.gpu, **frame, gains_.get(), ctx.clip_white));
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

// Runs stages' CPU paths and their GPU paths on the same frame and measures how far
// they part: the largest difference of any sample (absolute, relative, and in f16
// ulps), the CPU output's range, and whether the GPU answer stayed on the device.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "film_simulation/stage_trait.hpp"
#include "gpu/chain.hpp"
#include "gpu/image.hpp"
#include "support/gpu_context.hpp"
#include "util/half.hpp"

namespace tintaver::film_simulation::testing {

struct Agreement {
  float largest = 0;       // the largest |CPU - GPU| over all samples
  float relative = 0;      // the largest |CPU - GPU| / max(|CPU|, 1e-6)
  float range = 0;         // max - min of the CPU output
  std::uint32_t ulps = 0;  // the largest distance in f16 steps (both sides rounded to f16)
  bool on_device = false;  // the GPU answer was a device frame
  std::string error;
};

// How the device runs the stages: each stage's own device path (its `process` with
// the GPU context, the frame handed on as the stage left it), or their per-pixel
// steps in one fused chain pass.
enum class DeviceRoute { Stages, Chain };

// An odd-sized frame of values v(x, y, c) from the generator.
inline ImageFrame agreement_fixture(
    std::size_t height, std::size_t width,
    const std::function<float(std::size_t, std::size_t, std::size_t)>& value) {
  ImageFrame f(height, width, 3);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      for (std::size_t c = 0; c < 3; ++c) f.at(y, x, c) = value(x, y, c);
  return f;
}

// A strip as wide as a 24-megapixel frame and a few rows high, in linear light, for
// the blurs: as many pixels wide as the frame, its blurs span as many pixels as they
// do there. Its left half is a zone plate whose rings close to two pixels across it
// (and to four down it); its right half a checker of 8 x 4 px cells between deep
// shadow and light, stepping up fourfold into highlights two thirds of the way along.
inline constexpr std::size_t kStripHeight = 16, kStripWidth = 6000;
inline float edge_strip_value(std::size_t x, std::size_t y, std::size_t c) {
  const float tint = 1.0f - 0.12f * static_cast<float>(c);
  constexpr float half = static_cast<float>(kStripWidth / 2);
  if (x < kStripWidth / 2) {
    const float dx = static_cast<float>(x), dy = static_cast<float>(y) - 8.0f;
    const float phase = 3.14159265f * (dx * dx / (2.0f * half) + dy * dy / 32.0f);
    return tint * 0.18f * (1.0f + 0.9f * std::cos(phase));
  }
  const bool light = ((x / 8) + (y / 4)) % 2 == 1;
  const float step = x >= kStripWidth * 2 / 3 ? 4.0f : 1.0f;
  return tint * step * (light ? 0.45f : 0.03f);
}

// The f16 bit pattern of a value already representable in f16, ordered so that
// neighbouring values differ by 1 across zero.
inline std::int32_t f16_order(float v) {
  const std::uint16_t h = half_bits(v);
  return (h & 0x8000u) ? -static_cast<std::int32_t>(h & 0x7fffu) : static_cast<std::int32_t>(h);
}

// The largest differences of `got` from `reference` over every sample; NaN must meet NaN.
inline void measure(const ImageFrame& reference, const ImageFrame& got, Agreement& a) {
  float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
  for (std::size_t i = 0; i < got.size(); ++i) {
    const float r = reference.samples()[i], g = got.samples()[i];
    if (std::isnan(r) || std::isnan(g)) {
      if (std::isnan(r) != std::isnan(g)) a.largest = a.relative = std::numeric_limits<float>::infinity();
      continue;
    }
    if (std::isfinite(r)) {
      lo = std::min(lo, r);
      hi = std::max(hi, r);
    }
    const float d = r == g ? 0.0f : std::fabs(r - g);
    a.largest = std::max(a.largest, d);
    a.relative = std::max(a.relative, d / std::max(std::fabs(r), 1e-6f));
    if (std::isfinite(r) && std::isfinite(g))
      a.ulps = std::max(a.ulps, static_cast<std::uint32_t>(std::abs(f16_order(r) - f16_order(g))));
  }
  a.range = hi >= lo ? hi - lo : 0.0f;
}

// The stages run in order on the CPU and on the device, compared over the whole frame.
// With `half`, the input is rounded to f16 values first and every CPU output rounded
// through f16 as under TINTAVER_F16_PROBE, so that both paths start and end alike.
inline Agreement compare_paths(const std::vector<Stage*>& stages, RunContext ctx,
                               const std::shared_ptr<gpu::GpuContext>& gpu, ImageFrame input, bool half,
                               DeviceRoute route) {
  Agreement a;
  if (half) round_through_f16(input.samples());
  ctx.control.gpu = nullptr;
  ImageFrame reference = copy_frame(input);
  for (Stage* stage : stages) {
    stage->clear_cache();
    EXPECT_TRUE(stage->prepare(ctx));
    auto cpu = stage->process(ctx, StageFrame(reference), 1, {});
    if (!cpu) {
      a.error = "CPU: " + cpu.message();
      return a;
    }
    reference = copy_frame((*cpu)->host());
    if (half) round_through_f16(reference.samples());
  }
  ctx.control.gpu = gpu;
  ctx.control.half_precision = half;
  StageOutput current = share_host(std::move(input));
  if (route == DeviceRoute::Chain) {
    std::vector<gpu::Step> steps;
    for (Stage* stage : stages) {
      EXPECT_TRUE(stage->prepare(ctx));
      auto step = stage->pointwise_op(ctx, *gpu);
      if (!step) {
        a.error = std::string(stage->name()) + " yields no step";
        return a;
      }
      steps.push_back(std::move(*step));
    }
    auto device = frame_on_device(*current, *gpu, half && gpu->half_precision());
    if (!device) {
      a.error = "upload: " + device.message();
      return a;
    }
    auto fused = gpu::run_pointwise_chain(*gpu, **device, steps);
    if (!fused) {
      a.error = "chain: " + fused.message();
      return a;
    }
    current = std::make_shared<const StageFrame>(std::move(fused).value());
  } else {
    for (Stage* stage : stages) {
      stage->clear_output_cache();
      EXPECT_TRUE(stage->prepare(ctx));
      auto device = stage->process(ctx, *current, 1, {});
      if (!device) {
        a.error = "GPU: " + device.message();
        return a;
      }
      current = std::move(device).value();
    }
  }
  a.on_device = !current->on_host();
  auto host = frame_to_host(*current);
  if (!host) {
    a.error = "read-back: " + host.message();
    return a;
  }
  if (host->get().size() != reference.size()) {
    a.error = "the two paths give frames of different sizes";
    return a;
  }
  measure(reference, host->get(), a);
  return a;
}

// One stage's own paths.
inline Agreement compare_stage_paths(Stage& stage, RunContext ctx,
                                     const std::shared_ptr<gpu::GpuContext>& gpu, ImageFrame input,
                                     bool half) {
  return compare_paths({&stage}, std::move(ctx), gpu, std::move(input), half, DeviceRoute::Stages);
}

}  // namespace tintaver::film_simulation::testing

// Runs a stage's CPU path and its GPU path on the same frame and measures how far
// they part: the largest difference of any sample, the CPU output's range, and
// whether the GPU answer stayed on the device (its device path ran).
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "film_simulation/stage_trait.hpp"
#include "support/gpu_context.hpp"
#include "util/half.hpp"

namespace tintaver::film_simulation::testing {

struct Agreement {
  float largest = 0;       // the largest |CPU - GPU| over all samples
  float relative = 0;      // the largest |CPU - GPU| / max(|CPU|, 1e-6)
  float range = 0;         // max - min of the CPU output
  bool on_device = false;  // the GPU answer was a device frame
  std::string error;
};

// An odd-sized frame of values v(x, y, c) from the generator.
inline ImageFrame agreement_fixture(std::size_t height, std::size_t width,
                                    const std::function<float(std::size_t, std::size_t, std::size_t)>& value) {
  ImageFrame f(height, width, 3);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      for (std::size_t c = 0; c < 3; ++c) f.at(y, x, c) = value(x, y, c);
  return f;
}

// With `half`, the input is rounded to f16 values first and the CPU output rounded
// through f16 as under TINTAVER_F16_PROBE, so that both paths start and end alike.
inline Agreement compare_stage_paths(Stage& stage, RunContext ctx, const std::shared_ptr<gpu::GpuContext>& gpu,
                                     ImageFrame input, bool half) {
  Agreement a;
  if (half) round_through_f16(input.samples());
  ctx.control.gpu = nullptr;
  stage.clear_cache();
  stage.prepare(ctx);
  auto cpu = stage.process(ctx, StageFrame(input), 1, {});
  if (!cpu) {
    a.error = "CPU: " + cpu.message();
    return a;
  }
  ImageFrame reference = (*cpu)->host();
  if (half) round_through_f16(reference.samples());
  ctx.control.gpu = gpu;
  ctx.control.half_precision = half;
  stage.clear_output_cache();
  auto device = stage.process(ctx, StageFrame(input), 1, {});
  if (!device) {
    a.error = "GPU: " + device.message();
    return a;
  }
  a.on_device = !(*device)->on_host();
  auto host = frame_to_host(**device);
  if (!host) {
    a.error = "read-back: " + host.message();
    return a;
  }
  const ImageFrame& got = host->get();
  if (got.size() != reference.size()) {
    a.error = "the two paths give frames of different sizes";
    return a;
  }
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
  }
  a.range = hi >= lo ? hi - lo : 0.0f;
  return a;
}

}  // namespace tintaver::film_simulation::testing

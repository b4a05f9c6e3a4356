// Chroma denoise of a decoded picture: a signal-dependent noise model fitted once
// per picture to tile statistics of green, a variance-stabilising transform built
// from it, and a guided filter on a reduced grid that predicts each pixel's chroma
// from its luma; the luminance of the source is kept.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "gpu/device_frame.hpp"
#include "look/params.hpp"
#include "util/frame_memory.hpp"

namespace tintaver::chroma_denoise {

inline constexpr std::size_t kTile = 32;
inline constexpr float kLaplacianGain = 20.0f;
inline constexpr std::array<float, 3> kLuma{0.25f, 0.5f, 0.25f};
inline constexpr float kLumaFloor = 1e-12f;

struct TileStats {
  float mean = 0, variance = 0, count = 0;
};

// Noise variance at linear level x: slope * x + intercept.
struct NoiseModel {
  float slope = 0, intercept = 0;
  bool operator==(const NoiseModel&) const = default;
};

inline constexpr NoiseModel kFallbackModel{1e-4f, 1e-8f};

struct DenoisePlan {
  std::uint32_t subsample = 2;  // side of a reduced cell in picture pixels
  std::uint32_t radius = 1;     // box radius on the reduced grid
  float eps = 0;
  float wet = 0;
  bool operator==(const DenoisePlan&) const = default;
};

// A generalised Anscombe transform scaled so that forward(1) = 1.
struct Stabiliser {
  float alpha = 0, gain = 0, offset = 0, recover = 0, floor = 0, noise_sd = 0;
  float forward(float x) const { return gain * std::sqrt(std::max(alpha * x + offset, 0.0f)); }
  float inverse(float d) const { return std::max(d * d * recover - floor, 0.0f); }
  std::array<float, 5> coefficients() const { return {alpha, gain, offset, recover, floor}; }
};

// A picture's noise model, computed once on first use; later callers wait for it.
class NoiseCell {
 public:
  template <typename Make>
  NoiseModel get_or_make(Make&& make) {
    std::call_once(once_, [&] { model_ = make(); });
    return model_;
  }

 private:
  std::once_flag once_;
  NoiseModel model_;
};

DenoisePlan make_plan(const look::ChromaDenoiseParams& params, std::uint32_t scale);
Stabiliser make_stabiliser(const NoiseModel& model);

std::vector<TileStats> measure_noise_tiles(std::span<const float> rgb, std::size_t width, std::size_t height);
NoiseModel fit_chroma_noise_model(std::span<const TileStats> tiles);
NoiseModel estimate_noise_cpu(std::span<const float> rgb, std::size_t width, std::size_t height);

// The guided filter's regulariser: the plan's eps in stabilised units.
float guided_eps(const DenoisePlan& plan, const Stabiliser& stabiliser);

// The model of a resident picture from the device's tile statistics.
NoiseModel estimate_noise_gpu(gpu::GpuContext& ctx, const gpu::DeviceFrame& frame);

// The filtered triple rescaled so that its luma equals the source's.
std::array<float, 3> hold_luminance(const std::array<float, 3>& source, const std::array<float, 3>& filtered);

// Whether these settings denoise at all (on, with a strength above 0).
bool denoise_applies(const look::ChromaDenoiseParams& params);

// The denoised picture (height x width x 3), or nothing when denoise is off.
std::optional<FrameSamples> apply_chroma_denoise(std::span<const float> rgb, std::size_t width,
                                                 std::size_t height, const look::ChromaDenoiseParams& params,
                                                 std::uint32_t scale, NoiseCell& noise_cell);

// The denoised picture left resident on the device, or nothing when denoise is off.
// The noise model is measured on the device when the cell is still empty.
std::optional<std::shared_ptr<gpu::DeviceFrame>> apply_chroma_denoise_gpu(
    gpu::GpuContext& ctx, const gpu::DeviceFrame& frame, const look::ChromaDenoiseParams& params,
    std::uint32_t scale, NoiseCell& noise_cell);

}  // namespace tintaver::chroma_denoise

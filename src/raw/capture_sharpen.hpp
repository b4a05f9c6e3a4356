// Capture sharpening by Richardson-Lucy deconvolution of the luminance with a
// Gaussian point-spread function; the gain is applied to the three channels as one
// factor, masked off at the border, around clipped highlights and, with a contrast
// threshold, in flat areas.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gpu/device_frame.hpp"
#include "util/frame_memory.hpp"

namespace tintaver::capture_sharpen {

struct CaptureSharpenJob {
  std::optional<float> clip_level;  // a sample at or above 0.97 x this counts as clipped
  std::uint64_t iterations = 0;
  float sigma = 0;     // Gaussian standard deviation in picture pixels
  float contrast = 0;  // mask threshold in L* units x 100
};

// Whether the job changes the picture at all (a width above 0 and some iterations).
bool sharpen_applies(const CaptureSharpenJob& job);

// CIE L* with white at y = 1.
float lightness(float y);

// 0.5 where contrast equals threshold, rising toward 1 above it.
float blend_factor(float contrast, float threshold);

// exp(-(i * i) / (2 sigma^2)) for i from -half to +half.
std::vector<float> gaussian_taps(float sigma, std::size_t half);

// The tap half-width of a sigma: max(ceil(3 sigma), 1), kept within the frame.
std::size_t tap_half_width(float sigma, std::size_t longest_side);

// The taps of a job's Gaussian on a width x height picture, divided by their sum.
std::vector<float> normalised_taps(float sigma, std::size_t width, std::size_t height);

// The blend mask (0 at the 2-pixel border and around clipped pixels).
std::vector<float> sharpen_mask(std::span<const float> rgb, std::size_t width, std::size_t height,
                                const CaptureSharpenJob& job);

// The sharpened picture, or nothing when the job leaves it unchanged. `progress`
// receives fractions in increasing order, ending with 1.0. A raised `cancel` is
// seen between iterations and gives nothing, with no further progress.
std::optional<FrameSamples> apply_capture_sharpen(std::span<const float> rgb, std::size_t width,
                                                  std::size_t height, const CaptureSharpenJob& job,
                                                  const std::function<void(float)>& progress,
                                                  const std::atomic<bool>* cancel = nullptr);

// The sharpened picture left resident on the device, or nothing when the job leaves
// it unchanged. It always runs every pass (there is no early exit for an empty
// mask); `progress` receives 0.0 before and 1.0 after.
std::optional<std::shared_ptr<gpu::DeviceFrame>> apply_capture_sharpen_gpu(
    gpu::GpuContext& ctx, const gpu::DeviceFrame& frame, const CaptureSharpenJob& job,
    const std::function<void(float)>& progress);

}  // namespace tintaver::capture_sharpen

// Capture sharpening on the device: Richardson-Lucy deconvolution of the luminance
// with a Gaussian, its gain masked and applied to the three channels. Luma, mask,
// four blur passes an iteration and the apply are recorded into one encoder and
// submitted once; the result stays resident.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/device_frame.hpp"
#include "gpu/shaders.hpp"

namespace tintaver::gpu {

class GpuContext;

// The luminance the kernels are printed with.
inline constexpr std::array<float, 3> kCaptureLuminance{0.2880402f, 0.7118741f, 0.0000857f};

struct CaptureSetup {
  std::vector<float> taps;  // normalised, 2 x half + 1
  std::optional<float> clip_level;
  float contrast = 0;
  std::uint64_t iterations = 0;
};

struct SharpenedFrame {
  std::shared_ptr<DeviceFrame> frame;
  std::uint32_t passes = 0;
};

// The sharpened frame, resident; the frame must hold f32 samples.
SharpenedFrame capture_sharpen_gpu(GpuContext& ctx, const DeviceFrame& frame, const CaptureSetup& setup);

void add_capture_kernels(std::vector<KernelSource>& out, bool device_addresses);

}  // namespace tintaver::gpu

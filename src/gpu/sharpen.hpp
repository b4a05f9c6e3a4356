// The sharpen stage's unsharp mask on the device: the display-encoded picture decoded
// to linear light through a table ("sharpen decode"), blurred, and sharpened per
// channel or on the luminance alone, then encoded through a second table ("sharpen
// apply").
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "gpu/device_frame.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {

class GpuContext;
struct KernelSource;

struct SharpenPass {
  std::span<const float> decode, encode;  // 4097 samples each, read by linear interpolation
  float amount = 0;
  float mix = 0;  // 0 per channel ... 1 on the luminance alone
  float sigma = 0;
};

// The sharpened frame; a null frame when the blur is wider than a pass takes.
Result<std::shared_ptr<DeviceFrame>> sharpen_gpu(GpuContext& ctx, const DeviceFrame& frame, const SharpenPass& pass);

void add_sharpen_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses);

}  // namespace tintaver::gpu

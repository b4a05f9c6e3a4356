// Reductions of a resident frame: the box decimation by a whole factor ("decimate"),
// which for a picture's working resolution clamps its samples to 0..1 as the CPU's
// resampler does, its across-columns half ("decimate x"), and the metering thumbnail ("metering"),
// nearest-neighbour with samples clamped to 0..1, read back to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/device_frame.hpp"
#include "gpu/shaders.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {

class GpuContext;

// Box means over factor x factor blocks (partial blocks at the right and bottom are
// means of what they cover): ceil(height / factor) x ceil(width / factor), in the
// frame's precision; `clamp_unit` clamps every mean to 0..1. A zero factor stops.
std::shared_ptr<DeviceFrame> resample_gpu(GpuContext& ctx, const DeviceFrame& frame, std::uint32_t factor,
                                          bool clamp_unit);

// Box means over `factor` columns of each row ("decimate x"): a frame whose rows are
// already means over bands of rows, ceil(width / factor) wide and as high.
std::shared_ptr<DeviceFrame> decimate_x_gpu(GpuContext& ctx, const DeviceFrame& banded, std::uint32_t factor);

// The frame reduced by nearest-neighbour sampling to width x height (output pixel o
// takes source floor((o + 0.5) x source / output)), samples clamped to 0..1, as
// height x width x 3 floats; "the thumbnail did not fill its shape: {}" otherwise.
Result<std::vector<float>> meter_thumbnail_gpu(GpuContext& ctx, const DeviceFrame& frame, std::size_t width,
                                               std::size_t height);

void add_resample_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses);

}  // namespace tintaver::gpu

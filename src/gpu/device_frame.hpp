// GPU-resident frames as the pipeline sees them: a storage buffer of
// height x width x 3 samples (16-bit or 32-bit floats) and a pending fused step.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "film_simulation/frame.hpp"

namespace tintaver::gpu {

struct GpuBuffer;  // a pooled storage buffer of the GPU context

struct DeviceFrame {
  std::shared_ptr<GpuBuffer> buffer;
  std::size_t height = 0;
  std::size_t width = 0;
  bool half = false;
};

// Bytes of a device frame: h x w x 3 x (2 or 4).
inline std::size_t device_frame_bytes(const DeviceFrame& f) { return f.height * f.width * 3 * (f.half ? 2 : 4); }

std::size_t pending_input_height(const PendingChain& p);
std::size_t pending_input_width(const PendingChain& p);
std::size_t pending_bytes(const PendingChain& p);

// Reads a GPU frame (device or pending) back to the host.
Result<film_simulation::ImageFrame> read_back(const film_simulation::StageFrame& frame);

}  // namespace tintaver::gpu

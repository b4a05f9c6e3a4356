// GPU-resident frames as the pipeline sees them: a storage buffer of
// height x width x 3 samples (16-bit or 32-bit floats) and a pending fused step.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "util/result.hpp"

namespace tintaver::gpu {

class GpuContext;
struct GpuBuffer;     // a pooled storage buffer of the GPU context
struct PendingChain;  // a fused per-pixel step not yet run

// Samples are interleaved RGB, row-major, without row padding; the buffer belongs to
// (and keeps alive) its context.
struct DeviceFrame {
  std::shared_ptr<GpuBuffer> buffer;
  std::size_t height = 0;
  std::size_t width = 0;
  bool half = false;
};

// Bytes of a device frame: h x w x 3 x (2 or 4).
inline std::size_t device_frame_bytes(const DeviceFrame& f) {
  return f.height * f.width * 3 * (f.half ? 2 : 4);
}
GpuContext& frame_context(const DeviceFrame& f);

std::size_t pending_input_height(const PendingChain& p);
std::size_t pending_input_width(const PendingChain& p);
std::size_t pending_bytes(const PendingChain& p);
// The device result of a pending chain.
Result<std::shared_ptr<DeviceFrame>> run_pending(const PendingChain& pending);

// Reads a device frame, or the result of a pending chain, back to the host as
// height x width x 3 floats (beside the other read-backs, in `image`).
Result<std::vector<float>> read_back(const DeviceFrame& frame);
Result<std::vector<float>> read_back(const PendingChain& pending);

}  // namespace tintaver::gpu

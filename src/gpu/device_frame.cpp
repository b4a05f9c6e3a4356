#include "gpu/device_frame.hpp"

#include "gpu/image.hpp"

namespace tintaver::gpu {

GpuContext& frame_context(const DeviceFrame& f) { return *f.buffer->context; }

Result<std::vector<float>> read_back(const DeviceFrame& frame) { return read_back_frame(frame); }

Result<std::vector<float>> read_back(const PendingChain& pending) {
  auto frame = run_pending(pending);
  if (!frame) return frame.error();
  return read_back_frame(**frame);
}

}  // namespace tintaver::gpu

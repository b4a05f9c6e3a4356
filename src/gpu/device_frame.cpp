#include "gpu/device_frame.hpp"

#include "gpu/image.hpp"

namespace tintaver::gpu {

// Fused chains arrive with the chain kernels; until then no pending frame is made,
// and these answer for frames that cannot occur.
struct PendingChain {
  std::shared_ptr<DeviceFrame> input;
};

GpuContext& frame_context(const DeviceFrame& f) { return *f.buffer->context; }

std::size_t pending_input_height(const PendingChain& p) { return p.input ? p.input->height : 0; }
std::size_t pending_input_width(const PendingChain& p) { return p.input ? p.input->width : 0; }
std::size_t pending_bytes(const PendingChain& p) { return p.input ? device_frame_bytes(*p.input) : 0; }

Result<std::shared_ptr<DeviceFrame>> run_pending(const PendingChain&) {
  return Error{"no fused chain can run on this GPU layer"};
}

Result<std::vector<float>> read_back(const DeviceFrame& frame) { return read_back_frame(frame); }

Result<std::vector<float>> read_back(const PendingChain& pending) {
  auto frame = run_pending(pending);
  if (!frame) return frame.error();
  return read_back_frame(**frame);
}

}  // namespace tintaver::gpu

#include "gpu/device_frame.hpp"

namespace tintaver::gpu {

// Until a GPU context exists in the process no device or pending frame can be made;
// these answer for frames that cannot occur.
struct PendingChain {
  std::shared_ptr<DeviceFrame> input;
};

std::size_t pending_input_height(const PendingChain& p) { return p.input ? p.input->height : 0; }
std::size_t pending_input_width(const PendingChain& p) { return p.input ? p.input->width : 0; }
std::size_t pending_bytes(const PendingChain& p) { return p.input ? device_frame_bytes(*p.input) : 0; }

Result<std::vector<float>> read_back(const DeviceFrame&) {
  return Error{"no GPU context is available to read a frame back"};
}

Result<std::vector<float>> read_back(const PendingChain&) {
  return Error{"no GPU context is available to read a frame back"};
}

}  // namespace tintaver::gpu

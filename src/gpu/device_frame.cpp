/*
 * Finds a frame's context through its buffer, which must not be null.
 */
#include "gpu/device_frame.hpp"

#include "gpu/resources.hpp"

namespace tintaver::gpu {

GpuContext& frame_context(const DeviceFrame& f) {
  return *f.buffer->context;
}

}  // namespace tintaver::gpu

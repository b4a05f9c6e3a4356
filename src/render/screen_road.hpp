// How a view render the device finished reaches the window: the memory-sharing
// facts of the device and of the window's OpenGL, the road they allow (the texture
// shared in place, or its pixels read back and uploaded), and the line naming it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tintaver::render_core {

// What one side offers for sharing a texture: memory and semaphores as file
// descriptors, and the identities of the device and driver it runs on.
struct SharingFacts {
  bool memory_fd = false;
  bool semaphore_fd = false;
  std::array<std::uint8_t, 16> device_uuid{}, driver_uuid{};
};

enum class ScreenRoad { SharedTexture, ReadBack };

struct RoadChoice {
  ScreenRoad road = ScreenRoad::ReadBack;
  std::string line;  // what the log says of it
};

// The shared texture when both sides share memory on the same device and driver and no
// read-back is forced; the read-back otherwise, with the reason. The device signals
// the window by a host wait: the worker waits for the texture's writes before the
// window draws it.
RoadChoice choose_screen_road(const SharingFacts& device, const SharingFacts& gl, bool read_back_forced);

// Whether TINTAVER_GL_READBACK is "1".
bool read_back_forced();

}  // namespace tintaver::render_core

/*
 * Decides how a device render reaches the window and words the reason for the log. The checks run
 * from the forced setting through each side's memory export to the device identities, and the
 * first that fails names the read-back's reason.
 */
#include "render/screen_road.hpp"

#include <cstdlib>
#include <string_view>

namespace tintaver::render_core {

RoadChoice choose_screen_road(const SharingFacts& device, const SharingFacts& gl, bool read_back_forced) {
  constexpr std::string_view kReadBack = "device renders reach the window by a read-back: ";
  const auto read_back = [&](std::string_view why) {
    return RoadChoice{ScreenRoad::ReadBack, std::string(kReadBack) + std::string(why)};
  };
  if (read_back_forced) return read_back("TINTAVER_GL_READBACK=1 asks for it");
  if (!device.memory_fd) return read_back("the device does not export memory (VK_KHR_external_memory_fd)");
  if (!gl.memory_fd) return read_back("OpenGL does not import memory (GL_EXT_memory_object_fd)");
  // Both identities must match, since memory exported by one driver can't be counted on to import
  // into another.
  if (device.device_uuid != gl.device_uuid || device.driver_uuid != gl.driver_uuid)
    return read_back("OpenGL runs on another device or driver than the renders");
  std::string line =
      "device renders reach the window as shared textures (VK_KHR_external_memory_fd with "
      "GL_EXT_memory_object_fd), the window waiting on the host for their writes";
  // Semaphores change only the log line, never the road.
  line += device.semaphore_fd && gl.semaphore_fd
              ? " (the semaphore pair is offered; host waits are used)"
              : " (no VK_KHR_external_semaphore_fd and GL_EXT_semaphore_fd pair)";
  return RoadChoice{ScreenRoad::SharedTexture, std::move(line)};
}

// Only the exact value "1" counts; "true" or an unset variable gives false.
bool read_back_forced() {
  const char* v = std::getenv("TINTAVER_GL_READBACK");
  return v != nullptr && std::string_view(v) == "1";
}

}  // namespace tintaver::render_core

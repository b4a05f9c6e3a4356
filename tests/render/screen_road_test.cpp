// The road a device render takes to the window: the shared texture only where both
// sides share memory on one device and driver and no read-back is asked for, each
// refusal naming its reason.
#include "render/screen_road.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tintaver::render_core {
namespace {

// Each UUID is filled with a single repeated byte, so two sides built with the same numbers count
// as one device and driver, and one changed number is enough to make them differ. The unequal
// defaults, 1 and 2, keep the two ids distinguishable from each other.
SharingFacts sharing(bool memory, bool semaphore, std::uint8_t device = 1, std::uint8_t driver = 2) {
  SharingFacts f;
  f.memory_fd = memory;
  f.semaphore_fd = semaphore;
  f.device_uuid.fill(device);
  f.driver_uuid.fill(driver);
  return f;
}

TEST(ScreenRoad, SharedOnlyWhereBothSidesShareMemoryOnOneDevice) {
  struct Case {
    const char* name;
    SharingFacts device, gl;
    bool forced;
    ScreenRoad road;
    // A fragment looked up anywhere in the line, so a case may quote only the part that sets it
    // apart, such as the bracketed note on semaphores.
    const char* says;
  };
  const Case cases[] = {
      {"both share, no semaphores", sharing(true, false), sharing(true, false), false,
       ScreenRoad::SharedTexture,
       "as shared textures (VK_KHR_external_memory_fd with GL_EXT_memory_object_fd), the window waiting on "
       "the "
       "host for their writes (no VK_KHR_external_semaphore_fd and GL_EXT_semaphore_fd pair)"},
      {"semaphores on one side only", sharing(true, true), sharing(true, false), false,
       ScreenRoad::SharedTexture, "(no VK_KHR_external_semaphore_fd and GL_EXT_semaphore_fd pair)"},
      {"the semaphore pair", sharing(true, true), sharing(true, true), false, ScreenRoad::SharedTexture,
       "(the semaphore pair is offered; host waits are used)"},
      {"forced", sharing(true, true), sharing(true, true), true, ScreenRoad::ReadBack,
       "by a read-back: TINTAVER_GL_READBACK=1 asks for it"},
      {"no device export", sharing(false, true), sharing(true, true), false, ScreenRoad::ReadBack,
       "by a read-back: the device does not export memory (VK_KHR_external_memory_fd)"},
      {"no GL import", sharing(true, true), sharing(false, true), false, ScreenRoad::ReadBack,
       "by a read-back: OpenGL does not import memory (GL_EXT_memory_object_fd)"},
      {"another device", sharing(true, false, 1), sharing(true, false, 3), false, ScreenRoad::ReadBack,
       "by a read-back: OpenGL runs on another device or driver than the renders"},
      {"another driver", sharing(true, false, 1, 2), sharing(true, false, 1, 4), false, ScreenRoad::ReadBack,
       "by a read-back: OpenGL runs on another device or driver than the renders"},
  };
  for (const Case& c : cases) {
    const RoadChoice choice = choose_screen_road(c.device, c.gl, c.forced);
    EXPECT_EQ(choice.road, c.road) << c.name;
    // The opening is the same for both roads; the road and its reason follow it, which is why the
    // read-back fragments start at "by".
    EXPECT_TRUE(choice.line.starts_with("device renders reach the window ")) << c.name << ": " << choice.line;
    EXPECT_NE(choice.line.find(c.says), std::string::npos) << c.name << ": " << choice.line;
  }
}

TEST(ScreenRoad, OnlyTheValueOneForcesTheReadBack) {
  // The first element spells out std::pair so that the list's type can be deduced; the bare braces
  // after it convert to that type.
  for (const auto& [value, forced] : {std::pair{"1", true}, {"0", false}, {"", false}, {"yes", false}}) {
    ::setenv("TINTAVER_GL_READBACK", value, 1);
    // The answer has to change from true to false within one process, so read_back_forced() must
    // look at the variable on each call and not keep its first result.
    EXPECT_EQ(read_back_forced(), forced) << '"' << value << '"';
  }
  ::unsetenv("TINTAVER_GL_READBACK");
  // Unset is a case apart from the empty string tried in the loop.
  EXPECT_FALSE(read_back_forced());
}

}  // namespace
}  // namespace tintaver::render_core

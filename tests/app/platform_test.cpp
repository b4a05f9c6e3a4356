// Key taps that arrive within one batch of events still reach a frame.
#include "app/platform.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <array>

namespace tintaver::app {
namespace {

TEST(KeyTaps, TapsAndTheirModifiersStayDownForOneFrame) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::pair<int, int>>> batches;  // (key, action) per batch
    std::vector<int> down_in_last_frame;
  };
  constexpr int Z = GLFW_KEY_Z, Ctrl = GLFW_KEY_LEFT_CONTROL, P = GLFW_PRESS, R = GLFW_RELEASE;
  const std::vector<Case> cases{
      {"a tap in one batch", {{{Z, P}, {Z, R}}}, {Z}},
      {"a chord in one batch", {{{Ctrl, P}, {Z, P}, {Z, R}, {Ctrl, R}}}, {Ctrl, Z}},
      // Control went down in an earlier frame; its release comes with the tap.
      {"a modifier held before the tap", {{{Ctrl, P}}, {{Z, P}, {Z, R}, {Ctrl, R}}}, {Ctrl, Z}},
      {"a slow press and release", {{{Z, P}}, {{Z, R}}}, {}},
  };
  for (const Case& c : cases) {
    KeyTaps taps;
    std::array<bool, 512> down{};
    bool held = false;
    for (const auto& batch : c.batches) {
      taps.release_held(down.data());
      // What the toolkit's backend does with each event.
      for (const auto& [key, action] : batch) {
        taps.on_key(key, action);
        down[std::size_t(key)] = action == GLFW_PRESS;
      }
      held = taps.after_events(down.data(), int(down.size()));
    }
    std::array<bool, 512> want{};
    for (int key : c.down_in_last_frame) want[std::size_t(key)] = true;
    EXPECT_EQ(down, want) << c.name;
    EXPECT_EQ(held, !c.down_in_last_frame.empty()) << c.name;
    // The next frame sees everything released.
    EXPECT_EQ(taps.release_held(down.data()), held) << c.name;
    EXPECT_EQ(down, (std::array<bool, 512>{})) << c.name;
  }
}

}  // namespace
}  // namespace tintaver::app

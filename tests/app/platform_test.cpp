// Key taps and chords that arrive within one batch of events still reach a frame; a
// frame is drawn again only when it would change what the screen shows.
#include "app/platform.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>

namespace tintaver::app {
namespace {

TEST(KeyTaps, TapsAndTheirModifiersStayDownForOneFrame) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::pair<int, int>>> batches;  // (key, action) per batch
    std::vector<int> down_in_last_frame;
    std::vector<int> still_pressed = {};  // down for real at the end, not held over
  };
  constexpr int Z = GLFW_KEY_Z, Ctrl = GLFW_KEY_LEFT_CONTROL, P = GLFW_PRESS, R = GLFW_RELEASE;
  const std::vector<Case> cases{
      {"a tap in one batch", {{{Z, P}, {Z, R}}}, {Z}},
      {"a chord in one batch", {{{Ctrl, P}, {Z, P}, {Z, R}, {Ctrl, R}}}, {Ctrl, Z}},
      // Control went down in an earlier frame; its release comes with the tap.
      {"a modifier held before the tap", {{{Ctrl, P}}, {{Z, P}, {Z, R}, {Ctrl, R}}}, {Ctrl, Z}},
      // Control comes up after Z's press in one batch, Z's release in the next: the
      // frame between sees Control+Z, the last one nothing.
      {"a modifier let go just after the key", {{{Ctrl, P}}, {{Z, P}, {Ctrl, R}}, {{Z, R}}}, {}},
      {"the frame between", {{{Ctrl, P}}, {{Z, P}, {Ctrl, R}}}, {Ctrl, Z}, {Z}},
      // Control let go before Z's press: a plain Z.
      {"a modifier let go before the key", {{{Ctrl, P}}, {{Ctrl, R}, {Z, P}}}, {Z}, {Z}},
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
    const auto keys = [](const std::vector<int>& list) {
      std::array<bool, 512> a{};
      for (int key : list) a[std::size_t(key)] = true;
      return a;
    };
    EXPECT_EQ(down, keys(c.down_in_last_frame)) << c.name;
    EXPECT_EQ(held, c.down_in_last_frame.size() > c.still_pressed.size()) << c.name;
    // The next frame sees the held-over keys released.
    EXPECT_EQ(taps.release_held(down.data()), held) << c.name;
    EXPECT_EQ(down, keys(c.still_pressed)) << c.name;
  }
}

// Keystrokes typed while one slow frame was drawn each get frames of their own, in the
// order they were typed, with the shared key seen coming up between them.
TEST(KeyTaps, KeystrokesOfOneBatchAreShownOneAfterAnother) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> batch;  // (key, action)
    std::vector<std::vector<int>> frames;    // the keys down in each frame after it
  };
  constexpr int Z = GLFW_KEY_Z, X = GLFW_KEY_X, Ctrl = GLFW_KEY_LEFT_CONTROL, P = GLFW_PRESS, R = GLFW_RELEASE;
  const std::vector<Case> cases{
      {"Control+Z, then Z", {{Ctrl, P}, {Z, P}, {Z, R}, {Ctrl, R}, {Z, P}, {Z, R}}, {{Ctrl, Z}, {}, {Z}, {}}},
      {"one key twice", {{Z, P}, {Z, R}, {Z, P}, {Z, R}}, {{Z}, {}, {Z}, {}}},
      {"two keys, one each", {{Z, P}, {Z, R}, {X, P}, {X, R}}, {{Z, X}, {}}},
      {"Z, then X, then Z", {{Z, P}, {Z, R}, {X, P}, {X, R}, {Z, P}, {Z, R}}, {{Z, X}, {}, {Z}, {}}},
  };
  for (const Case& c : cases) {
    KeyTaps taps;
    std::array<bool, 512> down{};
    for (const auto& [key, action] : c.batch) {
      taps.on_key(key, action);
      down[std::size_t(key)] = action == GLFW_PRESS;
    }
    bool more = taps.after_events(down.data(), int(down.size()));
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
      std::array<bool, 512> expected{};
      for (int key : c.frames[f]) expected[std::size_t(key)] = true;
      EXPECT_EQ(down, expected) << c.name << ", frame " << f;
      // The frame loop keeps drawing while a keystroke waits or a key is held over.
      EXPECT_EQ(more, f + 1 < c.frames.size()) << c.name << ", frame " << f;
      taps.release_held(down.data());
      more = taps.after_events(down.data(), int(down.size()));
    }
    EXPECT_FALSE(taps.pending()) << c.name;
  }
}

// A frame that draws what the screen shows is not drawn again: the same triangles from
// the same textures at the same size. A moved vertex, another texture, another size, a
// texture made or let go (its name may come back for other pixels) or a forgotten
// screen draw it.
TEST(ShownFrame, OnlyAFrameThatChangesTheScreenIsDrawn) {
  ImDrawList list(nullptr);
  list.CmdBuffer.push_back(ImDrawCmd{});
  list.CmdBuffer.back().TextureId = reinterpret_cast<ImTextureID>(std::intptr_t{7});
  list.CmdBuffer.back().ElemCount = 3;
  for (int i = 0; i < 3; ++i) {
    list.VtxBuffer.push_back(ImDrawVert{ImVec2(float(10 * i), 5.0f), ImVec2(0, 0), 0xFFFFFFFFu});
    list.IdxBuffer.push_back(ImDrawIdx(i));
  }
  ImDrawList* lists[] = {&list};
  ImDrawData data;
  data.Valid = true;
  data.CmdLists = lists;
  data.CmdListsCount = 1;
  data.DisplaySize = ImVec2(100, 100);
  data.FramebufferScale = ImVec2(1, 1);
  ShownFrame shown;
  EXPECT_FALSE(shown.shows(data, 100, 100)) << "the first frame";
  EXPECT_TRUE(shown.shows(data, 100, 100)) << "the same frame again";
  list.VtxBuffer[1].pos.x += 1;
  EXPECT_FALSE(shown.shows(data, 100, 100)) << "a moved vertex";
  EXPECT_TRUE(shown.shows(data, 100, 100));
  list.CmdBuffer.back().TextureId = reinterpret_cast<ImTextureID>(std::intptr_t{8});
  EXPECT_FALSE(shown.shows(data, 100, 100)) << "another texture";
  EXPECT_FALSE(shown.shows(data, 100, 120)) << "another framebuffer size";
  EXPECT_TRUE(shown.shows(data, 100, 120));
  note_texture_change();
  EXPECT_FALSE(shown.shows(data, 100, 120)) << "a texture made or let go";
  EXPECT_TRUE(shown.shows(data, 100, 120));
  shown.forget();
  EXPECT_FALSE(shown.shows(data, 100, 120)) << "a screen whose pixels are not known";
}

}  // namespace
}  // namespace tintaver::app

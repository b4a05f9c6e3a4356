// Key taps and chords that arrive within one batch of events still reach a frame; a
// frame is drawn again only when it would change what the screen shows, and then only
// where it changes it.
#include "app/platform.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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
  constexpr int Z = GLFW_KEY_Z, X = GLFW_KEY_X, Ctrl = GLFW_KEY_LEFT_CONTROL, P = GLFW_PRESS,
                R = GLFW_RELEASE;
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
// screen draw it. A texture made or let go under a name no command draws leaves the
// screen as it was.
TEST(ShownFrame, OnlyAFrameThatChangesTheScreenIsDrawn) {
  ImDrawList list(nullptr);
  list.CmdBuffer.push_back(ImDrawCmd{});
  list.CmdBuffer.back().TextureId = reinterpret_cast<ImTextureID>(std::intptr_t{7});
  list.CmdBuffer.back().ClipRect = ImVec4(0, 0, 100, 100);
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
  note_texture_change(8);
  EXPECT_FALSE(shown.shows(data, 100, 120)) << "a texture made or let go";
  EXPECT_TRUE(shown.shows(data, 100, 120));
  note_texture_change(9);
  EXPECT_TRUE(shown.shows(data, 100, 120)) << "a texture no command draws";
  shown.forget();
  EXPECT_FALSE(shown.shows(data, 100, 120)) << "a screen whose pixels are not known";
}

// Draw lists of axis-aligned quads, one command each, for the change tests.
struct Quads {
  struct Quad {
    float x0, y0, x1, y1;
    std::intptr_t texture = 1;
  };
  explicit Quads(std::vector<std::vector<Quad>> per_list) {
    for (const auto& quads : per_list) {
      auto list = std::make_unique<ImDrawList>(nullptr);
      for (const Quad& q : quads) add(*list, q);
      lists.push_back(std::move(list));
    }
    refresh();
  }
  static void add(ImDrawList& list, const Quad& q) {
    ImDrawCmd cmd;
    cmd.ClipRect = ImVec4(0, 0, 200, 100);
    cmd.TextureId = reinterpret_cast<ImTextureID>(q.texture);
    cmd.VtxOffset = unsigned(list.VtxBuffer.Size);
    cmd.IdxOffset = unsigned(list.IdxBuffer.Size);
    cmd.ElemCount = 6;
    for (const ImVec2 p : {ImVec2(q.x0, q.y0), ImVec2(q.x1, q.y0), ImVec2(q.x1, q.y1), ImVec2(q.x0, q.y1)})
      list.VtxBuffer.push_back(ImDrawVert{p, ImVec2(0, 0), 0xFFFFFFFFu});
    for (const int i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(ImDrawIdx(i));
    list.CmdBuffer.push_back(cmd);
  }
  void refresh() {
    raw.clear();
    for (auto& l : lists) raw.push_back(l.get());
    data.Valid = true;
    data.CmdLists = raw.data();
    data.CmdListsCount = int(raw.size());
    data.DisplaySize = ImVec2(200, 100);
    data.FramebufferScale = ImVec2(1, 1);
  }
  ImDrawVert* corner(int list, int quad) { return &lists[std::size_t(list)]->VtxBuffer[4 * quad]; }
  std::vector<std::unique_ptr<ImDrawList>> lists;
  std::vector<ImDrawList*> raw;
  ImDrawData data;
};

// What a frame changes is the pixels of the commands that draw otherwise, a pixel wider
// than their triangles and within their clips, before and after; of the commands a list
// gained or lost; of a texture's commands when it was made again under its name; and
// of every command after a changed draw callback (the blend state of what follows); and
// the whole framebuffer when the number of lists changed. The pixels to draw into a back buffer `age` frames
// old are the changes of those frames together.
TEST(ShownFrame, AChangedFrameIsDrawnWhereItChanges) {
  Quads q({{{10, 10, 20, 20}, {50, 10, 60, 20}}, {{100, 50, 150, 90, 2}}});
  ShownFrame shown;
  ASSERT_FALSE(shown.shows(q.data, 200, 100));
  EXPECT_EQ(shown.changed(), (PixelBox{0, 0, 200, 100})) << "the first frame";
  EXPECT_TRUE(shown.shows(q.data, 200, 100));

  // The second quad of the first list moves 5 points right.
  for (int i = 0; i < 4; ++i) q.corner(0, 1)[i].pos.x += 5;
  ASSERT_FALSE(shown.shows(q.data, 200, 100));
  EXPECT_EQ(shown.changed(), (PixelBox{49, 9, 67, 22})) << "where it was and where it is";
  const PixelBox moved = shown.changed();

  note_texture_change(2);
  ASSERT_FALSE(shown.shows(q.data, 200, 100));
  EXPECT_EQ(shown.changed(), (PixelBox{99, 49, 152, 92})) << "a texture made again under its name";
  EXPECT_EQ(shown.to_draw(1), shown.changed());
  EXPECT_EQ(shown.to_draw(2), moved.united(shown.changed())) << "a back buffer two frames old";
  EXPECT_EQ(shown.to_draw(0), (PixelBox{0, 0, 200, 100})) << "an age not known";
  EXPECT_EQ(shown.to_draw(9), (PixelBox{0, 0, 200, 100})) << "older than the changes kept";

  // A quad the first list gains, clipped by the framebuffer's edge.
  Quads::add(*q.lists[0], {190, 80, 230, 130});
  ASSERT_FALSE(shown.shows(q.data, 200, 100));
  EXPECT_EQ(shown.changed(), (PixelBox{189, 79, 200, 100})) << "a command gained";
  q.lists[0]->CmdBuffer.pop_back();
  ASSERT_FALSE(shown.shows(q.data, 200, 100));
  EXPECT_EQ(shown.changed(), (PixelBox{189, 79, 200, 100})) << "a command lost";

  // A draw callback before the first list's quads: everything after it draws in
  // another state.
  ImDrawCmd callback;
  callback.UserCallback = [](const ImDrawList*, const ImDrawCmd*) {};
  q.lists[0]->CmdBuffer.push_front(callback);
  ASSERT_FALSE(shown.shows(q.data, 200, 100));
  EXPECT_EQ(shown.changed(), (PixelBox{9, 9, 152, 92})) << "a draw callback";

  q.lists.pop_back();
  q.refresh();
  ASSERT_FALSE(shown.shows(q.data, 200, 100));
  EXPECT_EQ(shown.changed(), (PixelBox{0, 0, 200, 100})) << "a list fewer";
}

bool holds(const PixelBox& outer, const PixelBox& inner) {
  return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

std::int64_t pixels(std::span<const PixelBox> boxes) {
  std::int64_t n = 0;
  for (const PixelBox& b : boxes) n += b.empty() ? 0 : std::int64_t(b.x1 - b.x0) * (b.y1 - b.y0);
  return n;
}

// Changes far apart (a picture and a slider's row on the other side of the window) are
// drawn as boxes of their own, without the pixels between them; changes side by side
// (the glyphs of one row) as one box. Each box is a scissored pass over the commands, so
// there are a few at most.
TEST(ShownFrame, ChangesFarApartAreDrawnWithoutThePixelsBetweenThem) {
  Quads q({{{10, 10, 40, 40}, {170, 80, 180, 90}, {182, 80, 190, 90}}});
  ShownFrame shown;
  ASSERT_FALSE(shown.shows(q.data, 200, 100));
  EXPECT_EQ(shown.parts_to_draw(1), (std::vector<PixelBox>{{0, 0, 200, 100}})) << "the first frame";
  for (int quad = 0; quad < 3; ++quad)
    for (int i = 0; i < 4; ++i) q.corner(0, quad)[i].pos.x += 1;
  ASSERT_FALSE(shown.shows(q.data, 200, 100));
  const std::vector<PixelBox> parts = shown.parts_to_draw(1);
  ASSERT_EQ(parts.size(), 2u) << "the far quad apart, the two side by side together";
  PixelBox all;
  for (const PixelBox& p : parts) all = all.united(p);
  EXPECT_EQ(all, shown.to_draw(1)) << "the parts hold every changed pixel and no more";
  for (const PixelBox& changed : {PixelBox{9, 9, 43, 42}, PixelBox{169, 79, 193, 92}})
    EXPECT_TRUE(
        std::any_of(parts.begin(), parts.end(), [&](const PixelBox& p) { return holds(p, changed); }));
  EXPECT_LT(pixels(parts), pixels(std::vector<PixelBox>{shown.to_draw(1)}) / 3);

  // A back buffer two frames old: the changes of both frames.
  for (int i = 0; i < 4; ++i) q.corner(0, 0)[i].pos.y += 30;
  ASSERT_FALSE(shown.shows(q.data, 200, 100));
  const std::vector<PixelBox> two = shown.parts_to_draw(2);
  for (const PixelBox& changed : {PixelBox{9, 9, 43, 72}, PixelBox{169, 79, 193, 92}})
    EXPECT_TRUE(std::any_of(two.begin(), two.end(), [&](const PixelBox& p) { return holds(p, changed); }));
  EXPECT_EQ(shown.parts_to_draw(0), (std::vector<PixelBox>{{0, 0, 200, 100}})) << "an age not known";
  EXPECT_EQ(shown.parts_to_draw(9), (std::vector<PixelBox>{{0, 0, 200, 100}}))
      << "older than the changes kept";
}

// Joined boxes hold every pixel of the boxes given, in at most the number asked for;
// boxes that overlap or lie side by side become one, boxes far apart stay apart.
TEST(JoinBoxes, HoldEveryBoxInAFewWithoutTheSpaceBetweenFarOnes) {
  struct Case {
    const char* what;
    std::vector<PixelBox> boxes;
    std::size_t most;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"none", {}, 4, 0},
      {"empty boxes", {{5, 5, 5, 9}, {7, 7, 3, 3}}, 4, 0},
      {"one", {{0, 0, 10, 10}}, 4, 1},
      {"overlapping", {{0, 0, 100, 100}, {50, 50, 150, 150}}, 4, 1},
      {"glyphs of a row",
       {{0, 0, 8, 12}, {9, 0, 17, 12}, {18, 0, 26, 12}, {27, 0, 35, 12}, {36, 0, 44, 12}},
       4,
       1},
      {"far apart", {{0, 0, 100, 100}, {900, 900, 1000, 1000}}, 4, 2},
      {"a box inside another", {{0, 0, 500, 500}, {100, 100, 120, 120}}, 4, 1},
      {"more than asked for",
       {{0, 0, 100, 100},
        {900, 0, 1000, 100},
        {0, 900, 100, 1000},
        {900, 900, 1000, 1000},
        {450, 450, 550, 550}},
       3,
       3},
      {"one asked for", {{0, 0, 100, 100}, {900, 900, 1000, 1000}}, 1, 1},
  };
  for (const Case& c : cases) {
    const std::vector<PixelBox> joined = join_boxes(c.boxes, c.most);
    EXPECT_EQ(joined.size(), c.count) << c.what;
    for (const PixelBox& box : c.boxes) {
      if (box.empty()) continue;
      EXPECT_TRUE(std::any_of(joined.begin(), joined.end(), [&](const PixelBox& j) { return holds(j, box); }))
          << c.what;
    }
    for (const PixelBox& j : joined) EXPECT_FALSE(j.empty()) << c.what;
  }
  // Far boxes apart cost their own pixels, not the span between them.
  const std::vector<PixelBox> far =
      join_boxes(std::vector<PixelBox>{{0, 0, 100, 100}, {900, 900, 1000, 1000}}, 4);
  EXPECT_EQ(pixels(far), 20000);
}

// Clipped to a box, each command's scissor, as the OpenGL 3 renderer rounds it, is its
// whole-frame scissor cut to the box, at whole and fractional clips and at a scale of
// 1.25 pixels a point; a command outside the box is skipped.
TEST(ShownFrame, ClippedCommandsDrawExactlyTheirPixelsInTheBox) {
  // The renderer's rounding: columns [x, x + w), rows from the top [top, top + h).
  const auto scissor = [](const ImVec4& clip, const ImDrawData& d) {
    const float fb_h = float(int(d.DisplaySize.y * d.FramebufferScale.y));
    const ImVec2 lo((clip.x - d.DisplayPos.x) * d.FramebufferScale.x,
                    (clip.y - d.DisplayPos.y) * d.FramebufferScale.y);
    const ImVec2 hi((clip.z - d.DisplayPos.x) * d.FramebufferScale.x,
                    (clip.w - d.DisplayPos.y) * d.FramebufferScale.y);
    if (hi.x <= lo.x || hi.y <= lo.y) return PixelBox{};
    const int x = int(lo.x), w = int(hi.x - lo.x), gl_y = int(fb_h - hi.y), h = int(hi.y - lo.y);
    return PixelBox{x, int(fb_h) - gl_y - h, x + w, int(fb_h) - gl_y};
  };
  const std::vector<ImVec4> clips{
      {0, 0, 200, 100}, {10.7f, 3.6f, 120.5f, 77.2f}, {33.3f, 0, 47.1f, 99.6f}, {150, 80, 190, 95}};
  const PixelBox box{30, 20, 140, 70};
  for (const float scale : {1.0f, 1.25f}) {
    Quads q({{{0, 0, 200, 100}, {0, 0, 200, 100}, {0, 0, 200, 100}, {0, 0, 200, 100}}});
    q.data.DisplayPos = ImVec2(4, 6);
    q.data.FramebufferScale = ImVec2(scale, scale);
    std::vector<PixelBox> whole;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      q.lists[0]->CmdBuffer[int(i)].ClipRect =
          ImVec4(clips[i].x + 4, clips[i].y + 6, clips[i].z + 4, clips[i].w + 6);
      whole.push_back(scissor(q.lists[0]->CmdBuffer[int(i)].ClipRect, q.data));
    }
    clip_draw_data(q.data, box);
    for (std::size_t i = 0; i < clips.size(); ++i) {
      const PixelBox& w = whole[i];
      const PixelBox want{std::max(w.x0, box.x0), std::max(w.y0, box.y0), std::min(w.x1, box.x1),
                          std::min(w.y1, box.y1)};
      const PixelBox got = scissor(q.lists[0]->CmdBuffer[int(i)].ClipRect, q.data);
      if (want.empty())
        EXPECT_TRUE(got.empty()) << "clip " << i << " at scale " << scale;
      else
        EXPECT_EQ(got, want) << "clip " << i << " at scale " << scale;
    }
  }
}

// The parts of a box around a hole hold every pixel of the box outside the hole once,
// and none inside it: the clears of a frame drawn in parts around an opaque picture.
TEST(BoxesAround, HoldEachPixelOfTheBoxOutsideTheHoleOnce) {
  struct Case {
    const char* what;
    PixelBox box, hole;
  };
  const std::vector<Case> cases = {
      {"hole inside", {0, 0, 40, 30}, {10, 5, 30, 25}},
      {"hole across the box", {0, 0, 40, 30}, {-5, 10, 50, 20}},
      {"hole over a corner", {10, 10, 40, 30}, {0, 0, 20, 15}},
      {"hole apart", {0, 0, 40, 30}, {50, 50, 60, 60}},
      {"hole covering the box", {5, 5, 20, 20}, {0, 0, 40, 30}},
      {"no hole", {0, 0, 40, 30}, {}},
      {"empty box", {5, 5, 5, 20}, {0, 0, 10, 10}},
  };
  for (const Case& c : cases) {
    const std::vector<PixelBox> parts = boxes_around(c.box, c.hole);
    EXPECT_LE(parts.size(), 4u) << c.what;
    for (int y = -10; y < 60; ++y)
      for (int x = -10; x < 70; ++x) {
        const auto in = [&](const PixelBox& b) { return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1; };
        const int times = int(std::count_if(parts.begin(), parts.end(), in));
        const int wanted = in(c.box) && !in(c.hole) ? 1 : 0;
        ASSERT_EQ(times, wanted) << c.what << " at " << x << "," << y;
      }
  }
}

// The pixels inside a rectangle are those a quad over it covers whatever its rounding:
// a pixel in from each edge of the pixels it covers wholly, within the framebuffer.
TEST(PixelsInside, KeepAPixelInsideTheCoveredPixels) {
  struct Case {
    const char* what;
    std::array<float, 2> min, max, scale;
    PixelBox wanted;
  };
  const std::vector<Case> cases = {
      {"whole pixels", {10, 20}, {110, 70}, {1, 1}, {11, 21, 109, 69}},
      {"fractions", {10.5f, 20.25f}, {110.75f, 70.5f}, {1, 1}, {12, 22, 109, 69}},
      {"two pixels a point", {10.25f, 20}, {60, 45}, {2, 2}, {22, 41, 119, 89}},
      {"past the framebuffer", {-30, -30}, {500, 400}, {1, 1}, {0, 0, 320, 240}},
      {"too thin", {10, 10}, {11.5f, 50}, {1, 1}, {}},
      {"empty", {10, 10}, {10, 50}, {1, 1}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pixels_inside(c.min, c.max, c.scale, 320, 240), c.wanted) << c.what;
}

}  // namespace
}  // namespace tintaver::app

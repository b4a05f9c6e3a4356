/*
 * Drives the widget interaction layer frame by frame: pointer responses, per-widget memory, eased
 * booleans and clamping. Results depend on what earlier frames left behind, so the order of the
 * frame calls is part of each pointer test. The animation tests fix DeltaTime, which makes every
 * step a known fraction of the way.
 */
#include "sidebar/kit/widgets/interact.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sidebar/kit/widgets/paint.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::ui {
namespace {

const ImRect kBox(ImVec2(100, 100), ImVec2(200, 132));

// One frame with the pointer at `pos`, the box sensed under a fixed id.
Response frame(testing::ImGuiFrames& f, ImVec2 pos, bool down, std::uint8_t sense = kClickDrag,
               bool dim = false, bool live = false) {
  // The pointer is set before the frame begins, so that this frame already sees the new position
  // and button.
  f.mouse(pos, down);
  f.begin();
  paint::DisabledScope scope(dim);
  const Response r = interact(id_of("box"), kBox, sense, live);
  f.end();
  return r;
}

TEST(Interaction, ClicksDoubleClicksAndSecondaryClicks) {
  testing::ImGuiFrames f;
  const ImVec2 in(150, 116), out(20, 20);
  EXPECT_FALSE(frame(f, out, false).hovered);
  EXPECT_TRUE(frame(f, in, false).hovered);
  Response press = frame(f, in, true);
  EXPECT_TRUE(press.pressed);
  EXPECT_FALSE(press.clicked);
  EXPECT_EQ(press.press_origin.x, 150.0f);
  // A click is reported on release, whereas a double click is reported on the second press, one
  // frame before that button comes up.
  EXPECT_TRUE(frame(f, in, false).clicked);
  EXPECT_TRUE(frame(f, in, true).double_clicked);
  frame(f, in, false);

  // The helper's flag drives the primary button, so the secondary one is set directly in the IO
  // and cleared again by hand.
  ImGui::GetIO().MouseDown[1] = true;
  EXPECT_TRUE(frame(f, in, false).secondary_clicked);
  ImGui::GetIO().MouseDown[1] = false;
}

TEST(Interaction, DragsStartRunAndStop) {
  testing::ImGuiFrames f;
  frame(f, ImVec2(120, 116), false);
  EXPECT_FALSE(frame(f, ImVec2(120, 116), true).dragged);
  // Holding still was not a drag; ten pixels of travel make it one. drag_started lasts a single
  // frame, while press_origin stays at 120 throughout.
  const Response start = frame(f, ImVec2(130, 116), true);
  EXPECT_TRUE(start.drag_started);
  EXPECT_TRUE(start.dragged);
  const Response run = frame(f, ImVec2(260, 300), true);  // outside the box, still held
  EXPECT_TRUE(run.dragged);
  EXPECT_FALSE(run.drag_started);
  EXPECT_EQ(run.press_origin.x, 120.0f);
  const Response stop = frame(f, ImVec2(260, 300), false);
  EXPECT_TRUE(stop.drag_stopped);
  EXPECT_FALSE(stop.dragged);
}

TEST(Interaction, TheDisabledFlagLeavesHoverAndLetsLiveWidgetsClick) {
  testing::ImGuiFrames f;
  const ImVec2 in(150, 116);
  frame(f, in, false, kClick, true);
  frame(f, in, true, kClick, true);
  const Response dimmed = frame(f, in, false, kClick, true);
  EXPECT_TRUE(dimmed.hovered);
  EXPECT_FALSE(dimmed.clicked);

  // The last argument marks the widget as live, which lets its click through although the same
  // disabled scope is active.
  frame(f, in, true, kClick, true, true);
  EXPECT_TRUE(frame(f, in, false, kClick, true, true).clicked);
}

TEST(Interaction, MemoryLapsesWhenUntouchedForAFrame) {
  testing::ImGuiFrames f;
  const ImGuiID a = 7, b = 8;
  f.begin();
  memory().get_or(a, 1.5f);
  memory().get_or(b, 2);
  f.end();
  f.begin();
  EXPECT_EQ(*memory().find<float>(a), 1.5f);
  // Asking counts as a touch whatever the type. b holds an int, so the float lookup yields null.
  EXPECT_EQ(memory().find<float>(b), nullptr);  // the wrong type finds nothing but keeps it alive
  f.end();
  f.begin();
  EXPECT_NE(memory().find<float>(a), nullptr);
  f.end();
  // A frame that touches nothing lets a lapse; b, last touched two frames earlier, is gone as
  // well, hence the size of zero.
  f.begin();
  f.end();
  f.begin();
  EXPECT_EQ(memory().find<float>(a), nullptr);
  EXPECT_EQ(memory().size(), 0u);
  f.end();
}

TEST(Interaction, AnimatedBoolEasesTowardsItsTarget) {
  testing::ImGuiFrames f;
  ImGui::GetIO().DeltaTime = 0.25f;
  const auto step = [&](bool target) {
    f.begin();
    const float t = animate_bool(42, target, 1.0f);
    f.end();
    return t;
  };
  // The first call adopts its target at once, so nothing eases in from elsewhere. After that each
  // frame moves 0.25 / 1.0 of the way, and a reversal continues from the current value: 0.5 goes
  // back to 0.25.
  EXPECT_EQ(step(false), 0.0f);
  EXPECT_EQ(step(true), 0.25f);
  EXPECT_EQ(step(true), 0.5f);
  EXPECT_EQ(step(false), 0.25f);
  // 1 - (1 - 0.5)^3 = 0.875.
  EXPECT_FLOAT_EQ(ease_out_cubic(0.5f), 0.875f);
  EXPECT_EQ(ease_out_cubic(1.0f), 1.0f);
}

// A moving value asks for the next frame in every frame until it rests; at rest it
// asks for none.
TEST(Interaction, AnimatedBoolAsksForFramesUntilItRests) {
  testing::ImGuiFrames f;
  ImGui::GetIO().DeltaTime = 0.25f;
  // Drops a request an earlier test may have left pending, which would make the first step look as
  // if it had asked.
  take_frame_request();
  const auto step = [&](bool target) {
    f.begin();
    animate_bool(7, target, 1.0f);
    f.end();
    return take_frame_request();
  };
  EXPECT_FALSE(step(false)) << "it starts at rest";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(step(true)) << "frame " << i << " of the way";
  EXPECT_FALSE(step(true)) << "the fourth step reaches the target";
  EXPECT_FALSE(step(true));
  EXPECT_FALSE(take_frame_request()) << "a request is taken once";
}

TEST(Interaction, SafeClampIsDefinedForCrossedBounds) {
  struct Case {
    float v, lo, hi, want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With crossed bounds the lower one wins, so 5 between 10 and 0 gives 10, and NaN also falls to
  // the lower bound. std::clamp is undefined when the bounds are crossed.
  const Case cases[] = {{5, 0, 10, 5}, {-1, 0, 10, 0}, {11, 0, 10, 10}, {5, 10, 0, 10}, {nan, 2, 3, 2}};
  for (const Case& c : cases) EXPECT_EQ(safe_clamp(c.v, c.lo, c.hi), c.want);
}

}  // namespace
}  // namespace tintaver::sidebar::ui

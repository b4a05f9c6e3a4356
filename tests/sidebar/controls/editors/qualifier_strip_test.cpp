/*
 * Exercises the strip that edits a qualifier window of four handles and two gammas. The geometry
 * is tested without frames: strip_grab turns a pointer position into a grab, and apply_strip_drag
 * moves the window's handles by that grab. The rule behind most checks is that the handles stay in
 * ascending order whatever the drag. A last test runs the whole widget in ImGui frames with the
 * Alt key and a double click.
 */
#include "sidebar/controls/editors/qualifier_strip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::editors {
namespace {

// A plot 300 × 64 at the origin; handles are inset by 4 at each end.
const StripPlot kPlot{ImRect(ImVec2(0, 0), ImVec2(300, 64)), 4.0f};
// The diamond height comes to 53.5, near the plot's foot, and the knob height is 10, near its top.
constexpr float kDiamondY = 64.0f - 7.0f - 3.5f, kKnobY = 10.0f;

// The default height of 30 lies between the knobs at 10 and the diamonds at 53.5, so the cases
// that leave it out differ in x alone.
StripGrab grab_at(const AxisWindow& w, float x, float y = 30.0f) {
  return strip_grab(w, kPlot, ImVec2(x, y), 9.0f, kDiamondY, kKnobY);
}

// Equal neighbours count as ordered, since a plateau may be pinched to a point.
bool ordered(const AxisWindow& w) {
  const auto& h = w.handles;
  return h[0] <= h[1] && h[1] <= h[2] && h[2] <= h[3];
}

TEST(QualifierStrip, PlateauReadouts) {
  // The readout names the two inner handles, the ends of the plateau: two decimals for lightness,
  // whole degrees for hue.
  EXPECT_EQ(plateau_text({Axis::Lightness, {0.1f, 0.25f, 0.75f, 0.9f}}), "0.25 – 0.75");
  EXPECT_EQ(plateau_text({Axis::Hue, {80, 108, 172, 200}}), "108° – 172°");
}

TEST(QualifierStrip, AltDragBendsTheGammaBySqrtSixPerSixtyPoints) {
  // Going from 100 up to 40 is 60 points and multiplies the gamma by 2.449, the root of 6. Going
  // up to 0 gives the same, as the travel counts for 60 points at most. 30 points down is half the
  // travel and divides by the root of that factor. The last two cases meet the limits: 1 / 2.449
  // is held at 0.5, and 2 × 2.449 at 3.
  EXPECT_NEAR(dragged_gamma(1.0f, 100.0f, 40.0f), 2.449f, 5e-4);
  EXPECT_NEAR(dragged_gamma(1.0f, 100.0f, 0.0f), 2.449f, 5e-4);
  EXPECT_NEAR(dragged_gamma(1.0f, 100.0f, 130.0f), 1.0f / std::sqrt(2.449f), 5e-4);
  EXPECT_FLOAT_EQ(dragged_gamma(1.0f, 100.0f, 160.0f), 0.5f);
  EXPECT_FLOAT_EQ(dragged_gamma(2.0f, 100.0f, 40.0f), 3.0f);
}

TEST(QualifierStrip, HitTestTakesHandlesSidesAndTheBody) {
  const AxisWindow w{Axis::Lightness, {0.1f, 0.3f, 0.7f, 0.9f}, 1, 1, true};
  const float x1 = strip_x_of(Axis::Lightness, kPlot, 0.3f), x2 = strip_x_of(Axis::Lightness, kPlot, 0.7f);
  struct Case {
    float x;
    StripGrab::Kind kind;
    std::uint8_t index;
  };
  // A plateau's outer fifths still belong to the sides, index 0 for the low one and 1 for the high
  // one; its middle moves the whole window. 0.98 is beyond the last handle at 0.9, so nothing is
  // grabbed there.
  const Case cases[] = {
      {x1 + 2.0f, StripGrab::Kind::Handle, 1},
      {strip_x_of(Axis::Lightness, kPlot, 0.9f) - 4.0f, StripGrab::Kind::Handle, 3},
      {strip_x_of(Axis::Lightness, kPlot, 0.2f), StripGrab::Kind::Side, 0},
      {x1 + (x2 - x1) * 0.2f, StripGrab::Kind::Side, 0},
      {(x1 + x2) / 2.0f, StripGrab::Kind::Body, 0},
      {x1 + (x2 - x1) * 0.8f, StripGrab::Kind::Side, 1},
      {strip_x_of(Axis::Lightness, kPlot, 0.8f), StripGrab::Kind::Side, 1},
      {strip_x_of(Axis::Lightness, kPlot, 0.98f), StripGrab::Kind::None, 0},
  };
  for (const Case& c : cases) {
    const StripGrab g = grab_at(w, c.x);
    EXPECT_EQ(g.kind, c.kind) << c.x;
    // The index has a meaning for handles and sides only, so it is not compared for the body or
    // for no grab.
    if (c.kind == StripGrab::Kind::Handle || c.kind == StripGrab::Kind::Side) {
      EXPECT_EQ(g.index, c.index) << c.x;
    }
  }
  // Of two coincident plateau handles the pointer's side decides.
  const AxisWindow pinched{Axis::Lightness, {0.2f, 0.5f, 0.5f, 0.8f}, 1, 1, true};
  const float x = strip_x_of(Axis::Lightness, kPlot, 0.5f);
  EXPECT_EQ(grab_at(pinched, x - 1.0f, kKnobY).index, 1);
  EXPECT_EQ(grab_at(pinched, x + 1.0f, kKnobY).index, 2);
}

TEST(QualifierStrip, AWrappingHueWindowDrawsAndDragsOnItsOwnTurn) {
  AxisWindow w{Axis::Hue, {340, 350, 370, 380}, 1, 1, true};
  EXPECT_NEAR(strip_x_of(Axis::Hue, kPlot, 370.0f), strip_x_of(Axis::Hue, kPlot, 10.0f), 1e-3);
  EXPECT_NEAR(strip_x_of(Axis::Hue, kPlot, 350.0f), strip_x_of(Axis::Hue, kPlot, 350.0f), 1e-3);
  StripGrab handle{StripGrab::Kind::Handle, 3};
  // 380° is drawn at the place of 20°. The handle has to come back as 380 and not 20, or it would
  // fall below its neighbour at 370.
  EXPECT_TRUE(apply_strip_drag(handle, w, kPlot, ImVec2(strip_x_of(Axis::Hue, kPlot, 380.0f), 30.0f)));
  EXPECT_NEAR(w.handles[3], 380.0f, 1e-3);

  // The body dragged right past 360° comes back to its first turn.
  AxisWindow body{Axis::Hue, {300, 320, 340, 350}, 1, 1, true};
  // The body is held at 0.1 of the axis and dropped at 0.3, a shift of 0.2 turns or 72°. The first
  // handle goes from 300 to 372, which comes back as 12, and the others must follow by the same
  // turn to stay in order.
  StripGrab grab{StripGrab::Kind::Body, 0, 0.1f};
  apply_strip_drag(grab, body, kPlot, ImVec2(4.0f + 292.0f * 0.3f, 30.0f));
  EXPECT_GE(body.handles[0], 0.0f);
  EXPECT_LT(body.handles[0], 360.0f);
  EXPECT_NEAR(body.handles[0], 12.0f, 0.01f);
  EXPECT_TRUE(ordered(body));
}

TEST(QualifierStrip, SidesStopAtTheAxisEndAndTheOtherPlateauEdge) {
  AxisWindow w{Axis::Chroma, {0.02f, 0.06f, 0.2f, 0.3f}, 1, 1, true};
  // Grabbed at x 150, which is (150 - 4) / 292 = 0.5 of the axis, and pulled past the plot's right
  // end. The outer handle stops at 0.37, the end of the chroma axis.
  StripGrab high{StripGrab::Kind::Side, 1, strip_unit_at(kPlot, 150.0f)};
  apply_strip_drag(high, w, kPlot, ImVec2(400.0f, 30.0f));
  EXPECT_NEAR(w.handles[3], 0.37f, 1e-5);
  EXPECT_TRUE(ordered(w));
  StripGrab low{StripGrab::Kind::Side, 0, strip_unit_at(kPlot, 10.0f)};
  apply_strip_drag(low, w, kPlot, ImVec2(400.0f, 30.0f));
  // The low side pulled to the right stops where its plateau edge meets the other one, so the
  // plateau closes to a point and does not turn over.
  EXPECT_NEAR(w.handles[1], w.handles[2], 1e-6);
  EXPECT_TRUE(ordered(w));
}

// Every handle, side and the body swept across the whole plot and back on each axis,
// from windows with narrow, pinched and wide plateaus: the handles stay ordered.
TEST(QualifierStrip, SweepingEveryGrabAcrossTheWholeRangeKeepsTheHandlesOrdered) {
  // A fixed seed gives the same windows on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const Axis axes[] = {Axis::Lightness, Axis::Chroma, Axis::Hue};
  const StripGrab grabs[] = {{StripGrab::Kind::Handle, 0}, {StripGrab::Kind::Handle, 1},
                             {StripGrab::Kind::Handle, 2}, {StripGrab::Kind::Handle, 3},
                             {StripGrab::Kind::Side, 0},   {StripGrab::Kind::Side, 1},
                             {StripGrab::Kind::Body, 0}};
  for (const Axis axis : axes) {
    for (int trial = 0; trial < 300; ++trial) {
      std::array<float, 4> u{unit(random), unit(random), unit(random), unit(random)};
      std::sort(u.begin(), u.end());
      // Every third window starts with a plateau of no width, where the two inner handles are most
      // easily swapped.
      if (trial % 3 == 0) u[2] = u[1];
      AxisWindow start{axis, {}, 1, 1, true};
      for (std::size_t k = 0; k < 4; ++k) start.handles[k] = film_simulation::axis_from_unit(axis, u[k]);
      for (StripGrab grab : grabs) {
        AxisWindow w = start;
        // x 150 is the middle of the plot, so each drag starts from a grab at 0.5 and moves on
        // from there.
        grab.a = strip_unit_at(kPlot, 150.0f);
        for (float x = 150.0f; x <= 330.0f; x += 0.7f) {
          apply_strip_drag(grab, w, kPlot, ImVec2(x, 30.0f));
          ASSERT_TRUE(ordered(w)) << static_cast<int>(axis) << " " << w.handles[0] << " " << w.handles[1]
                                  << " " << w.handles[2] << " " << w.handles[3];
        }
        // Goes on with the window as the first sweep left it, pressed against the right end, so
        // the way back starts from a limit. Both sweeps run 30 points past the plot.
        for (float x = 330.0f; x >= -30.0f; x -= 0.9f) {
          apply_strip_drag(grab, w, kPlot, ImVec2(x, 30.0f));
          ASSERT_TRUE(ordered(w)) << static_cast<int>(axis) << " " << w.handles[0] << " " << w.handles[1]
                                  << " " << w.handles[2] << " " << w.handles[3];
        }
        // One jump to each end from the middle, where a side stops at the other edge.
        for (float x : {400.0f, -100.0f}) {
          // The window and the grab are set back, so each jump is one large step from the starting
          // window; the sweeps reach the ends in steps of less than a point.
          w = start;
          grab.a = strip_unit_at(kPlot, 150.0f);
          apply_strip_drag(grab, w, kPlot, ImVec2(x, 30.0f));
          ASSERT_TRUE(ordered(w)) << static_cast<int>(axis) << " " << w.handles[0] << " " << w.handles[1]
                                  << " " << w.handles[2] << " " << w.handles[3];
        }
      }
    }
  }
}

// The whole strip in frames: an Alt-drag of 60 points up from gamma 1 over the high
// side gives 2.449, and a double click there gives 1 again.
TEST(QualifierStrip, AltDragAndDoubleClickInTheWidget) {
  testing::ImGuiFrames f;
  AxisWindow w{Axis::Lightness, {0.1f, 0.3f, 0.6f, 0.9f}, 1, 1, true};
  const ImGuiID id = 42;
  bool changed = false;
  const auto frame = [&](ImVec2 at, bool down) {
    // A drag may report its change in one frame and not in the next, so the results are gathered
    // until the flag is cleared for the second half.
    f.mouse(at, down);
    f.begin();
    changed |= qualifier_strip("Lightness", w, {}, id, 140.0f);
    f.end();
  };
  // The plot starts at 4 + 18 + 6 = 28 and is 64 high.
  ImGui::GetIO().KeyAlt = true;
  // The plot covers y 28 to 92, so the press at 90 is just inside its foot. The first frame rests
  // the pointer there before the button goes down.
  frame(ImVec2(600, 90), false);
  frame(ImVec2(600, 90), true);
  // Small steps make it a real drag, from 90 up to 30, the full 60 points. At x 600 the pointer is
  // over the high side, so gamma_lo has to stay at 1.
  for (float y = 86.0f; y >= 30.0f; y -= 4.0f) frame(ImVec2(600, y), true);
  frame(ImVec2(600, 30), true);
  frame(ImVec2(600, 30), false);
  ImGui::GetIO().KeyAlt = false;
  EXPECT_TRUE(changed);
  EXPECT_NEAR(w.gamma_hi, 2.449f, 5e-3);
  EXPECT_FLOAT_EQ(w.gamma_lo, 1.0f);
  changed = false;
  // Rest, press, release and press again on one spot: the second press already makes the double
  // click, so no further release is needed. Alt is up by now, which keeps these presses from
  // bending the gamma.
  frame(ImVec2(600, 60), false);
  frame(ImVec2(600, 60), true);
  frame(ImVec2(600, 60), false);
  frame(ImVec2(600, 60), true);
  EXPECT_TRUE(changed);
  EXPECT_FLOAT_EQ(w.gamma_hi, 1.0f);
}

}  // namespace
}  // namespace tintaver::sidebar::editors

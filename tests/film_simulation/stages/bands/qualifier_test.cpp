/*
 * Pins the numbers by which a band weighs a colour: four-handle windows on lightness, chroma and
 * hue, their joint weight under invert and opacity, and two-anchor ramps that turn an axis reading
 * into a value. Hue is the special case, since it wraps at 360 while handles and anchors must
 * rise, and so may run below 0 or past 360. Picks and handle moves edit the windows in place and
 * must keep that order.
 */
#include "film_simulation/stages/bands/qualifier.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tintaver::film_simulation {
namespace {

// The weight climbs from 0 at h0 to 1 at h1, holds until h2 and is back at 0 by h3, so pass the
// handles in rising order.
AxisWindow window(Axis axis, float h0, float h1, float h2, float h3) {
  return {axis, {h0, h1, h2, h3}, 1, 1, true};
}

// On the edge from 0.2 to 0.3, 0.25 is half way and weighs 0.5. Equal upper handles at the end of
// the axis (lightness 1, chroma 0.37) leave the window open above, while at 0.6 they cut off.
TEST(AxisWindow, Weights) {
  struct Case {
    AxisWindow w;
    float x;
    float weight;
  };
  const Case cases[] = {
      {window(Axis::Hue, -10, -5, 5, 10), 358, 1},  // wraps to -2
      {window(Axis::Hue, -10, -5, 5, 10), 180, 0},
      {window(Axis::Hue, 0, 10, 350, 360), 123, 1},           // 360 wide weighs every hue
      {window(Axis::Lightness, 0.2f, 0.3f, 1, 1), 1.08f, 1},  // open top
      {window(Axis::Lightness, 0.2f, 0.3f, 0.9f, 1), 1, 0},
      {window(Axis::Lightness, 0.2f, 0.3f, 0.9f, 1), 0.25f, 0.5f},
      {window(Axis::Lightness, 0.3f, 0.3f, 0.6f, 0.6f), 0.3f, 1},  // hard window, inclusive
      {window(Axis::Lightness, 0.3f, 0.3f, 0.6f, 0.6f), 0.6f, 1},
      {window(Axis::Lightness, 0.3f, 0.3f, 0.6f, 0.6f), 0.61f, 0},
      {window(Axis::Chroma, 0, 0, 0.37f, 0.37f), 5, 1},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.w.weight(c.x), c.weight) << c.x;
}

TEST(Qualifier, HueWindowNeverTouchesGreysAndInvertFlips) {
  Qualifier q;
  q.hue = window(Axis::Hue, 0, 0, 360, 360);
  // Chroma 0 has no meaningful hue, so even a full-circle window gives it 0.
  EXPECT_EQ(q.band_weight(0.5f, 0.0f, 100.0f), 0.0f);
  EXPECT_FLOAT_EQ(q.band_weight(0.5f, 0.05f, 100.0f), 1.0f);
  q.invert = true;
  q.opacity = 0.5f;
  // Invert comes before opacity: (1 - 0) * 0.5 = 0.5, where the other order would give 1 - 0 * 0.5
  // = 1.
  EXPECT_FLOAT_EQ(q.band_weight(0.5f, 0.0f, 100.0f), 0.5f);
  EXPECT_FLOAT_EQ(q.weight(Axis::Lightness, 0.2f).second, 0.5f);
}

TEST(Wire, RampValues) {
  // Coinciding anchors leave no width to divide by; a driver below them reads the first value, 2.
  const Wire flat{Axis::Lightness, 0.5f, 2, 0.5f, 9};
  EXPECT_EQ(flat.value(0.0f, 0, 0), 2.0f);
  const Wire ramp{Axis::Lightness, 0, 0, 1, 1};
  EXPECT_FLOAT_EQ(ramp.value(0.5f, 0, 0), 0.5f);
  EXPECT_FLOAT_EQ(ramp.value(2.0f, 0, 0), 1.0f);
  // A hue driver over [300, 420] reaches hues near 0 through the wrap.
  const Wire hue{Axis::Hue, 300, 0, 420, 1};
  // Hue 0 is read as 360, and (360 - 300) / (420 - 300) = 0.5.
  EXPECT_FLOAT_EQ(hue.value(0, 0, 0), 0.5f);
}

TEST(AxisSlider, ChromaMapping) {
  EXPECT_NEAR(axis_from_unit(Axis::Chroma, 1), 0.37f, 1e-6);
  EXPECT_FLOAT_EQ(axis_to_unit(Axis::Chroma, 0.37f), 1.0f);
  // Chroma past 0.37 pins the slider at its end.
  EXPECT_FLOAT_EQ(axis_to_unit(Axis::Chroma, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(axis_to_unit(Axis::Hue, 90), 0.25f);
  EXPECT_NEAR(axis_to_unit(Axis::Chroma, axis_from_unit(Axis::Chroma, 0.3f)), 0.3f, 1e-5);
}

TEST(AxisWindow, EditsKeepHandlesOrdered) {
  AxisWindow w = window(Axis::Lightness, 0.2f, 0.3f, 0.6f, 0.7f);
  w.move_handle(1, 0.9f);
  EXPECT_EQ(w.handles[1], 0.6f);
  // Handle 0 stops at handle 1, which the move before left at 0.6.
  w.move_handle(0, 0.9f);
  EXPECT_EQ(w.handles[0], 0.6f);
  w.move_handle(3, NAN);
  EXPECT_TRUE(check_handles(w.handles).ok());

  Qualifier q;
  q.hue = window(Axis::Hue, 0, 0, 0, 0);
  q.hue->enabled = false;
  q.centre_on_pick(0.05f, 0.01f, 350);
  EXPECT_TRUE(q.lightness.enabled);
  EXPECT_EQ(q.lightness.handles[0], 0.0f);  // clamped at 0
  EXPECT_FLOAT_EQ(q.lightness.handles[2], 0.15f);
  EXPECT_TRUE(q.hue->enabled);
  // The flat part reaches 15 degrees either side of the pick: 350 - 15 = 335.
  EXPECT_FLOAT_EQ(q.hue->handles[1], 335.0f);
  q.extend_to_pick(0.5f, 0.01f, 5);  // hue 5 is brought next to 350
  EXPECT_FLOAT_EQ(q.lightness.handles[2], 0.6f);
  // Hue 5 becomes 365, and 365 + 15 = 380; left at 5 it would break the rising order.
  EXPECT_FLOAT_EQ(q.hue->handles[2], 380.0f);
  const Qualifier before = q;
  q.centre_on_pick(NAN, NAN, NAN);  // a non-number pick keeps the ordered windows
  EXPECT_EQ(q, before);
}

TEST(Qualifier, ReadingChecksName) {
  EXPECT_EQ(check_handles({350, 355, 5, 10}).message(), "handles out of order: 350 355 5 10");
  EXPECT_EQ(check_ramp_anchors({Axis::Lightness, 0.5f, 0, 0.25f, 0}).message(),
            "ramp anchors out of order: 0.5 > 0.25");
  // NaN compares false with everything, so a bare "first > second" test would let it through.
  EXPECT_FALSE(check_ramp_anchors({Axis::Lightness, NAN, 0, 1, 0}).ok());
  EXPECT_EQ(plain_decimal(1e20f), "100000002004087734272");
  EXPECT_EQ(clamp_gamma(0.2f), 0.5f);
  EXPECT_EQ(clamp_gamma(7), 3.0f);
}

}  // namespace
}  // namespace tintaver::film_simulation

/*
 * Checks the ramp editor from its arithmetic up to a drawn frame. A Wire holds two anchors on a
 * driver axis and a value at each, and a RampPlot maps both to pixels and back. ramp_grab turns a
 * press into a RampDrag, which apply_ramp_drag then uses to move the Wire. Most expectations can
 * be worked out by hand from one plot geometry; only the last test runs ImGui frames.
 */
#include "sidebar/controls/editors/ramp_editor.hpp"

#include <gtest/gtest.h>

#include "sidebar/kit/widgets/theme_flags.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::editors {
namespace {

// A plot 300 × 92 at the origin over the whole lightness axis: x(d) = 4 + 292 d.
RampPlot lightness_plot(float min = 0.0f, float max = 1.0f) {
  // Vertically the inset leaves 92 - 2 × 4 = 84, with min at y = 88 and max at y = 4.
  return {ImRect(ImVec2(0, 0), ImVec2(300, 92)), {Axis::Lightness, 0.0f, 1.0f}, 4.0f, min, max};
}

TEST(RampEditor, ReadoutsWriteTheValuesAsTheRangeAsks) {
  struct Case {
    Wire wire;
    RampTarget::Kind target;
    float min, max;
    const char* text;
  };
  // A range starting at 0 is written without signs, one reaching below 0 with them; -0.0 must come
  // out as +0.00.
  const Case cases[] = {
      {{Axis::Lightness, 0, 0.05f, 1, 0.05f}, RampTarget::Kind::Tint, 0.0f, 0.25f, "0.05 / 0.05"},
      {{Axis::Hue, 0, 10.0f, 360, -5.0f}, RampTarget::Kind::HueShift, -30.0f, 30.0f, "+10° / -5°"},
      {{Axis::Chroma, 0, -0.0f, 0.37f, 0.5f}, RampTarget::Kind::ChromaGain, -1.0f, 1.0f, "+0.00 / +0.50"},
  };
  for (const Case& c : cases) EXPECT_EQ(ramp_readout(c.wire, {c.target}, c.min, c.max), c.text);
}

TEST(RampEditor, SwitchingTheDriverRescalesTheAnchorsAndKeepsTheValues) {
  Wire w{Axis::Lightness, 0.25f, 0.1f, 0.75f, -0.2f};
  // Each anchor keeps its fraction of the axis: 0.25 of 1 becomes 90 of 360, then 0.0925 of 0.37.
  switch_driver(w, Axis::Hue);
  EXPECT_EQ(w.driver, Axis::Hue);
  EXPECT_FLOAT_EQ(w.d0, 90.0f);
  EXPECT_FLOAT_EQ(w.d1, 270.0f);
  EXPECT_FLOAT_EQ(w.v0, 0.1f);
  EXPECT_FLOAT_EQ(w.v1, -0.2f);
  switch_driver(w, Axis::Chroma);
  EXPECT_FLOAT_EQ(w.d0, 0.25f * 0.37f);
}

TEST(RampEditor, TheColorizeDefaultLiesAFifthAboveTheZeroLineOnTheInset) {
  const RampPlot plot = lightness_plot(0.0f, 0.25f);
  EXPECT_FLOAT_EQ(plot.y_of(0.0f), 88.0f);
  const Wire w{Axis::Lightness, 0.0f, 0.05f, 1.0f, 0.05f};
  for (float d : {0.0f, 0.3f, 1.0f}) EXPECT_NEAR(plot.y_of(ramp_value(w, d)), 88.0f - 84.0f / 5.0f, 1e-4);
}

TEST(RampEditor, APressTakesTheNearerAnchorOrAThirdOfTheSpan) {
  const RampPlot plot = lightness_plot();
  const Wire w{Axis::Lightness, 0.2f, 0.0f, 0.8f, 0.0f};
  // x0 = 62.4 and x1 = 237.6, so the thirds meet at 120.8 and 179.2. A press exactly 9 from an
  // anchor still takes it; x1 + 20 is out of reach and outside the span, so it takes nothing.
  const float x0 = plot.x_of(0.2f), x1 = plot.x_of(0.8f);
  struct Case {
    float px;
    RampDrag::Kind kind;
    std::uint8_t anchor;
    RampDrag::Third third;
  };
  const Case cases[] = {
      {x1 + 5.0f, RampDrag::Kind::Anchor, 1, RampDrag::Third::Middle},
      {x0 - 9.0f, RampDrag::Kind::Anchor, 0, RampDrag::Third::Middle},
      {x0 + 20.0f, RampDrag::Kind::Span, 0, RampDrag::Third::Low},
      {(x0 + x1) / 2.0f, RampDrag::Kind::Span, 0, RampDrag::Third::Middle},
      {x1 - 20.0f, RampDrag::Kind::Span, 0, RampDrag::Third::High},
      {x1 + 20.0f, RampDrag::Kind::None, 0, RampDrag::Third::Middle},
  };
  for (const Case& c : cases) {
    const RampDrag g = ramp_grab(plot, w, c.px, 9.0f);
    EXPECT_EQ(g.kind, c.kind) << c.px;
    // The anchor and the third are compared only for the kind that uses them; elsewhere in the
    // table they are filler.
    if (c.kind == RampDrag::Kind::Anchor) {
      EXPECT_EQ(g.anchor, c.anchor) << c.px;
    }
    if (c.kind == RampDrag::Kind::Span) {
      EXPECT_EQ(g.third, c.third) << c.px;
    }
  }
  const Wire together{Axis::Lightness, 0.5f, 0.1f, 0.5f, 0.2f};
  // With both anchors on one spot the first is taken, even by a press to their right, and its
  // value holds beyond them.
  EXPECT_EQ(ramp_grab(plot, together, plot.x_of(0.5f) + 3.0f, 9.0f).anchor, 0);
  EXPECT_FLOAT_EQ(ramp_value(together, 0.9f), 0.1f);
}

TEST(RampEditor, DragsKeepTheAnchorsInOrderAndInRange) {
  const RampPlot plot = lightness_plot(-0.25f, 0.25f);
  Wire w{Axis::Lightness, 0.2f, 0.0f, 0.6f, 0.0f};
  RampDrag anchor{RampDrag::Kind::Anchor, 0};
  // The anchor goes to the pointer but stops at its neighbour: 0.9 becomes d1 = 0.6.
  apply_ramp_drag(anchor, w, plot, ImVec2(plot.x_of(0.9f), plot.y_of(0.1f)));
  EXPECT_FLOAT_EQ(w.d0, 0.6f);
  EXPECT_NEAR(w.v0, 0.1f, 1e-6);
  // y grows downwards, so a pointer above the plot gives the largest value.
  apply_ramp_drag(anchor, w, plot, ImVec2(-50.0f, -50.0f));
  EXPECT_FLOAT_EQ(w.d0, 0.0f);
  EXPECT_FLOAT_EQ(w.v0, 0.25f);

  // The middle third moves both anchors by the same steps until one value meets the
  // range's end; then only the other keeps moving.
  w = {Axis::Lightness, 0.2f, 0.2f, 0.6f, 0.0f};
  // The drag starts at d = (150 - 4) / 292 = 0.5 and v = 0, as 46 is halfway between 88 and 4. The
  // step is +0.1 on both axes: v0 would reach 0.3 and stops at 0.25.
  RampDrag span{RampDrag::Kind::Span, 0, RampDrag::Third::Middle, plot.d_at(150.0f), plot.v_at(46.0f)};
  apply_ramp_drag(span, w, plot, ImVec2(150.0f + 0.1f * 292.0f, plot.y_of(0.1f)));
  EXPECT_NEAR(w.d0, 0.3f, 1e-5);
  EXPECT_NEAR(w.d1, 0.7f, 1e-5);
  EXPECT_FLOAT_EQ(w.v0, 0.25f);
  EXPECT_NEAR(w.v1, 0.1f, 1e-5);
}

TEST(RampEditor, TheDomainIsTheEnabledWindowOnTheDriver) {
  Qualifier q;
  EXPECT_FLOAT_EQ(ramp_domain(Axis::Hue, q).hi, 360.0f);
  // The outer handles bound the domain, not the inner pair 0.06 and 0.2.
  q.chroma = {Axis::Chroma, {0.02f, 0.06f, 0.2f, 0.3f}, 1, 1, true};
  const RampDomain d = ramp_domain(Axis::Chroma, q);
  EXPECT_FLOAT_EQ(d.lo, 0.02f);
  EXPECT_FLOAT_EQ(d.hi, 0.3f);
  EXPECT_NEAR(domain_position(d, domain_unit(d, 0.1f)), 0.1f, 1e-6);
  // An anchor outside the window is drawn at the nearer edge of the plot.
  const RampPlot plot{ImRect(ImVec2(0, 0), ImVec2(300, 92)), d, 4.0f, -1.0f, 1.0f};
  EXPECT_FLOAT_EQ(plot.x_of(0.37f), 296.0f);
}

// A double click on the plot sets both values to 0 and keeps the anchors.
TEST(RampEditor, ADoubleClickResetsTheValues) {
  testing::ImGuiFrames f;
  Wire w{Axis::Lightness, 0.2f, 0.1f, 0.7f, -0.1f};
  const Qualifier q;
  bool changed = false;
  const auto frame = [&](bool down, float t) {
    f.mouse(ImVec2(150, 80), down);
    ImGui::GetIO().DeltaTime = t;
    f.begin();
    changed |= ramp_editor({RampTarget::Kind::LightnessShift}, w, "Lightness", q, false, ImGui::GetID("r"),
                           -0.25f, 0.25f);
    f.end();
  };
  // The two presses are 2/60 s apart on one spot with a release between, well within ImGui's
  // default double-click time.
  frame(false, 1.0f / 60.0f);
  frame(true, 1.0f / 60.0f);
  frame(false, 1.0f / 60.0f);
  frame(true, 1.0f / 60.0f);
  EXPECT_TRUE(changed);
  EXPECT_EQ(w.v0, 0.0f);
  EXPECT_EQ(w.v1, 0.0f);
  EXPECT_FLOAT_EQ(w.d0, 0.2f);
  EXPECT_FLOAT_EQ(w.d1, 0.7f);
}

}  // namespace
}  // namespace tintaver::sidebar::editors

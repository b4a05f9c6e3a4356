/*
 * Checks the switch, pill, segmented control and slider value functions against worked numbers,
 * most of them without drawing anything. A frame is opened where a switch must be clicked or text
 * measured. The light theme and neutral accent flags are shared by the whole program, so the test
 * that sets them also clears them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/kit/widgets/segmented.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/kit/widgets/toggle.hpp"
#include "sidebar/kit/widgets/value.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::widgets {
namespace {

TEST(Switch, FormGeometry) {
  struct Case {
    SwitchForm form;
    float w, h, off, on, radius;
  };
  for (const Case& c :
       {Case{SwitchForm::Plain, 44, 24, 12, 32, 9}, Case{SwitchForm::List, 32, 18, 9, 23, 6.5f}}) {
    const ImVec2 size = measure(c.form, "");
    EXPECT_EQ(size.x, c.w);
    EXPECT_EQ(size.y, c.h);
    // The knob's centre travels between points half the height in from each end: 12 to 44 - 12 =
    // 32 for the plain form, 9 to 32 - 9 = 23 for the list form.
    EXPECT_FLOAT_EQ(knob_x(c.form, c.w, 0.0f), c.off);
    EXPECT_FLOAT_EQ(knob_x(c.form, c.w, 1.0f), c.on);
    EXPECT_FLOAT_EQ(switch_forms(c.form).knob / 2.0f, c.radius);
  }
  EXPECT_EQ(switch_size().x, 44.0f);
}

// Clicks a switch at (100, 100) once: press in one frame, release in the next.
bool click_switch(testing::ImGuiFrames& f, bool value, bool interactive, bool* changed) {
  // The rectangle has the plain form's size of 44 by 24, and the pointer at (110, 112) falls
  // inside it.
  const ImRect rect(ImVec2(100, 100), ImVec2(144, 124));
  for (bool down : {false, true, false}) {
    f.mouse(ImVec2(110, 112), down);
    f.begin();
    // toggle writes to the parameter, which is a local copy, so the caller learns the new value
    // from the return. changed is only ever raised here, and callers clear it between clicks.
    const ui::Response r = toggle(SwitchSpec{SwitchForm::Plain, {}, &value, interactive}, rect);
    if (changed != nullptr) *changed = *changed || r.changed;
    f.end();
  }
  return value;
}

TEST(Switch, AClickFlipsTheValueUnlessThePictureIsInert) {
  testing::ImGuiFrames f;
  bool changed = false;
  EXPECT_TRUE(click_switch(f, false, true, &changed));
  EXPECT_TRUE(changed);
  changed = false;
  EXPECT_FALSE(click_switch(f, false, false, &changed));
  EXPECT_FALSE(changed);
}

TEST(Pill, PaletteRadiusCounterAndWidth) {
  const std::array<paint::Colour, 6> want = {0xFFF0C630u, 0xFF5D4B0Cu, 0xFFC99500u,
                                             0xFFE5E5E5u, 0xFF4D4D4Du, 0xFF9E9E9Eu};
  EXPECT_EQ(pill_palette(), want);
  set_light_theme(true);
  EXPECT_EQ(accent_colour(), want[2]);
  set_neutral_accent(true);
  EXPECT_EQ(accent_colour(), want[5]);
  // Both flags go back before the next check, which confirms the default accent. EXPECT lets the
  // test run on after a failure, so these lines are still reached; an ASSERT above them could
  // leave the flags set for later tests.
  set_light_theme(false);
  set_neutral_accent(false);
  EXPECT_EQ(accent_colour(), want[0]);

  // Half the height as a whole number, at most 255: 29 gives 14, and 600 would give 300.
  EXPECT_EQ(pill_radius(30.0f), 15.0f);
  EXPECT_EQ(pill_radius(29.0f), 14.0f);
  EXPECT_EQ(pill_radius(600.0f), 255.0f);
  // The job's index counts from zero, so job 0 of 12 shows as 1.
  EXPECT_EQ(job_counter(PillJob{0, 12}), "1 / 12");

  testing::ImGuiFrames f;
  f.begin();
  EXPECT_EQ(pill_width(PillSpec{}), 32.0f);
  EXPECT_EQ(pill_width(PillSpec{.icon = "plus"}), 54.0f);
  // A fixed width wins over the text and the job counter.
  EXPECT_EQ(pill_width(PillSpec{.job = PillJob{0, 12}, .fixed_width = 40.0f, .text = "EXPORT"}), 40.0f);
  const float counter = paint::text_width("InterTightMedium", 12.0f, "1 / 12");
  EXPECT_FLOAT_EQ(job_w(PillSpec{.job = PillJob{0, 12}}), 22.0f + 16.0f + 7.0f + counter);
  f.end();
}

TEST(Segmented, GroupAndChipGridSizes) {
  const float w[] = {30.0f, 50.0f};
  const ImVec2 row = segmented_size(SizeClass::BodyRow, 0, w);
  // An edge of 2, each label plus 16, and 2 between neighbours: 2 + 46 + 2 + 66 + 2 = 118.
  EXPECT_EQ(row.x, 2 + (30 + 16) + 2 + (50 + 16) + 2);
  EXPECT_EQ(row.y, 30.0f);
  const float chips[7] = {20, 30, 25, 20, 20, 20, 20};
  const ImVec2 grid = segmented_size(SizeClass::ChipGrid, 3, chips);
  // Seven chips in three columns need three rows, so the height is 8 + 72 = 80. The widest chip,
  // 30, sets the width of every column: 8 + 3 * 46 = 146.
  EXPECT_EQ(grid.y, 2 * 4 + 3 * 24);
  EXPECT_EQ(grid.x, 2 * 4 + 3 * (30 + 16));
  EXPECT_EQ(segmented_size(SizeClass::ChipGrid, 0, chips).y, 2 * 4 + 7 * 24);  // no columns: one column
  EXPECT_EQ(segmented_outer_radius(SizeClass::ChipGrid), 12.0f);
  EXPECT_EQ(segmented_inner_radius(SizeClass::ChipGrid), 6.0f);
  EXPECT_EQ(segmented_outer_radius(SizeClass::BodyRow), 13.0f);
  EXPECT_EQ(segmented_size(SizeClass::TitleBar, 0, {}).y, 28.0f);
  // A width given by the caller replaces the natural 118.
  EXPECT_EQ(segmented_size(SizeClass::BodyRow, 0, w, 200.0f).x, 200.0f);
}

TEST(SliderValues, FormatTable) {
  struct Case {
    ValueFormat format;
    float x;
    const char* text;
  };
  const Case cases[] = {
      {{.percent = true}, 0.45f, "45%"},
      {{.percent = true}, 0.005f, "1%"},
      {{.unit = " EV", .decimals = 2, .is_signed = true}, 0.5f, "+0.50 EV"},
      {{.unit = " EV", .decimals = 2, .is_signed = true}, -0.5f, "-0.50 EV"},
      {{.unit = "K", .decimals = 0}, 5003.0f, "5003K"},
      {{.decimals = 1, .display_scale = 100.0f}, 0.123f, "12.3"},
  };
  // Scaling comes before rounding: 0.005 is 0.5 percent and rounds up to 1%, and 0.123 times 100
  // prints as 12.3.
  for (const Case& c : cases) EXPECT_EQ(format_value(c.format, c.x), c.text);
}

TEST(SliderValues, MiredTrackPutsThePivotInTheMiddle) {
  // Mired is a million divided by kelvin: 555.6 and 83.3 at the ends, 199.9 at the pivot. A
  // straight mired scale would put the pivot at about 0.75, so the track has to be bent to bring
  // it to 0.5.
  const TrackScale mired = TrackScale::mired(5003.0f);
  EXPECT_FLOAT_EQ(track_fraction(5003.0f, mired, 1800.0f, 12000.0f), 0.5f);
  EXPECT_EQ(track_fraction(1800.0f, mired, 1800.0f, 12000.0f), 0.0f);
  EXPECT_FLOAT_EQ(track_fraction(12000.0f, mired, 1800.0f, 12000.0f), 1.0f);
  EXPECT_NEAR(track_value(0.5f, mired, 1800.0f, 12000.0f), 5003.0f, 0.01f);
  for (float t : {0.1f, 0.3f, 0.7f, 0.95f})
    EXPECT_NEAR(track_fraction(track_value(t, mired, 1800.0f, 12000.0f), mired, 1800.0f, 12000.0f), t, 1e-5f);
  // The middle of a log track is the geometric mean, the square root of 1 * 100.
  EXPECT_NEAR(track_value(0.5f, TrackScale::log(), 1.0f, 100.0f), 10.0f, 1e-4f);
  // Values below the range stop at 0, and NaN goes there too instead of spreading into the layout.
  EXPECT_EQ(track_fraction(-5.0f, TrackScale::linear(), 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(track_fraction(std::nanf(""), TrackScale::linear(), 0.0f, 1.0f), 0.0f);
}

TEST(SliderValues, MarksByStepCountDecadeAndMired) {
  const auto by_step = slider_marks(0.0f, 16.0f, 1.0f, 0, TrackScale::linear());
  // Must be an ASSERT, since front() and back() on an empty vector are undefined.
  ASSERT_EQ(by_step.size(), 17u);
  EXPECT_EQ(by_step.front(), 0.0f);
  EXPECT_EQ(by_step.back(), 16.0f);
  EXPECT_EQ(slider_marks(0.0f, 100.0f, 1.0f, 0, TrackScale::linear()).size(),
            0u);  // too many steps, no count
  EXPECT_EQ(slider_marks(-2.0f, 2.0f, std::nullopt, 4, TrackScale::linear()),
            (std::vector<float>{-2, -1, 0, 1, 2}));
  // A log track is marked at 1, 2 and 5 in each decade, whatever the count of 4 would suggest.
  EXPECT_EQ(slider_marks(1.0f, 100.0f, std::nullopt, 4, TrackScale::log()),
            (std::vector<float>{1, 2, 5, 10, 20, 50, 100}));
  const auto mired = slider_marks(2000.0f, 10000.0f, std::nullopt, 4, TrackScale::mired(5000.0f));
  ASSERT_FALSE(mired.empty());
  EXPECT_TRUE(std::is_sorted(mired.begin(), mired.end()));
  // A range without width or with an infinite end gives no marks at all.
  EXPECT_TRUE(slider_marks(1.0f, 1.0f, std::nullopt, 4, TrackScale::linear()).empty());
  EXPECT_TRUE(slider_marks(0.0f, INFINITY, std::nullopt, 4, TrackScale::linear()).empty());
}

}  // namespace
}  // namespace tintaver::sidebar::widgets

/*
 * Drives the slider through simulated pointer and modifier frames, then checks its ticks, track
 * colours, ramp mesh, grain, row frame and the rows built around it. Input tests call frame() once
 * per step, because a press, drag or click is recognised from the change between successive
 * frames. The slider writes straight through the value pointer in SliderArgs, so a test reads the
 * result from its own local variable. Mesh tests count the vertices added to the frame's draw
 * list.
 */
#include "sidebar/kit/widgets/slider.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/row_frame.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/kit/widgets/track.hpp"
#include "support/imgui_frame.hpp"
#include "support/paint_sink.hpp"

namespace tintaver::sidebar::widgets {
namespace {

// Runs one frame with the pointer at `pos` and draws the slider; the row is 800 wide
// at the display's origin.
SliderOutcome frame(testing::ImGuiFrames& f, ImVec2 pos, bool down, const SliderArgs& args) {
  // The pointer is set before begin(), as ImGui takes in its input at the start of a frame. With a
  // row 800 wide at the origin, pos.x / 800 is the position on the track.
  f.mouse(pos, down);
  f.begin();
  const SliderOutcome out = slider_widget(args);
  f.end();
  return out;
}

TEST(SliderInput, ShiftInTheMiddleOfADragPlacesAnAnchorAndTheValueDoesNotJump) {
  testing::ImGuiFrames f;
  float value = 0.5f;
  const SliderArgs args{.value = &value, .label = "Exposure"};
  // One frame with the button up comes first, so that the next one is seen as a new press. 400 /
  // 800 gives 0.5, and dragging to 480 gives 0.6.
  frame(f, ImVec2(400, 16), false, args);
  frame(f, ImVec2(400, 16), true, args);
  frame(f, ImVec2(480, 16), true, args);
  EXPECT_NEAR(value, 0.6f, 1e-6f);
  // Shift goes down while the pointer rests at 480. From this anchor the drag runs at 0.15 of
  // normal speed, so the next 80 px add 0.015 and not 0.1.
  f.shift(true);
  const SliderOutcome fine = frame(f, ImVec2(480, 16), true, args);
  EXPECT_NEAR(value, 0.6f, 1e-6f);
  EXPECT_FALSE(fine.response.changed && std::abs(value - 0.6f) > 1e-6f);
  frame(f, ImVec2(560, 16), true, args);
  EXPECT_NEAR(value, 0.6f + 0.15f * 80.0f / 800.0f, 1e-5f);
  f.shift(false);
  frame(f, ImVec2(560, 16), true, args);  // back to the pointer's own position
  // Without shift the position is absolute again: 560 / 800 = 0.7, with nothing left over from the
  // fine drag.
  EXPECT_NEAR(value, 0.7f, 1e-5f);
  frame(f, ImVec2(560, 16), false, args);
}

TEST(SliderInput, ADoubleClickResetsToTheDefaultAndAtTheDefaultChangesNothing) {
  testing::ImGuiFrames f;
  float value = 0.0f;
  SliderArgs args{
      .default_value = 0.0f, .step = 0.01f, .value = &value, .label = "Tint", .min = -1.0f, .max = 1.0f};
  // Gathers the flag over all five frames, so a change reported in any one of them fails the test.
  bool changed = false;
  // At the default's own place the presses land on the default and the reset has
  // nothing to do.
  for (bool down : {false, true, false, true, false})
    changed |= frame(f, ImVec2(400, 16), down, args).response.changed;
  EXPECT_EQ(value, 0.0f);
  EXPECT_FALSE(changed);
  // Elsewhere the first press moves the value and the double click brings it back.
  for (int i = 0; i < 30; ++i) frame(f, ImVec2(600, 16), false, args);
  // The thirty idle frames before this let the double-click time run out, so this press counts as
  // a first click. 600 / 800 of the range -1..1 is 0.5.
  frame(f, ImVec2(600, 16), true, args);
  EXPECT_NEAR(value, 0.5f, 1e-6f);
  frame(f, ImVec2(600, 16), false, args);
  frame(f, ImVec2(600, 16), true, args);
  // The reset is reported in the frame where the second click is released, so this is the outcome
  // to keep.
  const SliderOutcome reset = frame(f, ImVec2(600, 16), false, args);
  EXPECT_EQ(value, 0.0f);
  EXPECT_TRUE(reset.response.changed);
}

TEST(SliderInput, APressOnTheInlineSwitchNeverMovesTheValue) {
  testing::ImGuiFrames f;
  float value = 0.25f;
  const SliderArgs args{.value = &value, .label = "Grain", .switch_state = SliderSwitch::On};
  bool clicked = false;
  // The click is reported in one of the three frames, hence the |=. A press at 20 taken as a track
  // position would have set 20 / 800 = 0.025.
  for (bool down : {false, true, false}) clicked |= frame(f, ImVec2(20, 16), down, args).switch_clicked;
  EXPECT_TRUE(clicked);
  EXPECT_EQ(value, 0.25f);
  // A press that starts on the switch stays with it: dragging on across the track to 600 must not
  // turn into a slider drag.
  frame(f, ImVec2(20, 16), true, args);
  for (float x : {100.0f, 300.0f, 600.0f}) frame(f, ImVec2(x, 16), true, args);
  frame(f, ImVec2(600, 16), false, args);
  EXPECT_EQ(value, 0.25f);
}

TEST(SliderInput, ANoteMakesTheRowInert) {
  testing::ImGuiFrames f;
  float value = 0.25f;
  const SliderArgs args{.value = &value, .label = "Radius", .note = "auto"};
  // Without the note this press and hold would set the value to 600 / 800 = 0.75.
  for (bool down : {false, true, true}) frame(f, ImVec2(600, 16), down, args);
  EXPECT_EQ(value, 0.25f);
}

TEST(SliderInput, SnapTakesTheNearestMark) {
  testing::ImGuiFrames f;
  float value = 0.0f;
  const SliderArgs args{.value = &value, .label = "Amount", .min = 0.0f, .max = 16.0f, .mark_count = 4};
  // Ctrl must be down before the press, since the press itself already places the value. 330 / 800
  // of 16 is 6.6, which would stay unrounded without it.
  f.ctrl(true);
  // Four intervals of 0..16 take the nice step 1: 6.6 goes to the mark at 7.
  for (bool down : {false, true}) frame(f, ImVec2(330, 16), down, args);
  EXPECT_EQ(value, 7.0f);
  f.ctrl(false);
}

TEST(SliderTicks, TheDefaultReplacesAMarkItCoincidesWith) {
  float value = 3.0f;
  const SliderArgs args{.default_value = 8.0f, .step = 1.0f, .value = &value, .min = 0.0f, .max = 16.0f};
  const auto marks = slider_marks(0.0f, 16.0f, 1.0f, 0, TrackScale::linear());
  const auto ticks = slider_ticks(args, marks);
  // Seventeen marks from 0 to 16, less the one at 8, plus the default tick. That tick comes last
  // with kind 0, at 8 / 16 = 0.5, while the remaining marks have kind 2.
  ASSERT_EQ(ticks.size(), 17u);
  EXPECT_EQ(ticks.back().kind, 0);
  EXPECT_FLOAT_EQ(ticks.back().pos, 0.5f);
  EXPECT_EQ(
      std::count_if(ticks.begin(), ticks.end(), [](const Tick& t) { return std::abs(t.pos - 0.5f) < 1e-6f; }),
      1);
  // args holds a pointer, so this assignment reaches it although it is const. The mark at 8 is no
  // longer replaced, which makes seventeen again.
  value = 8.0f;  // at the default: no default tick
  EXPECT_EQ(slider_ticks(args, marks).size(), 17u);
  EXPECT_TRUE(std::all_of(ticks.begin(), ticks.end() - 1, [](const Tick& t) { return t.kind == 2; }));
}

TEST(TrackColours, RampsStripsAndTints) {
  // A strip is 2 px wide, and the count is held between 8 and 512: 4 px would give 2 and 5000 px
  // would give 2500.
  EXPECT_EQ(ramp_strips(4.0f), 8u);
  EXPECT_EQ(ramp_strips(100.0f), 50u);
  EXPECT_EQ(ramp_strips(5000.0f), 512u);
  // The hue wheel has no tint. For the other two ramps the flag picks the end: true takes the
  // colour at 1, false the colour at 0.
  EXPECT_FALSE(track_tint(RampKind::HueWheel, true, 0.0f));
  EXPECT_EQ(track_tint(RampKind::Temperature, true, 0.0f), ramp_colour(RampKind::Temperature, 0.0f, 1.0f));
  EXPECT_EQ(track_tint(RampKind::Tint, false, 0.0f), ramp_colour(RampKind::Tint, 0.0f, 0.0f));
  EXPECT_EQ(ramp_colour(RampKind::HueWheel, 0.0f, 0.0f), ramp_colour(RampKind::HueWheel, 0.0f, -3.0f));
  // The cool end of the temperature ramp is blue, the warm end yellow.
  const paint::Colour cool = ramp_colour(RampKind::Temperature, 0.0f, 0.0f);
  const paint::Colour warm = ramp_colour(RampKind::Temperature, 0.0f, 1.0f);
  // Colours are laid out as 0xAARRGGBB, so the low byte is blue and bits 16 to 23 are red.
  EXPECT_GT(cool & 0xFFu, (cool >> 16) & 0xFFu);
  EXPECT_GT((warm >> 16) & 0xFFu, warm & 0xFFu);
  EXPECT_EQ(fill_colour(TrackColouring::plain(), false), 0xFF3D3D3Du);
  EXPECT_EQ(fill_colour(TrackColouring::noise(), true), 0xFFDCDCDCu);
  EXPECT_FALSE(fill_colour(TrackColouring::pair({}, {}), false));
  // True means that the first mark is strictly nearer. 0.26 is 0.01 from 4 / 16 and 0.0525 from 5
  // / 16; in the next case marks 6 and 10 both lie 0.125 from 0.5.
  EXPECT_TRUE(nearer_mark(0.26f, 4.0f, 5.0f, TrackScale::linear(), 0.0f, 16.0f));
  EXPECT_FALSE(nearer_mark(0.5f, 6.0f, 10.0f, TrackScale::linear(), 0.0f, 16.0f));  // a tie keeps the earlier
}

TEST(TrackColours, TheRampMeshFollowsTheRoundedEnds) {
  testing::ImGuiFrames f;
  f.begin();
  ImDrawList* list = f.list();
  const ImRect row(ImVec2(0, 0), ImVec2(348, 32));
  int before = list->VtxBuffer.Size;
  ramp_mesh(TrackColouring::ramp_of(RampKind::Tint), list, row, 0.0f);
  // 348 px make 174 strips, and these share their edges: 175 columns with a top and a bottom
  // vertex each.
  EXPECT_EQ(list->VtxBuffer.Size - before, 2 * (174 + 1));
  EXPECT_EQ(list->VtxBuffer[before].pos.y, 0.0f);  // radius 0: a plain rectangle
  before = list->VtxBuffer.Size;
  ramp_mesh(TrackColouring::pair({0.78f, 0.1f, 205}, {0.8f, 0.12f, 25}), list, row, 16.0f);
  EXPECT_FLOAT_EQ(list->VtxBuffer[before].pos.y, 16.0f);  // the first column meets at the middle
  // Vertex 174 is the top of column 87, halfway along the row and clear of the rounded ends, so it
  // lies on the row's upper edge.
  EXPECT_EQ(list->VtxBuffer[before + 174].pos.y, 0.0f);
  // Pair edges cross: the top starts at Q, the bottom at P.
  EXPECT_EQ(list->VtxBuffer[before].col, paint::ink(lch_colour({0.8f, 0.12f, 25})));
  EXPECT_EQ(list->VtxBuffer[before + 1].col, paint::ink(lch_colour({0.78f, 0.1f, 205})));
  before = list->VtxBuffer.Size;
  ramp_mesh(TrackColouring::plain(), list, row, 16.0f);
  EXPECT_EQ(list->VtxBuffer.Size, before);
  f.end();
}

TEST(Grain, ComesFromOnePictureUploadedOncePerSink) {
  testing::ImGuiFrames f;
  f.begin();
  ImDrawList* list = f.list();
  const ImRect row(ImVec2(0, 0), ImVec2(348, 32));
  int before = list->VtxBuffer.Size;
  paint_grain(list, row, 0.0f, 150.0f, 1.5f, false);
  EXPECT_EQ(list->VtxBuffer.Size, before);  // no sink: nothing drawn
  testing::PaintSink sink;
  for (int i = 0; i < 3; ++i) paint_grain(list, row, 0.0f, 150.0f, 1.5f, false);
  EXPECT_EQ(sink.names, std::vector<std::string>{"grain"});
  EXPECT_EQ(list->VtxBuffer.Size - before, 3 * 4);
  // This pointer is good until the next draw, which may grow the buffer and move it. The reads
  // through it must stay ahead of the next paint_grain call.
  const ImDrawVert* v = &list->VtxBuffer[before];
  EXPECT_EQ(v[0].col >> 24, 0u);   // nothing at the fill's start
  EXPECT_EQ(v[1].col >> 24, 56u);  // 0.22 at the value
  EXPECT_FLOAT_EQ(v[1].pos.x, 150.0f);
  // A grain cell is 1.5 px, so 150 px cover 100 columns of the picture and 32 px of height cover
  // 32 / 1.5 rows.
  EXPECT_FLOAT_EQ(v[2].uv.x, 100.0f / kGrainColumns);
  EXPECT_FLOAT_EQ(v[2].uv.y, 32.0f / (kGrainRows * 1.5f));
  before = list->VtxBuffer.Size;
  paint_grain(list, row, 0.0f, 150.0f, 1.5f, true);
  EXPECT_EQ(list->VtxBuffer[before + 1].col, IM_COL32(0, 0, 0, 36));  // black at 0.14 in the light theme
  // Wider than the picture: tiles; empty or broken fills: nothing.
  before = list->VtxBuffer.Size;
  paint_grain(list, ImRect(ImVec2(0, 0), ImVec2(2000, 32)), 0.0f, 2000.0f, 1.5f, false);
  // Three quads cover the 2000 px, each with its own four vertices.
  EXPECT_EQ(list->VtxBuffer.Size - before, 3 * 4);
  before = list->VtxBuffer.Size;
  paint_grain(list, row, 10.0f, 10.0f, 1.5f, false);
  paint_grain(list, row, 0.0f, 150.0f, 0.0f, false);
  paint_grain(list, row, 0.0f, INFINITY, 1.5f, false);
  EXPECT_EQ(list->VtxBuffer.Size, before);
  f.end();

  const auto picture = grain_picture();
  ASSERT_EQ(picture.size(), std::size_t{kGrainColumns * kGrainTexels} * kGrainRows * kGrainTexels * 4);
  // Picks a texel within grain (7, 3), one to the right of the grain's first column. Each grain is
  // a block of kGrainTexels by kGrainTexels with one strength, stored premultiplied, so red equals
  // alpha.
  const std::size_t x = 7 * kGrainTexels + 1, y = 3 * kGrainTexels;
  const std::uint8_t* p = &picture[(y * kGrainColumns * kGrainTexels + x) * 4];
  EXPECT_EQ(p[3], static_cast<std::uint8_t>(std::trunc(grain_strength(7, 3) * 255.0f)));
  EXPECT_EQ(p[0], p[3]);
}

TEST(RowFrame, RadiusInsetsAndNumberedLabels) {
  EXPECT_EQ(row_radius(32.0f), 16.0f);
  EXPECT_EQ(row_radius(20.0f), 10.0f);
  // The index counts from zero and the label from one; the first letter is made a capital.
  EXPECT_EQ(spaced_label("band", 0), "Band 1");
  EXPECT_EQ(spaced_label("Tint", 2), "Tint 3");
  testing::ImGuiFrames f;
  f.begin();
  const RowFrame plain = control_response({.height = 32.0f});
  // The plain inset is 16. A riding switch cuts it to 4 on the left and a picker group to 1 on the
  // right.
  EXPECT_EQ(plain.inner.Min.x - plain.row.Min.x, 16.0f);
  const RowFrame riding =
      control_response({.height = 32.0f, .left = RowInset::RidingSwitch, .right = RowInset::PickerGroup});
  EXPECT_EQ(riding.inner.Min.x - riding.row.Min.x, 4.0f);
  EXPECT_EQ(riding.row.Max.x - riding.inner.Max.x, 1.0f);
  EXPECT_EQ(switch_edge(4.0f), 52.0f);
  // Outside the clip rectangle: nothing painted, the rectangles still given.
  ImGui::SetCursorScreenPos(ImVec2(0, 5000));
  const int before = f.list()->VtxBuffer.Size;
  const RowFrame hidden = control_response({.height = 32.0f});
  EXPECT_EQ(f.list()->VtxBuffer.Size, before);
  EXPECT_EQ(hidden.row.Min.y, 5000.0f);
  f.end();
}

TEST(Rows, TheAdvancedPillClicksInsideADimmedDisabledBody) {
  testing::ImGuiFrames f;
  bool clicked = false;
  for (bool down : {false, true, false}) {
    f.mouse(ImVec2(400, 20), down);
    f.begin();
    {
      paint::OpacityScope body(0.42f);
      paint::DisabledScope inert;
      // The pill has to stay clickable although both scopes around it are active; a click takes
      // the three frames up, down, up.
      clicked |= rows::advanced_pill(false, true).clicked;
    }
    f.end();
  }
  EXPECT_TRUE(clicked);
}

TEST(Rows, SnappedAdvancesAndTheCommitRow) {
  // Values go to the nearest 1/32. 1/64 is exactly half a step and rounds up, while 0.01 is about
  // a third of a step and falls to 0.
  EXPECT_EQ(rows::snap(6.0f), 6.0f);
  EXPECT_EQ(rows::snap(1.0f / 64.0f), 1.0f / 32.0f);
  EXPECT_EQ(rows::snap(0.01f), 0.0f);
  testing::ImGuiFrames f;
  f.begin();
  // ImGui adds the item spacing after each item, so it is set to zero to leave the row's own
  // advance of 6 + 15 in the cursor.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  rows::caption_row("Tone", "0 – 2");
  EXPECT_EQ(ImGui::GetCursorScreenPos().y, 6.0f + 15.0f);
  ImGui::PopStyleVar();
  f.end();
  // A 348-wide row with two round buttons: a 256-wide pill, buttons at 262 and 308.
  const rows::RoundButton buttons[2] = {{{1}, "x"}, {{2}, "arrow-counter-clockwise"}};
  std::optional<rows::RowAction> clicked;
  for (bool down : {false, true, false}) {
    // x = 330 is inside the second button, which starts at 308 and ends with the row at 348, so
    // the action returned must be the one numbered 2.
    f.mouse(ImVec2(330, 28), down);
    f.begin();
    ImGui::BeginChild("card", ImVec2(348, 200));
    if (const auto action = rows::commit({{9}, "check", "Apply"}, buttons)) clicked = action;
    ImGui::EndChild();
    f.end();
  }
  ASSERT_TRUE(clicked);
  EXPECT_EQ((*clicked)[0], 2);
}

}  // namespace
}  // namespace tintaver::sidebar::widgets

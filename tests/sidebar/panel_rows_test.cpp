/*
 * Checks the label height, the points of a drawn curve, and the list of checkable cells that shows
 * or hides modules. The list is tested by clicking one cell through whole frames and by comparing
 * its total height with a sum worked out by hand. Item spacing is pushed and popped inside each
 * frame, so the style stack is balanced before end().
 */
#include <gtest/gtest.h>

#include "sidebar/modules/mod.hpp"
#include "sidebar/modules/panel_rows.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

void expect_point(ImVec2 p, float x, float y) {
  EXPECT_FLOAT_EQ(p.x, x);
  EXPECT_FLOAT_EQ(p.y, y);
}

TEST(PanelRows, LabelLinesAndTheSaturatingCurve) {
  EXPECT_FLOAT_EQ(label_line_height(), 16.25f);
  const ImRect rect(ImVec2(10, 20), ImVec2(110, 70));
  std::vector<ImVec2> diagonal;
  // Points 0 to 4 of 4, both ends included. Without bend the curve is the diagonal, and y runs
  // upwards on screen from 70 to 20, so point 2 is the centre.
  saturating_curve_points(0, 4, 4, 0.0f, rect, diagonal);
  ASSERT_EQ(diagonal.size(), 5u);
  expect_point(diagonal.front(), 10, 70);
  expect_point(diagonal.back(), 110, 20);
  expect_point(diagonal[2], 60, 45);
  std::vector<ImVec2> bent;
  saturating_curve_points(4, 4, 4, 1.0f, rect, bent);
  ASSERT_EQ(bent.size(), 1u);
  // Just the last point is asked for. With bend 1 it climbs 37.5 of the 50 px, to 32.5.
  EXPECT_FLOAT_EQ(bent[0].y, 70.0f - 50.0f * 1.5f / 2.0f);
  std::vector<ImVec2> none;
  // A first index above the last, or zero divisions, adds no points.
  saturating_curve_points(3, 2, 4, 1.0f, rect, none);
  saturating_curve_points(0, 2, 0, 1.0f, rect, none);
  EXPECT_TRUE(none.empty());
}

TEST(PanelRows, TheVisibilityListTogglesEveryModuleButItself) {
  testing::ImGuiFrames f;
  look::SidebarState sidebar;
  // The File section's first cell (Input) sits 2 + 16.25 + 4 below the top.
  const float h = label_line_height();
  const ImVec2 input(20.0f, 2.0f + h + 4.0f + 5.0f);
  // Two clicks on the same cell: the first hides the module, which starts out visible, and the
  // second shows it again.
  for (bool expected : {false, true}) {
    f.mouse(input, false);
    f.begin();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    EXPECT_FALSE(show_module_visibility_list(sidebar));
    ImGui::PopStyleVar();
    f.end();
    f.mouse(input, true);
    f.begin();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    show_module_visibility_list(sidebar);
    ImGui::PopStyleVar();
    f.end();
    f.mouse(input, false);
    f.begin();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // The list reports the change in the frame where the button is released.
    EXPECT_TRUE(show_module_visibility_list(sidebar));
    ImGui::PopStyleVar();
    f.end();
    EXPECT_EQ(sidebar.visible.at(ModuleId::Input), expected);
    EXPECT_TRUE(sidebar.dirty);
  }
  EXPECT_FALSE(sidebar.visible.contains(ModuleId::Modules));
}

TEST(PanelRows, AListOfFiveTakesThreeCellRows) {
  testing::ImGuiFrames f;
  look::SidebarState sidebar;
  f.begin();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  show_module_visibility_list(sidebar);
  const float height = ImGui::GetCursorScreenPos().y;
  ImGui::PopStyleVar();
  f.end();
  // Sections of 5, 1, 3, 8, 5 and 4 listed modules (Modules left out): headings,
  // grids of ceil(n/2) rows, 9 between sections.
  const float h = label_line_height();
  float expected = 2.0f;
  const int sizes[] = {5, 1, 3, 8, 5, 4};
  for (int k = 0; k < 6; ++k) {
    // Rounds up for a half-filled last row: 5 modules take 3 rows, 1 takes 1.
    const int rows = (sizes[k] + 1) / 2;
    // The 9 is left out before the first section, and a gap of 2 stands between rows but not after
    // the last. The first section adds 16.25 + 4 + 3 * 21.25 + 4 = 88.
    expected += (k ? 9.0f : 0.0f) + h + 4.0f + rows * (h + 5.0f) + 2.0f * (rows - 1);
  }
  EXPECT_NEAR(height, expected, 0.05f);
}

}  // namespace
}  // namespace tintaver::sidebar

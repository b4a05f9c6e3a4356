/*
 * Checks the geometry behind the module panels: the points of the saturation curves, the triangles
 * their plot paints, the cell grid of the visibility list, the card row and the width of an
 * information entry. The curve functions are tested as plain arithmetic without an ImGui frame,
 * while drawing, layout and text measuring run inside one and are read back from the cursor, the
 * draw list or the sidebar state. Screen y grows downwards, so a higher curve value has a smaller
 * y. The expected pixels add up the gaps of the layout by hand, so a changed gap or label height
 * has to be followed here.
 */
#include "sidebar/controls/modules/panel_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sidebar/controls/modules/mod.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/paint.hpp"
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
  // The first and last index are both included: 0 to 4 over 4 segments gives 5 points, and index 2
  // lands halfway, at (60, 45).
  saturating_curve_points(0, 4, 4, 0.0f, rect, diagonal);
  ASSERT_EQ(diagonal.size(), 5u);
  expect_point(diagonal.front(), 10, 70);
  expect_point(diagonal.back(), 110, 20);
  expect_point(diagonal[2], 60, 45);
  std::vector<ImVec2> bent;
  saturating_curve_points(4, 4, 4, 1.0f, rect, bent);
  ASSERT_EQ(bent.size(), 1u);
  // At saturation 1 the curve ends at 1.5 / 2 = 0.75 of the height, y = 32.5, whereas saturation 0
  // reaches the full height.
  EXPECT_FLOAT_EQ(bent[0].y, 70.0f - 50.0f * 1.5f / 2.0f);
  std::vector<ImVec2> none;
  saturating_curve_points(3, 2, 4, 1.0f, rect, none);
  // A first index past the last and a segment count of zero both add nothing. They share one
  // vector, so a stray point from either call fails the check.
  saturating_curve_points(0, 2, 0, 1.0f, rect, none);
  EXPECT_TRUE(none.empty());
}

TEST(PanelRows, TheSaturationPlotIsThreeRowsSquareWithACurvePointPerWholePoint) {
  EXPECT_FLOAT_EQ(dir_saturation_side(), 112.0f);
  struct Case {
    float inner_width;
    std::size_t points;
  };
  // The design plot's inner area is 112 - 2 x 10 wide.
  for (const Case c :
       {Case{92.0f, 93}, {92.9f, 93}, {8.0f, 9}, {3.0f, 9}, {0.0f, 9}, {96.0f, 97}, {400.0f, 97}}) {
    const ImRect plot(ImVec2(10, 10), ImVec2(10 + c.inner_width, 102));
    for (const std::vector<ImVec2>& curve : dir_saturation_curves(plot, {1.0f, 0.5f, 2.0f}))
      EXPECT_EQ(curve.size(), c.points) << c.inner_width;
  }
  const ImRect plot(ImVec2(10, 10), ImVec2(102, 102));
  const auto curves = dir_saturation_curves(plot, {0.0f, 0.1f, 1000.0f});
  for (const ImVec2& p : curves[0]) EXPECT_NEAR(p.y, 102.0f - (p.x - 10.0f), 1e-3f);
  // The slider's lowest saturation ends at 0.6 / 1.1 of the height; a large one
  // comes close to the diagonal.
  EXPECT_NEAR((102.0f - curves[1].back().y) / 92.0f, 0.545f, 1e-3f);
  // Point 46 of 0 to 92 is the middle of the plot, where the diagonal is 46 pixels high.
  EXPECT_NEAR(curves[2][46].y, 102.0f - 46.0f, 0.05f);
}

TEST(PanelRows, TheSaturationPlotPaintsInsideItsRectangleAtAnySize) {
  testing::ImGuiFrames f;
  // A normal square, an empty rectangle and one only 5 pixels wide, where there is no room for the
  // usual inner margin of 10 on both sides.
  for (const ImRect rect : {ImRect(ImVec2(20, 30), ImVec2(132, 142)), ImRect(ImVec2(20, 30), ImVec2(20, 30)),
                            ImRect(ImVec2(20, 30), ImVec2(25, 200))}) {
    f.begin();
    ImDrawList* list = f.list();
    // Indices already in the buffer belong to earlier drawing, so the walk below starts after
    // them.
    const unsigned first = static_cast<unsigned>(list->IdxBuffer.Size);
    dir_saturation_plot(list, rect, {0.1f, 1.0f, 4.0f}, {195.0f, 330.0f, 95.0f});
    for (const ImDrawCmd& cmd : list->CmdBuffer)
      for (unsigned i = std::max(cmd.IdxOffset, first); i < cmd.IdxOffset + cmd.ElemCount; ++i) {
        // Indices are relative to the vertex offset of their draw command, so it is added before
        // the lookup.
        const ImVec2 p = list->VtxBuffer[list->IdxBuffer[i] + cmd.VtxOffset].pos;
        // This has to come before the clamp, which would turn an infinite coordinate into the edge
        // of the clip rectangle and let it pass.
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        // Vertices may lie outside the plot as long as the clip rectangle cuts them off, so each
        // is moved to the clip edge before it is compared.
        const float x = std::clamp(p.x, cmd.ClipRect.x, cmd.ClipRect.z);
        const float y = std::clamp(p.y, cmd.ClipRect.y, cmd.ClipRect.w);
        EXPECT_TRUE(x >= rect.Min.x && x <= rect.Max.x && y >= rect.Min.y && y <= rect.Max.y)
            << x << ", " << y;
      }
    f.end();
  }
}

TEST(PanelRows, TheVisibilityListTogglesEveryModuleButItself) {
  testing::ImGuiFrames f;
  look::SidebarState sidebar;
  // The File section's first cell (Input) sits 2 + 16.25 + 4 below the top.
  const float h = label_line_height();
  // The last 5 puts the pointer inside the cell instead of on its top edge: y = 2 + 16.25 + 4 + 5
  // = 27.25.
  const ImVec2 input(20.0f, 2.0f + h + 4.0f + 5.0f);
  // Each round is one click spread over three frames: hover, press, release. The state is kept
  // between rounds, so the first click hides Input and the second shows it again.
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
    // The change is reported in the frame of the release, not while the pointer only hovers.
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
  // The cursor's screen y is used as the height directly, which holds because the list starts at y
  // = 0.
  const float height = ImGui::GetCursorScreenPos().y;
  ImGui::PopStyleVar();
  f.end();
  // Sections of 5, 1, 3, 8, 5 and 4 listed modules (Modules left out): headings,
  // grids of ceil(n/2) rows, 9 between sections.
  const float h = label_line_height();
  float expected = 2.0f;
  const int sizes[] = {5, 1, 3, 8, 5, 4};
  for (int k = 0; k < 6; ++k) {
    // Adding one before the integer division rounds up, so 5 modules take 3 rows and 8 take 4.
    const int rows = (sizes[k] + 1) / 2;
    // The first section comes to 16.25 + 4 + 3 x 21.25 + 2 x 2 = 88. With the top margin of 2 and
    // the other five sections the total is 505.25.
    expected += (k ? 9.0f : 0.0f) + h + 4.0f + rows * (h + 5.0f) + 2.0f * (rows - 1);
  }
  EXPECT_NEAR(height, expected, 0.05f);
}

TEST(PanelRows, ACardRowLeadsWithTheRowGapSnappedToAThirtySecond) {
  using theme::TOKENS;
  using theme::Tokens;
  struct Case {
    float row_gap, lead;
  };
  testing::ImGuiFrames f;
  // The gap goes to the nearest 1/32, not down: 8.01 x 32 = 256.32 becomes 256, or 8.0, and 0.02 x
  // 32 = 0.64 becomes 1, or 0.03125.
  for (const Case c : {Case{8.0f, 8.0f}, {8.01f, 8.0f}, {0.02f, 0.03125f}, {0.0f, 0.0f}}) {
    Tokens tokens = Tokens::DESIGN;
    tokens.metrics.row_gap = c.row_gap;
    // The tokens are shared by the whole program, so the design set is put back after the loop;
    // otherwise later tests would lay out with the last gap, 0.
    TOKENS.replace(tokens);
    f.begin();
    // The spacing is nonzero on purpose: if the row let it through, the card would shift or the
    // cursor would end below 30.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 5));
    const ImVec2 row = ImGui::GetCursorScreenPos();
    ImVec2 card;
    panel_card_row([&] {
      card = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(40, 30));
    });
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::PopStyleVar();
    f.end();
    EXPECT_FLOAT_EQ(card.x - row.x, c.lead) << c.row_gap;
    EXPECT_FLOAT_EQ(card.y, row.y) << c.row_gap;
    EXPECT_FLOAT_EQ(after.y - row.y, 30.0f) << "the card's height and no item spacing under it";
  }
  TOKENS.replace(Tokens::DESIGN);
}

TEST(PanelRows, AnInformationEntryIsTheLeadAndItsWiderLine) {
  testing::ImGuiFrames f;
  f.begin();
  const InfoFont first{paint::kProportional, 14.0f}, second{paint::kProportional, 12.0f};
  const float lead = theme::metric(&theme::Metrics::left_lead);
  const float model = paint::text_width(first.family, first.size, "EOS D30");
  const float make = paint::text_width(second.family, second.size, "Canon");
  EXPECT_FLOAT_EQ(info_entry_width(first, second, "EOS D30", "Canon"), lead + std::max(model, make));
  const float long_second = paint::text_width(second.family, second.size, "35mm equiv. of a long lens");
  // Here the second line is the wider one, so both sides of the maximum are covered, and two empty
  // lines leave just the lead.
  EXPECT_FLOAT_EQ(info_entry_width(first, second, "X", "35mm equiv. of a long lens"), lead + long_second);
  EXPECT_FLOAT_EQ(info_entry_width(first, second, "", ""), lead);
  f.end();
}

}  // namespace
}  // namespace tintaver::sidebar

// The contact sheet's selection menu and action bar drawn in a headless GUI frame with
// injected clicks: rows choose their action, a press outside closes the menu, and the
// destructive ones come back as questions first.
#include "sidebar/panels/contact_sheet_draw.hpp"

#include <gtest/gtest.h>

#include "support/imgui_frame.hpp"
#include "support/sheet_fixture.hpp"

namespace tintaver::sidebar::contact_sheet {
namespace {

using testing::sample_sheet;

// The top of row `i` of the selection menu below the card's top, with design tokens.
float row_top(std::size_t i) {
  // Neighbouring rows start 35 apart, a 34-point row and one point more, except that the first and
  // last rows stand 45 from the row next to them. The index is not checked, so `i` must stay below
  // 6.
  const float tops[] = {7, 52, 87, 122, 157, 202};
  return tops[i];
}

// The steps share one view, so each sets `menu_target` again wherever the step before may have
// closed the menu.
TEST(SheetMenuDrawn, RowsChooseAndAPressOutsideCloses) {
  testing::ImGuiFrames frames;
  const ImRect area(0, 0, 800, 600);
  const sheet::Sheet s = sample_sheet(6);
  SheetViewState view;
  std::vector<std::size_t> visible;
  const Show show{std::nullopt, s, view, nullptr, visible};
  const auto draw = [&] { return show_menu(area, show, false); };

  view.menu_target = MenuTarget{3, ImRect(100, 100, 200, 166)};
  // The card takes the picture's left edge, 100, and hangs from 100 + 66 / 2 = 133. With a height
  // of 245 it ends at 378, inside the area, so nothing has to move it.
  const ImRect card = *menu_card_rect(area, view);
  EXPECT_EQ(card.Min.x, 100.0f);
  EXPECT_EQ(card.Min.y, 133.0f) << "hung from the picture's middle";
  EXPECT_EQ(card.GetHeight(), 245.0f);
  // 17 is half the 34-point row, so the click lands in the row's middle and small changes of the
  // layout do not push it onto a neighbour.
  const auto at_row = [&](std::size_t i) { return ImVec2(card.Min.x + 40, card.Min.y + row_top(i) + 17); };

  EXPECT_EQ(frames.click(at_row(0), draw), SheetAction(OpenFrame{3}));
  EXPECT_FALSE(view.menu_target);

  view.menu_target = MenuTarget{3, ImRect(100, 100, 200, 166)};
  // The press lands at 133 + 52 - 2 = 183. The first row ends at 133 + 7 + 34 = 174 and the second
  // starts at 185, so it hits the card but no row.
  EXPECT_EQ(frames.click(ImVec2(card.Min.x + 40, card.Min.y + row_top(1) - 2), draw), std::nullopt);
  EXPECT_TRUE(view.menu_target) << "a press on the card between rows keeps it open";
  EXPECT_EQ(frames.click(at_row(3), draw), std::nullopt) << "Clear look is disabled: nothing is edited";
  EXPECT_TRUE(view.menu_target);
  EXPECT_EQ(frames.click(at_row(5), draw), std::nullopt) << "Move to trash asks first";
  ASSERT_TRUE(view.pending_confirm);
  EXPECT_EQ(view.pending_confirm->question.title, "Move DSCF4181.RAF to the trash?");
  // The question is dropped by hand so that the steps below start with none waiting.
  view.pending_confirm.reset();

  view.menu_target = MenuTarget{3, ImRect(100, 100, 200, 166)};
  // At y 50 the press is above the card, whose top is 133 again.
  EXPECT_EQ(frames.click(ImVec2(600, 50), draw), std::nullopt);
  EXPECT_FALSE(view.menu_target) << "a press outside closes without an action";

  // Opened at the lower right, the card moves up and left to stay in the area.
  view.menu_target = MenuTarget{3, ImRect(700, 560, 790, 620)};
  // The picture's middle is at y 590, and 245 more would reach 835. The card is shifted until its
  // right and bottom edges rest on the area's, 800 and 600.
  const ImRect moved = *menu_card_rect(area, view);
  EXPECT_EQ(moved.Max.x, 800.0f);
  EXPECT_EQ(moved.Max.y, 600.0f);
}

TEST(SheetBarDrawn, TrashAsksAndTheStarsRateTheSelection) {
  testing::ImGuiFrames frames;
  const sheet::Sheet s = sample_sheet(14);
  SheetViewState view;
  for (std::size_t i = 0; i < 12; ++i) view.selected.insert(i);
  std::vector<std::size_t> visible;
  const Show show{std::nullopt, s, view, nullptr, visible};
  const ImRect panel(0, 0, 360, 500);
  const auto draw = [&] { return action_bar(panel, show); };
  // The bar spans [8, 402] to [352, 492]; line 2 starts at 402 + 8 + 34 + 6.
  const float line1 = 402 + 8 + 17, line2 = 450 + 17;
  // x 340 is near the right end of the bar, which stops at 352, and so falls on the last button of
  // the second line.
  EXPECT_EQ(frames.click(ImVec2(340, line2), draw), std::nullopt) << "Trash asks first";
  ASSERT_TRUE(view.pending_confirm);
  EXPECT_EQ(view.pending_confirm->question.title, "Move 12 frames to the trash?");
  // Yes hands back the action kept with the question. The selection itself stays, which the rating
  // below depends on.
  const auto yes = answer_confirm(view, true);
  ASSERT_TRUE(yes);
  EXPECT_EQ(std::get<TrashFrames>(*yes).entries.size(), 12u);

  // The fourth star: pill from x 16, stars from 28, 20 points apart.
  const auto rated = frames.click(ImVec2(28 + 3 * 20 + 8, line1), draw);
  // The click is at x 28 + 60 + 8 = 96, inside the fourth star's 88 to 108. Star index 3 becomes
  // rating 4.
  EXPECT_EQ(rated, SheetAction(SetRating{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 4}));
  EXPECT_EQ(frames.click(ImVec2(352 - 8 - 14, line1), draw), std::nullopt) << "the x";
  EXPECT_TRUE(view.selected.empty());
  EXPECT_EQ(frames.click(ImVec2(340, line2), draw), std::nullopt) << "no bar without a selection";
}

}  // namespace
}  // namespace tintaver::sidebar::contact_sheet

namespace tintaver::sidebar::contact_sheet {
namespace {

TEST(SheetLensMenuDrawn, ARowSetsTheFilterAndCloses) {
  testing::ImGuiFrames frames;
  sheet::Sheet s = sample_sheet(3);
  s.entries[0].info->facts.lens = "50mm \xC3\xA9";
  SheetViewState view;
  std::vector<std::size_t> visible;
  const Show show{std::nullopt, s, view, nullptr, visible};
  const ImRect panel(0, 0, 360, 500);
  // The height is 12 of padding, a 22-point heading and 34 for each of the three rows, 136 in all.
  // The bottom edge keeps 8 points from the panel's, 500 - 8 = 492.
  const ImRect bottom_left = lens_menu_rect(panel, view, 3);
  EXPECT_EQ(bottom_left.Min.x, 0.0f) << "without a chip the menu sits in the panel's bottom-left corner";
  EXPECT_EQ(bottom_left.Max.y, 492.0f);
  EXPECT_EQ(bottom_left.GetHeight(), 12 + 22 + 3 * 34.0f);

  view.lens_anchor = ImRect(200, 60, 300, 88);
  view.lens_menu_open = true;
  // With an anchor the menu opens 4 points under the chip, 88 + 4 = 92. Starting at the chip's
  // left edge, 200, it would run too far right, so it ends 8 points short of the panel's 360.
  const ImRect card = lens_menu_rect(panel, view, 3);
  EXPECT_EQ(card.Min.y, 92.0f);
  EXPECT_EQ(card.Max.x, 352.0f) << "moved left to stay inside the panel";
  // The menu reports its choice through the view, so the lambda returns a dummy 0 for `click` to
  // hand back.
  const auto draw = [&] {
    lens_menu(panel, show);
    return 0;
  };
  // Rows: "Any lens", "50mm é", "Unknown".
  frames.click(ImVec2(card.Min.x + 40, card.Min.y + 6 + 22 + 34 + 16), draw);
  EXPECT_EQ(view.lens, LensFilter::lens("50mm \xC3\xA9"));
  EXPECT_FALSE(view.lens_menu_open);
}

}  // namespace
}  // namespace tintaver::sidebar::contact_sheet

namespace tintaver::sidebar::contact_sheet {
namespace {

TEST(SheetCellPicture, TilesFitTheBoxAndCoverTheirPicture) {
  const ImRect cell(0, 0, 150, 117);
  struct Case {
    std::optional<ImVec2> tile;
    float width;
    bool wide;
  };
  // The picture is 150 / 1.5 = 100 high in every case and its width follows the tile's shape: 150
  // when wide, 150 * 0.67 = 100.5 when near square, 150 * 0.44 = 66 when upright. A ratio of
  // exactly 1.1 still counts as square, and a missing tile or one of zero width falls back to
  // wide.
  const Case cases[] = {
      {std::nullopt, 150.0f, true},      {ImVec2(400, 400), 100.5f, false},
      {ImVec2(440, 400), 100.5f, false}, {ImVec2(440.04f, 400), 150.0f, true},
      {ImVec2(200, 300), 66.0f, false},  {ImVec2(0, 300), 150.0f, true},
      {ImVec2(364, 400), 100.5f, false},  // 0.91 is still square-ish
  };
  for (const Case& c : cases) {
    const CellPicture p = picture_rect(cell, c.tile);
    EXPECT_NEAR(p.rect.GetWidth(), c.width, 1e-3f);
    EXPECT_EQ(p.wide, c.wide);
    EXPECT_FLOAT_EQ(p.rect.GetHeight(), 100.0f);
    EXPECT_FLOAT_EQ(p.rect.GetCenter().x, 75.0f);
  }
  // A tile with the box's own ratio, 300 / 200 = 1.5, is shown whole.
  const auto [a0, a1] = cover_uv(ImRect(0, 0, 150, 100), ImVec2(300, 200));
  EXPECT_EQ(a0.x, 0.0f);
  EXPECT_EQ(a1.y, 1.0f);
  const auto [b0, b1] = cover_uv(ImRect(0, 0, 150, 100), ImVec2(100, 100));
  EXPECT_FLOAT_EQ(b0.y, 1.0f / 6.0f) << "a square tile loses a sixth at top and bottom";
  EXPECT_FLOAT_EQ(b1.x, 1.0f);
  // A box without height has no ratio to crop by; the whole width of the tile must come back.
  const auto [c0, c1] = cover_uv(ImRect(0, 0, 150, 0), ImVec2(100, 100));
  EXPECT_EQ(c0.x, 0.0f);
  EXPECT_EQ(c1.x, 1.0f);

  testing::ImGuiFrames frames;
  frames.begin();
  ImDrawList* list = frames.list();
  // The list may already hold vertices from the frame's start, so the stripes are counted as a
  // difference.
  const int before = list->VtxBuffer.Size;
  paint_placeholder(list, ImRect(10, 10, 160, 110), 6.0f, 0.32f);
  EXPECT_GT(list->VtxBuffer.Size - before, 4 * 20) << "stripes every 12 points across 250";
  frames.end();
}

}  // namespace
}  // namespace tintaver::sidebar::contact_sheet

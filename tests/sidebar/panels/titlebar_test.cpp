// The title bar: the window-button zone and the first item's place, the fitting
// levels, the layout at three window widths with nothing overlapping, the window
// drag and double click outside the button zone only, and the pinned strip's chips.
#include "sidebar/panels/titlebar.hpp"

#include <gtest/gtest.h>

#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::titlebar {
namespace {

using look::ControlGroup;

// The zone reaches 9 points around (20, 18) to the left, top and bottom: 20 - 9 = 11, 18 - 9 = 9
// and 18 + 9 = 27. On the right it ends at 77, 3 points past the 74 where the buttons end.
TEST(Titlebar, ButtonZoneAndFirstItem) {
  EXPECT_EQ(titlebar_metrics().x, 20.0f);
  EXPECT_EQ(titlebar_metrics().y, 18.0f);
  EXPECT_EQ(after_the_buttons(), 74.0f);
  const ImRect hit = lights_hit_rect(ImVec2(0, 0), ImRect(0, 0, 1600, 36));
  EXPECT_EQ(hit.Min.x, 11.0f);
  EXPECT_EQ(hit.Max.x, 77.0f);
  EXPECT_EQ(hit.Min.y, 9.0f);
  EXPECT_EQ(hit.Max.y, 27.0f);
  // Shifted up by 10 the zone would start at 9 - 10 = -1, outside the bar, so its top is cut to 0.
  const ImRect clipped = lights_hit_rect(ImVec2(0, -10), ImRect(0, 0, 1600, 36));
  EXPECT_EQ(clipped.Min.y, 0.0f) << "cut to the bar";
}

// Fixed round widths, so that the need of each level can be added up by hand. The start of 82 is
// the 74 after the buttons plus 8.
FitWidths widths(float bar, std::vector<float> items, float zoom = 50.0f) {
  return {.bar = bar,
          .start = 82.0f,
          .folder = 100.0f,
          .name = 200.0f,
          .items = std::move(items),
          .zoom = zoom,
          .export_pill = 90.0f};
}

// Each bar is set to exactly the need of a level or one point below it, which pins down the order
// and that an exact fit still counts. The widths are whole numbers, which floats add without
// rounding.
TEST(Titlebar, FittingGivesItemsUpInOrder) {
  // Level 1: L + U + gap + F + N + gap + ΣP + D + R + E.
  const float R = 50.0f + 3 * (28 + 8);
  // Comes to 820, with R = 50 + 108 = 158 and the two pins at 60 + 40.
  const float level1 = 82 + 65 + 8 + 100 + 200 + 8 + (60 + 40) + 9 + R + 90;
  Fit fit = fit_titlebar(widths(level1, {60, 40}));
  EXPECT_EQ(fit.level, 1);
  EXPECT_TRUE(fit.undo);
  EXPECT_EQ(fit.items, 2u);

  // At 819 the 65 of undo and redo are given up, which lowers the need to 755.
  fit = fit_titlebar(widths(level1 - 1, {60, 40}));
  EXPECT_EQ(fit.level, 2) << "undo and redo go first";
  EXPECT_FALSE(fit.undo);
  EXPECT_TRUE(fit.folder);
  EXPECT_EQ(fit.items, 2u);

  // Comes to 655: the 820 of level 1 less 65 for undo and redo and 100 for the folder.
  const float level3 = 82 + 8 + 200 + 8 + (60 + 40) + 9 + R + 90;
  fit = fit_titlebar(widths(level3, {60, 40}));
  EXPECT_EQ(fit.level, 3);
  EXPECT_FALSE(fit.folder);
  EXPECT_EQ(fit.items, 2u);
  // 654 is one point short; without the second pin's 40 the need is 615.
  fit = fit_titlebar(widths(level3 - 1, {60, 40}));
  EXPECT_EQ(fit.level, 4);
  EXPECT_EQ(fit.items, 1u) << "the second pin goes before the first";
  EXPECT_TRUE(fit.zoom);

  // 614 misses that 615 by a point. Giving up the zoom's 50 lowers the need to 565, so the first
  // pin can stay.
  fit = fit_titlebar(widths(level3 - 41, {60, 40}));
  EXPECT_EQ(fit.level, 5) << "then the zoom readout";
  EXPECT_FALSE(fit.zoom);
  EXPECT_EQ(fit.items, 1u);

  // 505 is the 565 of the level before less the first pin's 60.
  fit = fit_titlebar(widths(82 + 8 + 200 + 8 + 9 + 108 + 90, {60, 40}));
  EXPECT_EQ(fit.level, 6);
  EXPECT_EQ(fit.items, 0u);

  // 433 has room for one 28 + 8 button where the level before had three, 36 in place of 108.
  fit = fit_titlebar(widths(82 + 8 + 200 + 8 + 9 + 36 + 90, {60, 40}));
  EXPECT_TRUE(fit.compact);
  EXPECT_TRUE(fit.export_label);
  fit = fit_titlebar(widths(100, {60, 40}));
  EXPECT_EQ(fit.level, 7);
  EXPECT_FALSE(fit.export_label) << "narrower than the compact level: EXPORT without its label";

  // Without items levels 3 and 4 coincide; an empty zoom reserves nothing.
  fit = fit_titlebar(widths(82 + 8 + 200 + 8 + 9 + 108 + 90, {}, 0.0f));
  // The bar of 505 is enough for both levels, and the higher number is the one reported. The zoom
  // flag stays set, as it is only given up at level 5.
  EXPECT_EQ(fit.level, 4);
  EXPECT_TRUE(fit.zoom);
}

// One chip of each of three kinds. The entries 0, 2 and 3 leave out 1, as when the pin at that
// position gives no chip, so an entry differs from the chip's index from the second chip on.
std::vector<BarItem> sample_items() {
  SliderChip exposure;
  exposure.id = look::control(look::ExposureControl::auto_exposure);
  exposure.value = 0.5f;
  exposure.min = -4.0f;
  exposure.max = 4.0f;
  exposure.decimals = 2;
  exposure.unit = " EV";
  exposure.label = "Exposure";
  SwitchChip grain{look::control(look::GrainControl::grain_enabled), "Grain", true};
  return {BarItem{exposure, 0}, BarItem{grain, 2},
          BarItem{ActionChip{kResetAll, "arrow-counter-clockwise", "Reset", {255, 0}}, 3}};
}

// Draws a single frame with whatever mouse state the caller has set, so a gesture takes one call
// for each of its steps.
TitlebarResponse draw_bar(testing::ImGuiFrames& gui, float width, const std::vector<BarItem>& items) {
  TitlebarInput in;
  in.folder = "Jul_04_Riverside";
  in.name = "DSCF4182.RAF";
  in.zoom = "68%";
  in.items = items;
  in.can_undo = true;
  gui.begin();
  TitlebarResponse out = show_scratch_titlebar(in, ImRect(0, 0, width, 36));
  gui.end();
  return out;
}

// Each rectangle must end before the next begins, with a thousandth of a point for rounding, and
// the last must end within the bar. At least two are required first, as there would be no pair to
// compare otherwise.
TEST(Titlebar, NoTwoItemsOverlapAtThreeWidths) {
  testing::ImGuiFrames gui;
  ImGui::GetIO().DisplaySize = ImVec2(1600, 1000);
  const std::vector<BarItem> items = sample_items();
  for (float width : {1600.0f, 1000.0f, 700.0f, 360.0f, 200.0f}) {
    const TitlebarResponse out = draw_bar(gui, width, items);
    ASSERT_GE(out.layout.size(), 2u);
    for (std::size_t i = 1; i < out.layout.size(); ++i)
      EXPECT_LE(out.layout[i - 1].Max.x, out.layout[i].Min.x + 1e-3f) << "width " << width << ", item " << i;
    EXPECT_LE(out.layout.back().Max.x, width);
  }
  const TitlebarResponse wide = draw_bar(gui, 1600, items);
  EXPECT_EQ(wide.layout.front().Min.x, 82.0f) << "the left toggle starts after the window buttons";
  // Folder and name share one rectangle, which makes eleven in all.
  EXPECT_EQ(wide.layout.size(), 3u + 1u + 3u + 1u + 2u + 1u)
      << "toggle, undo, redo, text, three chips, zoom, right, gear, EXPORT";
}

TEST(Titlebar, DragAndDoubleClickOnlyOutsideTheButtonZone) {
  testing::ImGuiFrames gui;
  ImGui::GetIO().DisplaySize = ImVec2(1600, 1000);
  const std::vector<BarItem> none;
  // A frame with the button up comes first, so the press is seen as a new one, and a frame after
  // the release ends the gesture before the next call.
  auto drag_from = [&](ImVec2 at) {
    bool moved = false;
    gui.mouse(at, false);
    draw_bar(gui, 1600, none);
    for (float dx : {0.0f, 10.0f, 20.0f, 30.0f}) {
      gui.mouse(ImVec2(at.x + dx, at.y), true);
      // draw_bar stands to the left of || so that every step still draws its frame once `moved` is
      // true; the other way round the remaining frames would be skipped.
      moved = draw_bar(gui, 1600, none).start_window_move || moved;
    }
    gui.mouse(ImVec2(at.x + 30, at.y), false);
    draw_bar(gui, 1600, none);
    return moved;
  };
  // The drag runs from x = 40 to 70 and so stays within the zone's 11 to 77 throughout.
  EXPECT_FALSE(drag_from(ImVec2(40, 18)));
  EXPECT_TRUE(drag_from(ImVec2(500, 18)));

  // Two presses at one spot, each followed by a release, in consecutive frames. The result is
  // collected over all five, since the request shows in the frame of the press or release that
  // completes it.
  auto double_click = [&](ImVec2 at) {
    bool toggled = false;
    for (bool down : {false, true, false, true, false}) {
      gui.mouse(at, down);
      toggled = draw_bar(gui, 1600, none).toggle_maximised || toggled;
    }
    return toggled;
  };
  EXPECT_FALSE(double_click(ImVec2(30, 18)));
  EXPECT_TRUE(double_click(ImVec2(500, 18)));
}

TEST(Titlebar, SecondaryClickOnAChipRequestsItsEntrysPopup) {
  testing::ImGuiFrames gui;
  ImGui::GetIO().DisplaySize = ImVec2(1600, 1000);
  const std::vector<BarItem> items = sample_items();
  const TitlebarResponse first = draw_bar(gui, 1600, items);
  // Toggle, undo, redo, text and the exposure chip come first, which puts Grain at index 5. Its
  // place is taken from a first frame so the click can aim at it.
  const ImRect grain = first.layout[5];
  gui.mouse(grain.GetCenter());
  ImGui::GetIO().MouseDown[1] = true;
  const TitlebarResponse out = draw_bar(gui, 1600, items);
  ImGui::GetIO().MouseDown[1] = false;
  ASSERT_TRUE(out.popup_request);
  EXPECT_EQ(out.popup_request->kind, BarPopup::Kind::Item);
  EXPECT_EQ(out.popup_request->item, 2u) << "the entry's position in bar_pinned, not the chip's index";
}

// The rows are written by hand, so the mapping from row to chip is checked without settings or a
// frame.
TEST(Titlebar, PinnedStripBuildsChipsFromDeclaredRows) {
  const ControlId dir = look::control(look::FilmDensityControl::dir_amount);
  const ControlId missing = look::control(look::FilmDensityControl::dir_saturation_green);
  const ControlId stock = look::control(look::FilmStockControl::film_stock);
  SliderSpec spec{.label = "Amount",
                  .short_label = "Amt",
                  .range_min = 0,
                  .range_max = 2,
                  .decimals = 2,
                  .percent = true};
  std::vector<std::pair<ModuleId, ModuleRows>> collected(2);
  collected[0].first = look::group_module(ControlGroup::FilmDensity);
  collected[0].second.rows = {SliderRow{spec, 0.8f, 1.0f, dir}};
  collected[1].first = look::group_module(ControlGroup::FilmStock);
  collected[1].second.rows = {StockRow{"Portra", stock}};

  const auto slider = bar_item_for(collected, look::BarItem{dir}, 1);
  ASSERT_TRUE(slider);
  const auto& chip = std::get<SliderChip>(slider->chip);
  EXPECT_EQ(chip.label, "Amt") << "the short label";
  EXPECT_TRUE(chip.percent);
  // The row asks for 2 decimals, but with `percent` set the chip gets 0.
  EXPECT_EQ(chip.decimals, 0u);
  EXPECT_EQ(chip.unit, "");
  EXPECT_EQ(slider->entry, 1u);
  EXPECT_EQ(item_caption(*slider), "Amt");
  EXPECT_FALSE(bar_item_for(collected, look::BarItem{missing}, 0)) << "no declared row";
  EXPECT_FALSE(bar_item_for(collected, look::BarItem{stock}, 0)) << "a stock picker gives no chip";
  // Resetting is no control and has no row in `collected`, yet it gives a chip.
  const auto reset = bar_item_for(collected, look::BarItem::reset_all(), 4);
  ASSERT_TRUE(reset);
  EXPECT_EQ(item_caption(*reset), "Reset");
  EXPECT_EQ(std::get<ActionChip>(reset->chip).action, kResetAll);

  // Without a label the caption is the chosen option, here index 1. Index 5 lies beyond the two
  // options and gives an empty caption instead of reading past them.
  ChoiceChip unlabelled{stock, "", {"One", "Two"}, 1};
  EXPECT_EQ(item_caption(BarItem{unlabelled, 0}), "Two");
  unlabelled.index = 5;
  EXPECT_EQ(item_caption(BarItem{unlabelled, 0}), "");
}

TEST(Titlebar, PinnedStripOfTheDefaultLook) {
  testing::ImGuiFrames gui;
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  look::SidebarState sidebar;
  EXPECT_TRUE(show_pinned_strip(sources, sidebar).empty());
  // The stock at position 0 gives no chip, so the two chips left keep entries 1 and 2.
  sidebar.bar_pinned = {look::BarItem{look::control(look::FilmStockControl::film_stock)},
                        look::BarItem::reset_all(), look::BarItem{*look::parse_control_id("grain_amount")}};
  gui.begin();
  const std::vector<BarItem> items = show_pinned_strip(sources, sidebar);
  gui.end();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].entry, 1u);
  EXPECT_EQ(items[1].entry, 2u);
  EXPECT_TRUE(std::holds_alternative<SliderChip>(items[1].chip));
}

}  // namespace
}  // namespace tintaver::sidebar::titlebar

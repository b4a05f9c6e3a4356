// The preset context menu drawn in a headless GUI frame with injected clicks.
#include "sidebar/panels/presets_panel_draw.hpp"

#include <gtest/gtest.h>

#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::presets_panel {
namespace {

TEST(PresetMenuDrawn, RowsActDeleteAsksAndAPressOutsideCloses) {
  testing::ImGuiFrames frames;
  const ImRect area(0, 0, 800, 600);
  Preset soft;
  // The name has bytes outside ASCII and is longer than the head can hold, so each frame below
  // also draws a head whose text does not fit.
  soft.name = "Soft \xE6\x97\xA5 light with a name far too long for the head of its menu card";
  soft.modules.insert_or_assign(look::ModuleId::Grain, json::Value(json::Object{}));
  const std::vector<PresetEntry> store = {{"soft", soft}};
  PresetsPanelState state;
  // A choice clears menu_target, so the menu is opened again before the next click. The anchor is
  // the same each time, which keeps the card rectangle taken below valid for the later clicks.
  const auto open = [&] {
    state.menu_target = "soft";
    state.menu_anchor = ImRect(20, 100, 240, 142);
  };
  const auto draw = [&] { return show_preset_menu(area, state, store); };
  open();
  const ImRect card = *preset_menu_rect(area, state);
  // The card's top is level with the middle of its anchor: (100 + 142) / 2 = 121.
  EXPECT_EQ(card.Min.y, 121.0f);
  EXPECT_EQ(card.GetWidth(), 262.0f);
  // Rows start under the 36-point head; seven are 35 apart, the eighth follows a rule.
  const auto at_row = [&](std::size_t i) {
    // Row 5 starts at 43 + 5 * 35 = 218. Row 7 would start at 288 by the same step, and the rule
    // pushes it 10 further to 298.
    const float top = i < 7 ? 43.0f + 35.0f * static_cast<float>(i) : 298.0f;
    return ImVec2(card.Min.x + 60, card.Min.y + top + 17);
  };
  EXPECT_EQ(frames.click(at_row(0), draw), PresetAction(Apply{"soft", PresetMode::Layered}));
  EXPECT_FALSE(state.menu_target);
  open();
  EXPECT_EQ(frames.click(at_row(5), draw), PresetAction(Duplicate{"soft"}));
  open();
  EXPECT_EQ(frames.click(at_row(7), draw), std::nullopt) << "Delete asks first";
  EXPECT_EQ(state.delete_pending, "soft");
  open();
  EXPECT_EQ(frames.click(ImVec2(card.Min.x + 60, card.Min.y + 20), draw), std::nullopt);
  EXPECT_TRUE(state.menu_target) << "a press on the head keeps the menu open";
  // The point at y = 50 is above the card's top of 121, so the press falls outside.
  EXPECT_EQ(frames.click(ImVec2(700, 50), draw), std::nullopt);
  EXPECT_FALSE(state.menu_target);

  state.menu_target = "gone";
  // No click is sent here, so the menu closes because its key is not found in the store and not
  // because of a press.
  frames.begin();
  EXPECT_FALSE(draw());
  frames.end();
  EXPECT_FALSE(state.menu_target) << "a preset that left the store closes its menu";

  state.menu_target = "soft";
  // From this anchor's middle, y = 520, a card about 340 tall would run past the area's foot at
  // 600, so it is moved up and left until it ends at the area's edges.
  state.menu_anchor = ImRect(700, 500, 790, 540);
  const ImRect moved = *preset_menu_rect(area, state);
  EXPECT_EQ(moved.Max.x, 800.0f);
  EXPECT_EQ(moved.Max.y, 600.0f);
}

}  // namespace
}  // namespace tintaver::sidebar::presets_panel

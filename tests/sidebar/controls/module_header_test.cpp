#include "sidebar/controls/module_header.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "film_data/stock_catalogue.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/pin.hpp"
#include "support/drawn_text.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar::widgets {
namespace {

const look::ControlId kSwitch = look::control(look::DenoiseControl::denoise_enabled);

TEST(HeadFit, ReadoutsShrinkFirstThenDroppablesGoInOrderThenChipsFromTheRight) {
  const std::vector<HeadItem> items = {head::Readout{"long readout"}, head::Switch{true, kSwitch},
                                       head::Round{}};
  const std::vector<float> widths = {96.0f, 44.0f, 16.0f};
  const float needed = 100.0f + (96 + 9) + (44 + 9) + (16 + 9);
  // 10 points short: the readout gives them up and nothing is dropped.
  HeadFit fit = fit_head(items, widths, {}, 100.0f, needed - 10.0f);
  EXPECT_FLOAT_EQ(fit.widths[0], 86.0f);
  EXPECT_EQ(fit.order, (std::vector<std::size_t>{0, 2, 1}));  // the switch last
  // 40 short: the readout stops at 64 and the readout goes first, then the round button.
  fit = fit_head(items, widths, {}, 100.0f, needed - 40.0f);
  EXPECT_FLOAT_EQ(fit.widths[0], 64.0f);
  EXPECT_EQ(fit.order, (std::vector<std::size_t>{2, 1}));
  fit = fit_head(items, widths, {}, 100.0f, 120.0f);
  EXPECT_EQ(fit.order, (std::vector<std::size_t>{1}));  // a switch is never dropped
  const std::vector<float> pins = {50.0f, 60.0f};
  fit = fit_head(items, widths, pins, 100.0f, 100.0f + 53.0f + 59.0f);
  EXPECT_EQ(fit.kept_pins, (std::vector<std::size_t>{0}));
  EXPECT_EQ(head_row_width(pins, fit.order, fit.kept_pins, fit.widths), 53.0f + 59.0f);
}

TEST(HeadItems, WidthsAndSplit) {
  testing::ImGuiFrames f;
  f.begin();
  EXPECT_EQ(head_item_width(head::Switch{}), 44.0f);
  EXPECT_EQ(head_item_width(head::Carets{}), 50.0f);
  EXPECT_EQ(head_item_width(head::Readout{""}), 0.0f);
  EXPECT_EQ(head_item_width(head::Readout{std::string(200, 'W')}), 96.0f);
  const std::vector<HeadItem> items = {
      head::Toggle{}, head::Readout{"a"}, head::Switch{true, kSwitch},
      head::Choice{{}, 0, look::control(look::ExportControl::export_format)}};
  const std::size_t order[] = {0, 1, 2, 3};
  const auto [others, switches] = split_switches(order, items);
  EXPECT_EQ(others, (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(switches, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(shown_controls(order, items),
            (std::vector<look::ControlId>{kSwitch, look::control(look::ExportControl::export_format)}));
  // An empty label: the value and the padding only.
  float value = 0.45f;
  const PinArgs plain{.format = {.percent = true}, .value = &value};
  EXPECT_FLOAT_EQ(pin::width(plain), paint::text_width("InterTightMedium", 12.0f, "45%") + 24.0f);
  f.end();
}

// Runs frames of a header 400 wide with the pointer at `pos`, pressed in the middle
// frame; returns the outcomes merged.
HeadOutcome click_header(const HeadSpec& spec, ImVec2 pos, int button = 0) {
  testing::ImGuiFrames f;
  HeadOutcome all;
  for (bool down : {false, true, false}) {
    f.mouse(pos, false);
    ImGui::GetIO().MouseDown[button] = down;
    f.begin();
    ImGui::BeginChild("card", ImVec2(400, 100));
    HeadOutcome out = module_header(spec);
    ImGui::EndChild();
    f.end();
    all.events.insert(all.events.end(), out.events.begin(), out.events.end());
    all.curate_clicks.insert(all.curate_clicks.end(), out.curate_clicks.begin(), out.curate_clicks.end());
    all.collapse_clicked |= out.collapse_clicked;
    all.reset_clicked |= out.reset_clicked;
    all.menu |= out.menu;
    all.changed |= out.changed;
  }
  return all;
}

TEST(ModuleHeader, ClicksOnTheTitleTheResetTheSwitchAndTheRow) {
  HeadSpec spec;
  spec.module = {"Denoise", "gear", look::ModuleId::Denoise};
  spec.items = {head::Switch{false, kSwitch}};
  EXPECT_TRUE(click_header(spec, ImVec2(20, 16)).collapse_clicked);
  EXPECT_TRUE(click_header(spec, ImVec2(400 - 8 - 8, 16)).reset_clicked);
  // Everything fits: the switch ends one gap before the reset button.
  const float switch_right = 400 - 8 - 16 - 9;
  const HeadOutcome flipped = click_header(spec, ImVec2(switch_right - 10, 16));
  ASSERT_EQ(flipped.events.size(), 1u);
  EXPECT_EQ(std::get<head::SwitchSet>(flipped.events[0]), (head::SwitchSet{kSwitch, true}));
  EXPECT_TRUE(flipped.changed);
  const HeadOutcome menu = click_header(spec, ImVec2(200, 16), 1);
  EXPECT_TRUE(menu.menu);
  EXPECT_FALSE(menu.collapse_clicked);
  // Choosing title bars: the switch only reports its key.
  spec.curation = Curation{{CurateEntry{look::HeaderSlot{look::ModuleId::Denoise, 0}, true}}, {}};
  const HeadOutcome curated = click_header(spec, ImVec2(switch_right - 10, 16));
  EXPECT_TRUE(curated.events.empty());
  ASSERT_EQ(curated.curate_clicks.size(), 1u);
  EXPECT_EQ(std::get<look::HeaderSlot>(curated.curate_clicks[0]),
            (look::HeaderSlot{look::ModuleId::Denoise, 0}));
}

// A stock's full name that does not fit a readout gives way to its short name, drawn whole; one that fits is
// drawn itself. Either way the header never shows a name cut at the readout's edge, whether the readout has
// its widest slot or has given up room to a narrow row.
TEST(ModuleHeader, AStocksReadoutShowsItsFullNameOrItsShortNameWholeNeverOneCut) {
  testing::ImGuiFrames f;
  testing::install_window_faces();
  const float widest = 96.0f;
  std::size_t shortened = 0;
  for (const film_data::StockEntry& e : film_data::stock_catalogue()) {
    const head::Readout readout{std::string(e.full_name), std::nullopt, false, std::string(e.short_name)};
    f.begin();
    const float full = paint::text_width(paint::kProportional, 12.0f, e.full_name);
    const float brief = paint::text_width(paint::kProportional, 12.0f, e.short_name);
    const float width = head_item_width(readout);
    f.end();
    EXPECT_FLOAT_EQ(width, std::min(full <= widest ? full : brief, widest)) << e.full_name;
    if (full > widest) ++shortened;
    // A roomy header, and one narrow enough for the readout to give up room, down to the 64 points it keeps:
    // there only a short name within those is drawn whole.
    for (const float header : {400.0f, 220.0f}) {
      if (header < 400.0f && brief > 64.0f) continue;
      SCOPED_TRACE(fmt::format("{} in a header {} wide", e.full_name, header));
      HeadSpec spec;
      spec.module = {"Film", "film", look::ModuleId::FilmStock};
      spec.items = {readout, head::Carets{}};
      f.begin();
      ImGui::BeginChild("card", ImVec2(header, 100));
      module_header(spec);
      ImGui::EndChild();
      const std::string glyphs = testing::drawn_glyphs(f.end());
      const bool whole_full = glyphs.find(testing::without_spaces(e.full_name)) != std::string::npos;
      const bool whole_short = glyphs.find(testing::without_spaces(e.short_name)) != std::string::npos;
      EXPECT_TRUE(whole_full || whole_short) << glyphs;
    }
  }
  EXPECT_GT(shortened, 0u) << "no stock's full name is wider than a readout";
}

}  // namespace
}  // namespace tintaver::sidebar::widgets

// The contact sheet panel and the presets panel drawn in a headless GUI frame: only the
// cells that touch the body are listed, clicks select frames and open the menu, the
// scroll stays inside the content, the hover trash asks on the cell, and the presets
// panel applies a clicked row and copes with empty stores and long searches.
#include "sidebar/panels/contact_sheet_panel.hpp"

#include <gtest/gtest.h>

#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/contact_sheet_head.hpp"
#include "sidebar/panels/presets_panel_view.hpp"
#include "support/imgui_frame.hpp"
#include "support/sheet_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::sidebar::contact_sheet {
namespace {

using testing::sample_sheet;

struct Panel {
  explicit Panel(std::size_t n) : sheet(sample_sheet(n)) {}
  std::optional<SheetAction> draw() {
    const Show show{std::size_t{0}, sheet, view, nullptr, visible};
    return show_contact_sheet(rect, show);
  }
  sheet::Sheet sheet;
  SheetViewState view = initial_view_state(SheetDensity::Roomy);
  std::vector<std::size_t> visible;
  ImRect rect{0, 0, 348, 600};
};

// The rectangle of the entry's cell as the panel lays it out (text is measured, so
// inside a frame).
ImRect cell_of(testing::ImGuiFrames& frames, const Panel& p, std::size_t index) {
  frames.begin();
  struct End {
    testing::ImGuiFrames& f;
    ~End() { f.end(); }
  } end{frames};
  const float pad = theme::metric(&theme::Metrics::card_pad);
  const float head = folder_head_h(p.view, p.rect.GetWidth(), 22.0f, SheetHead::Browsing);
  const ImRect content(p.rect.Min.x + pad, p.rect.Min.y + head - p.view.scroll, p.rect.Max.x - pad,
                       p.rect.Max.y);
  for (const auto& g : plan(content, p.sheet, p.view, SheetHead::Browsing).groups)
    for (const auto& [i, r] : g.cells)
      if (i == index) return r;
  return {};
}

TEST(SheetPanelDrawn, ListsOnlyCellsTouchingTheBodyAndKeepsTheScrollInside) {
  testing::ImGuiFrames frames;
  Panel p(5000);
  frames.begin();
  p.draw();
  frames.end();
  EXPECT_GT(p.visible.size(), 0u);
  EXPECT_LT(p.visible.size(), 40u) << "5,000 frames, a few rows on screen";
  EXPECT_EQ(p.visible.front(), 0u);

  p.view.scroll = 1e9f;
  frames.begin();
  p.draw();
  frames.end();
  EXPECT_LT(p.view.scroll, 1e9f);
  EXPECT_EQ(p.visible.back(), 4999u) << "scrolled to the end shows the last frame";

  Panel empty(0);
  frames.begin();
  EXPECT_EQ(empty.draw(), std::nullopt);
  frames.end();
  EXPECT_TRUE(empty.visible.empty());
  EXPECT_EQ(empty.view.scroll, 0.0f);
}

TEST(SheetPanelDrawn, ClicksSelectAndTheHoverTrashAsksOnTheCell) {
  testing::ImGuiFrames frames;
  Panel p(14);
  const auto draw = [&] { return p.draw(); };
  const ImRect first = cell_of(frames, p, 0);
  ASSERT_GT(first.GetWidth(), 0.0f);
  const ImVec2 corner(first.Min.x + 6, first.Min.y + 6);
  EXPECT_EQ(frames.click(corner, draw), std::nullopt);
  EXPECT_EQ(p.view.selected, std::set<std::size_t>{0});
  EXPECT_EQ(p.view.anchor, 0u);

  frames.shift(true);
  const ImRect third = cell_of(frames, p, 2);
  EXPECT_EQ(frames.click(ImVec2(third.Min.x + 6, third.Min.y + 6), draw), std::nullopt);
  frames.shift(false);
  EXPECT_EQ(p.view.selected, (std::set<std::size_t>{0, 1, 2}));

  // The hover pill's trash button sits right of the stars on a wide picture.
  const float w = first.GetWidth(), btn = theme::metric(&theme::Metrics::sheet_hover_btn);
  const float pill = 2 * 9.0f + 5 * 16.0f + 4 * 3.0f, gap = 5.0f;
  const ImVec2 trash(first.GetCenter().x - (pill + gap + btn) / 2 + pill + gap + btn / 2,
                     first.Min.y + w / 1.5f / 2);
  EXPECT_EQ(frames.click(trash, draw), std::nullopt);
  EXPECT_EQ(p.view.pending_trash, 0u) << "the cell's trash asks on the cell itself";
}

}  // namespace
}  // namespace tintaver::sidebar::contact_sheet

namespace tintaver::sidebar::presets_panel {
namespace {

TEST(PresetsPanelDrawn, ARowClickAppliesAndOddInputDrawsItsMessage) {
  profile_generator::TempDir dir;
  presets::PresetStore store(dir.path());
  ASSERT_TRUE(
      store.save(presets::Preset{"Warm", presets::PresetColour::palette(0), 0, PresetMode::WholeLook, {}}));
  testing::ImGuiFrames frames;
  PresetsPanelState state;
  PresetView view = PresetView::List;
  const ImRect card(8, 8, 340, 400);
  const auto draw = [&] {
    const PresetsPanelInputs in{store, nullptr, state, view, "frame.dng"};
    return show_presets_panel(card, in);
  };
  // The first row lies under the head and its gap.
  const float top = card.Min.y + 8 + theme::metric(&theme::Metrics::presets_head_h) + 8;
  const auto action = frames.click(ImVec2(card.Min.x + 100, top + 20), draw);
  ASSERT_TRUE(action);
  EXPECT_EQ(*action, PresetAction(Apply{store.presets().front().stem, PresetMode::WholeLook}));

  state.search_open = true;
  state.search_text = std::string(1000, 'x');
  frames.begin();
  EXPECT_EQ(draw(), std::nullopt);
  frames.end();
  EXPECT_EQ(empty_message(state.search_text), "Nothing by that name");

  presets::PresetStore none(std::nullopt);
  frames.begin();
  const PresetsPanelInputs in{none, nullptr, state, view, ""};
  EXPECT_EQ(show_presets_panel(card, in), std::nullopt);
  frames.end();
}

}  // namespace
}  // namespace tintaver::sidebar::presets_panel

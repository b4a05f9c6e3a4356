// The presets card in the running window under Xvfb, driven with real input and read
// from its screen at 1280x800 beside a folder with a subfolder, where the column is
// shortest: a row's "Apply" stands whole beside the list's scroll bar, and the editor
// of a new preset shows its name field and colour row whole above its SAVE button; a
// right click on the reset button opens its pin menu, which a press outside closes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "sidebar/kit/theme.hpp"
#include "support/drawn_text.hpp"
#include "support/live_window.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

using sidebar::theme::font;
using sidebar::theme::Fonts;
using sidebar::theme::metric;
using sidebar::theme::Metrics;

// Fills of the dark theme: a hovered list row, the "Apply" pill on it, a row of the
// editor's form.
constexpr int kHoveredRow = 0x2e;
constexpr int kApplyPill = 0x4d;
constexpr int kFormRow = 0x26;

class PresetsWindowTest : public TextWindowFixture {
 protected:
  void SetUp() override {
    TextWindowFixture::SetUp();
    std::filesystem::create_directories(dir_ / "d" / "tvr_exported");
    std::filesystem::copy_file(testing::camera_raw_file(), dir_ / "d" / "shot.crw");
    const std::filesystem::path presets = settings_file().parent_path() / "presets";
    std::filesystem::create_directories(presets);
    // More presets than the list has room for: it scrolls.
    for (int i = 1; i <= 7; ++i)
      std::ofstream(presets / fmt::format("p{}.json", i)) << fmt::format(
          R"({{"name":"Preset {}","colour":{{"palette":{}}},"created":{},"mode":"layered","modules":{{}}}})",
          i, i % 5, i);
    std::ofstream(settings_file()) << R"({"window_size": [1280, 800]})";
  }

  std::optional<testing::TextMatch> find(const PngImage& png, std::string_view family, float size,
                                         std::string_view text, const testing::ScreenBox& box = {}) {
    return testing::find_text(png, testing::text_mask(family, size, text), box);
  }
};

bool grey_near(const PngImage& png, int x, int y, int grey) {
  const std::uint8_t* p = png.at(x, y);
  return std::abs(int(p[0]) - grey) <= 2 && std::abs(int(p[1]) - grey) <= 2 &&
         std::abs(int(p[2]) - grey) <= 2;
}

// The rows from `y0` down to `y1` at `x` whose pixel is `grey`, as runs [first, last].
std::vector<std::pair<int, int>> runs_of(const PngImage& png, int x, int y0, int y1, int grey) {
  std::vector<std::pair<int, int>> runs;
  for (int y = y0; y < y1; ++y) {
    if (!grey_near(png, x, y, grey)) continue;
    if (runs.empty() || runs.back().second != y - 1)
      runs.emplace_back(y, y);
    else
      runs.back().second = y;
  }
  return runs;
}

TEST_F(PresetsWindowTest, ApplyStandsBesideTheScrollBarAndTheEditorShowsItsNameField) {
  // The Scopes card folded to its row leaves the presets area room for its list and
  // the editor's form under the Info card.
  std::ofstream(settings_file()) << R"({"window_size": [1280, 800], "sidebar": {"left_folded": ["Scopes"]}})";
  LiveWindow live(display_, dir_, window_env(), "--open d/shot.crw");
  ASSERT_TRUE(live.wait_for("presets 7 listed")) << live.output();
  ASSERT_TRUE(live.wait_for(kContextRendered)) << live.output();
  const float column = metric(&Metrics::card_width) + 2.0f * metric(&Metrics::row_gap);
  const testing::ScreenBox left{0, 0, int(column), 800};

  // The pointer on the first row brings up its "Apply" pill at the row's right end.
  PngImage png = live.screen();
  const std::optional<testing::TextMatch> first =
      find(png, "Inter", font(&Fonts::presets_title), "Preset 1", left);
  ASSERT_TRUE(first && first->correlation > 0.9) << "the first row's name";
  live.move(float(first->x + 20), float(first->y + 4));
  const testing::TextMask apply = testing::text_mask("InterTightMedium", font(&Fonts::chip), "Apply");
  std::optional<testing::TextMatch> on;
  EXPECT_TRUE(live.until([&](const PngImage& shot) {
    on = testing::find_text(shot, apply, {first->x, first->y - 30, int(column), first->y + 40});
    png = shot;
    return on && on->correlation > 0.9;
  })) << "the row's Apply";
  ASSERT_TRUE(on);
  keep(png, "presets_apply_1280x800.png");
  // The pill's right padding and the row's right end beyond it, on the text's middle
  // line: under a scroll bar drawn over the row neither would show.
  const int mid = on->y + apply.height / 2, end = on->x + apply.width;
  const int pad = int(metric(&Metrics::presets_action_pad));
  for (int x = end + 2; x < end + pad - 2; ++x)
    EXPECT_TRUE(grey_near(png, x, mid, kApplyPill)) << "the Apply pill at " << x << ", " << mid;
  EXPECT_TRUE(grey_near(png, end + pad + 3, mid, kHoveredRow))
      << "the row beyond the pill at " << end + pad + 3;

  // "New from this frame" opens the editor of a new preset.
  const std::optional<testing::TextMatch> add = find(png, "Inter", 13.0f, "New from this frame", left);
  ASSERT_TRUE(add && add->correlation > 0.9) << "the New button";
  live.press(ImVec2(float(add->x + 20), float(add->y + 6)));
  live.move(700.0f, 700.0f);
  const testing::TextMask title = testing::text_mask("InterTightMedium", font(&Fonts::title), "New preset");
  const testing::TextMask save = testing::text_mask("InterTightMedium", font(&Fonts::label), "SAVE");
  std::optional<testing::TextMatch> head, foot;
  EXPECT_TRUE(live.until([&](const PngImage& shot) {
    head = testing::find_text(shot, title, left);
    foot = testing::find_text(shot, save, left);
    png = shot;
    return head && head->correlation > 0.9 && foot && foot->correlation > 0.8;
  })) << "the editor";
  ASSERT_TRUE(head && foot);
  keep(png, "presets_editor_1280x800.png");
  // Down the form's left end from the title to the SAVE button: the name field, then the
  // colour row, each whole, both above the button.
  const float field_h = metric(&Metrics::presets_field_h), colour_h = metric(&Metrics::presets_colour_h);
  const int x = head->x + 100;  // right of the "Colour" label, left of the swatches
  const std::vector<std::pair<int, int>> rows = runs_of(png, x, head->y, foot->y, kFormRow);
  ASSERT_GE(rows.size(), 2u) << "the name field and the colour row, under " << head->y;
  EXPECT_NEAR(float(rows[0].second - rows[0].first + 1), field_h, 2.0f)
      << "the name field from " << rows[0].first;
  EXPECT_NEAR(float(rows[1].second - rows[1].first + 1), colour_h, 2.0f)
      << "the colour row from " << rows[1].first;
  EXPECT_LT(rows[1].second, foot->y - 4) << "the colour row ends above SAVE";
  // The field's fill reaches its right end, left of the form's scroll bar.
  const int field_mid = (rows[0].first + rows[0].second) / 2;
  int right = x;
  while (right + 1 < int(column) && grey_near(png, right + 1, field_mid, kFormRow)) ++right;
  const float card_pad = metric(&Metrics::card_pad);
  EXPECT_GT(float(right),
            column - metric(&Metrics::row_gap) - card_pad - ImGui::GetStyle().ScrollbarSize - 8.0f)
      << "the name field's right end";
}

TEST_F(PresetsWindowTest, TheResetButtonsPinMenuOpensOnARightClickAndClosesOnAPressOutside) {
  LiveWindow live(display_, dir_, window_env(), "--open d/shot.crw");
  ASSERT_TRUE(live.wait_for("presets 7 listed")) << live.output();
  ASSERT_TRUE(live.wait_for(kContextRendered)) << live.output();
  const float row_gap = metric(&Metrics::row_gap);
  const float column = metric(&Metrics::card_width) + 2.0f * row_gap;
  const testing::ScreenBox left{0, 0, int(column), 800};
  const PngImage png = live.screen();
  const float title_size = font(&Fonts::presets_title);
  const std::optional<testing::TextMatch> title = find(png, "InterTightMedium", title_size, "Presets", left);
  ASSERT_TRUE(title && title->correlation > 0.9) << "the card's title";
  // The reset button is the head's rightmost, on the title's middle line.
  const float right = column - row_gap - metric(&Metrics::card_pad) - metric(&Metrics::presets_head_pad_r);
  const ImVec2 reset(
      right - metric(&Metrics::presets_head_btn) / 2.0f,
      float(title->y) + float(testing::text_mask("InterTightMedium", title_size, "Presets").height) / 2.0f);

  const testing::TextMask caption =
      testing::text_mask("InterTightMedium", font(&Fonts::caption), "RESET ALL");
  const testing::TextMask pin = testing::text_mask("Inter", font(&Fonts::presets_label), "Pin to title bar");
  const auto shown = [&](const PngImage& shot, const testing::TextMask& mask) {
    const std::optional<testing::TextMatch> m = testing::find_text(shot, mask);
    return m && m->correlation > 0.9;
  };
  EXPECT_FALSE(shown(png, caption)) << "no menu before the click";
  live.move(reset.x, reset.y);
  live.click(3);
  PngImage open;
  EXPECT_TRUE(live.until([&](const PngImage& shot) {
    open = shot;
    return shown(shot, caption) && shown(shot, pin);
  })) << "the pin menu under the reset button at "
      << reset.x << ", " << reset.y;
  keep(open, "presets_reset_menu_1280x800.png");

  live.press(ImVec2(700.0f, 700.0f));
  EXPECT_TRUE(live.until([&](const PngImage& shot) { return !shown(shot, caption); })) << "the menu closed";
}

}  // namespace
}  // namespace tintaver

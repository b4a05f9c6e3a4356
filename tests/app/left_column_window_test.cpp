// The left column in the running window under Xvfb, read from its screen: the Scopes
// card stands whole under the Info card beside a folder with and without a subfolder
// at the window's two usual sizes; at the default size its caret folds and unfolds it
// under real clicks; and a Scopes card unfolded over a rendered picture fills with the
// picture's curves without any other input.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/left.hpp"
#include "support/drawn_text.hpp"
#include "support/live_window.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

using sidebar::theme::metric;
using sidebar::theme::Metrics;

// The window's fill behind the panels, dark theme.
constexpr int kGround = 11;

class LeftColumnWindowTest : public TextWindowFixture {
 protected:
  void SetUp() override {
    TextWindowFixture::SetUp();
    place_shot(testing::camera_raw_file(), "{}");
  }

  // A screenshot of the window at `w` x `h` points with the raw of "d" open.
  PngImage shot(int w, int h) {
    const std::string file = fmt::format("left_{}x{}.png", w, h);
    const CliRun r =
        run_window({"--open", "d/shot.crw", "--size", fmt::format("{}x{}", w, h), "--screenshot", file});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_png(dir_ / file);
  }
};

// The runs of rows, from `y0` down, whose pixel at `x` is not the window's ground: the
// column's cards, as [first, last] rows.
std::vector<std::pair<int, int>> cards_down(const PngImage& png, int x, int y0) {
  std::vector<std::pair<int, int>> runs;
  for (int y = y0; y < png.height; ++y) {
    if (std::abs(int(png.at(x, y)[1]) - kGround) <= 1) continue;
    if (runs.empty() || runs.back().second != y - 1)
      runs.emplace_back(y, y);
    else
      runs.back().second = y;
  }
  return runs;
}

// Right of the folded row's title, left of the grips' marks.
constexpr int kProbeX = 130;

// The card a row gap under the Info card, as [first, last] rows; none when the next
// card stands elsewhere.
std::optional<std::pair<int, int>> card_under_info(const PngImage& png) {
  const float bar = metric(&Metrics::bar_height), gap = metric(&Metrics::row_gap);
  const std::vector<std::pair<int, int>> cards = cards_down(png, kProbeX, int(bar));
  if (cards.size() < 2 || std::abs(float(cards[0].first) - (bar + gap)) > 1.0f) return std::nullopt;
  if (std::abs(float(cards[1].first - cards[0].second - 1) - gap) > 1.0f) return std::nullopt;
  return cards[1];
}

// The height of the card under the Info card: the Scopes card, whole or folded.
int scopes_height(const PngImage& png) {
  const auto card = card_under_info(png);
  return card ? card->second - card->first + 1 : 0;
}

// The left column's width as the window lays it out with no stored width.
float column_width() {
  return std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w)));
}

// Whether the Scopes card from row `top` shows curves: the red, green and blue
// histograms are the only coloured pixels the card draws (its ground, grid, scrims
// and texts are grey).
bool shows_curves(const PngImage& png, int top) {
  const float gap = metric(&Metrics::row_gap);
  const int x0 = int(2 * gap) + 4, x1 = int(column_width() - 2 * gap) - 4;
  const int y0 = top + int(metric(&Metrics::left_scope_head_top) + metric(&Metrics::left_scope_head_h));
  const int y1 = top + int(metric(&Metrics::left_scope_h)) - 30;
  int coloured = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = png.at(x, y);
      if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 24) ++coloured;
    }
  return coloured > 100;
}

TEST_F(LeftColumnWindowTest, TheScopesCardStandsWholeUnderTheInfoCard) {
  struct Case {
    int w, h;
    bool subfolder;
  };
  // A subfolder (the export folder after one EXPORT) gives the sheet a row more; the
  // column's upper areas are laid out all the same.
  const Case cases[] = {{1600, 1000, false}, {1600, 1000, true}, {1280, 800, false}, {1280, 800, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} x {}{}", c.w, c.h, c.subfolder ? ", with a subfolder" : ""));
    if (c.subfolder)
      std::filesystem::create_directories(dir_ / "d" / "tvr_exported");
    else
      std::filesystem::remove_all(dir_ / "d" / "tvr_exported");
    const PngImage png = shot(c.w, c.h);
    ASSERT_EQ(png.height, c.h);
    keep(png, fmt::format("left_column_{}x{}{}.png", c.w, c.h, c.subfolder ? "_sub" : ""));
    const std::optional<std::pair<int, int>> scopes = card_under_info(png);
    ASSERT_TRUE(scopes) << "a card a row gap under the Info card";
    EXPECT_NEAR(float(scopes->second - scopes->first + 1), metric(&Metrics::left_scope_h), 1.0f)
        << "the Scopes card whole, from " << scopes->first;
    const std::optional<testing::TextMatch> title =
        testing::find_text(png, testing::text_mask("InterTightMedium", 14.5f, "Scopes"),
                           {0, scopes->first, c.w / 3, scopes->first + int(metric(&Metrics::left_head_h))});
    ASSERT_TRUE(title);
    EXPECT_GT(title->correlation, 0.9) << "its title";
  }
}

// At the default window beside a folder with a subfolder, a click on the Scopes card's
// caret folds it to its row, and a click on the row's caret unfolds it again.
TEST_F(LeftColumnWindowTest, TheScopesCaretFoldsAndUnfoldsTheCardAtTheDefaultSize) {
  std::filesystem::create_directories(dir_ / "d" / "tvr_exported");
  LiveWindow live(display_, dir_, window_env(), "--open d/shot.crw");
  ASSERT_TRUE(live.wait_for(kContextRendered)) << live.output();
  const float whole = metric(&Metrics::left_scope_h), row = metric(&Metrics::left_head_h);
  const auto is = [](float h) {
    return [h](const PngImage& png) { return std::abs(scopes_height(png) - h) <= 1.0f; };
  };
  ASSERT_TRUE(live.until(is(whole))) << "the Scopes card whole under the Info card";
  const PngImage before = live.screen();
  keep(before, "left_column_scopes_open.png");
  const int top = card_under_info(before)->first;

  // The unfolded card's caret sits in its head, at the card's right.
  const float gap = metric(&Metrics::row_gap), head_top = metric(&Metrics::left_scope_head_top),
              head_h = metric(&Metrics::left_scope_head_h);
  live.press(ImVec2(column_width() - gap - head_top - head_h / 2, top + head_top + head_h / 2));
  EXPECT_TRUE(live.until(is(row))) << "folded to its row\n" << live.output();
  keep(live.screen(), "left_column_scopes_folded.png");

  // The folded row's caret, its right edge `left_title_pad` inside the row's.
  live.press(ImVec2(column_width() - gap - metric(&Metrics::left_title_pad) - 6, top + row / 2));
  EXPECT_TRUE(live.until(is(whole))) << "unfolded again\n" << live.output();
}

// On the device, where a render's histograms come from its scanner stage only when the
// render measures: with the tone curve off and the Scopes card folded, no render
// measures the picture; unfolding the card asks for a render that does, and the card
// fills with the curves.
TEST_F(LeftColumnWindowTest, AScopesCardUnfoldedOverARenderedPictureFillsWithItsCurves) {
  std::ofstream(settings_file()) << R"({"show_tone_curve": false, "sidebar": {"left_folded": ["Scopes"]}})";
  LiveWindow live(display_, dir_, window_env() + " TINTAVER_GPU_SOFTWARE=1", "--open d/shot.crw");
  ASSERT_TRUE(live.wait_for("device renders reach the window")) << live.output();
  ASSERT_TRUE(live.wait_for(kContextRendered)) << live.output();
  const float whole = metric(&Metrics::left_scope_h), row = metric(&Metrics::left_head_h);
  ASSERT_TRUE(live.until([&](const PngImage& png) { return std::abs(scopes_height(png) - row) <= 1.0f; }))
      << "the Scopes card folded";
  // The clean render on screen, and the window at rest.
  ASSERT_TRUE(live.wait_for("frame +[0-9]+ ms +worker")) << live.output();
  const int top = card_under_info(live.screen())->first;
  const float gap = metric(&Metrics::row_gap);
  live.press(ImVec2(column_width() - gap - metric(&Metrics::left_title_pad) - 6, top + row / 2));
  // The pointer leaves the column, so that nothing it hovers asks for frames.
  live.move(700, 400);
  EXPECT_TRUE(live.until([&](const PngImage& png) {
    return std::abs(scopes_height(png) - whole) <= 1.0f && shows_curves(png, top);
  })) << "the card unfolded with the curves\n"
      << live.output();
  keep(live.screen(), "left_column_scopes_curves.png");
}

}  // namespace
}  // namespace tintaver

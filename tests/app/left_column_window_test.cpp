// The left column in the running window under Xvfb, read from its screen: the Scopes
// card stands whole, folded to its row or not at all, never cut to a sliver, beside a
// folder with and without a subfolder at the window's two usual sizes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sidebar/kit/theme.hpp"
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
    std::filesystem::create_directories(dir_ / "d");
    std::filesystem::copy_file(testing::camera_raw_file(), dir_ / "d" / "shot.crw");
  }

  // A screenshot of the window at `w` x `h` points with the raw of "d" open.
  PngImage shot(int w, int h) {
    std::filesystem::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << "{}";
    const std::string file = fmt::format("left_{}x{}.png", w, h);
    const CliRun r =
        run_window({"--open", "d/shot.crw", "--size", fmt::format("{}x{}", w, h), "--screenshot", file});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_png(dir_ / file);
  }
};

// The runs of rows, from the top of the column down, whose pixel at `x` is not the
// window's ground: the column's cards, as [first, last] rows.
std::vector<std::pair<int, int>> cards_down(const PngImage& png, int x, int y0) {
  std::vector<std::pair<int, int>> runs;
  for (int y = y0; y < png.height; ++y) {
    if (std::abs(int(png.at(x, y)[1]) - kGround) <= 1) continue;
    if (runs.empty() || runs.back().second != y - 1) runs.emplace_back(y, y);
    else runs.back().second = y;
  }
  return runs;
}

TEST_F(LeftColumnWindowTest, TheScopesCardIsWholeFoldedOrLeftOutNeverASliver) {
  enum class Scopes { Whole, Folded, None };
  struct Case {
    int w, h;
    bool subfolder;
    Scopes shown;
  };
  // At 1280 x 800 the column has room under the Info card for the folded Scopes row
  // but not for the card; once the folder holds a subfolder (the export folder after
  // one EXPORT) the sheet keeps its subfolder row and a row of pictures, and not even
  // the folded row fits.
  const Case cases[] = {
      {1600, 1000, false, Scopes::Whole},
      {1600, 1000, true, Scopes::Whole},
      {1280, 800, false, Scopes::Folded},
      {1280, 800, true, Scopes::None},
  };
  const float bar = metric(&Metrics::bar_height), gap = metric(&Metrics::row_gap);
  const float scope_h = metric(&Metrics::left_scope_h), row_h = metric(&Metrics::left_head_h);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} x {}{}", c.w, c.h, c.subfolder ? ", with a subfolder" : ""));
    if (c.subfolder) std::filesystem::create_directories(dir_ / "d" / "tvr_exported");
    else std::filesystem::remove_all(dir_ / "d" / "tvr_exported");
    const PngImage png = shot(c.w, c.h);
    ASSERT_EQ(png.height, c.h);
    keep(png, fmt::format("left_column_{}x{}{}.png", c.w, c.h, c.subfolder ? "_sub" : ""));
    // Right of the folded row's title, left of the grips' marks.
    const std::vector<std::pair<int, int>> cards = cards_down(png, 130, int(bar));
    ASSERT_GE(cards.size(), 3u);
    const auto [info_top, info_bottom] = cards[0];
    EXPECT_NEAR(float(info_top), bar + gap, 1.0f) << "the Info card first";
    const auto [next_top, next_bottom] = cards[1];
    const float next_h = float(next_bottom - next_top + 1);
    const bool scopes = std::abs(float(next_top - info_bottom - 1) - gap) <= 1.0f;
    EXPECT_EQ(scopes, c.shown != Scopes::None) << "a card a row gap under the Info card, at " << next_top;
    if (!scopes) continue;
    EXPECT_NEAR(next_h, c.shown == Scopes::Whole ? scope_h : row_h, 1.0f) << "the Scopes card, from " << next_top;
    const std::optional<testing::TextMatch> title =
        testing::find_text(png, testing::text_mask("InterTightMedium", 14.5f, "Scopes"),
                           {0, next_top, c.w / 3, next_bottom + 1});
    ASSERT_TRUE(title);
    EXPECT_GT(title->correlation, 0.9) << "its title";
  }
}

}  // namespace
}  // namespace tintaver

// The picture arrows of the Input card's header in the running window under Xvfb: in a
// folder of raws and stills they walk every picture in name order, from a still to the
// raw beside it and on to the next still, though the contact sheet lists only the raws.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "support/drawn_text.hpp"
#include "support/raw_fixtures.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;
using sidebar::theme::font;
using sidebar::theme::Fonts;
using sidebar::theme::metric;
using sidebar::theme::Metrics;

class PictureArrowsWindowTest : public TextWindowFixture {
 protected:
  // A folder of two raws and two stills, each its own picture: a.dng, b.png, c.dng, d.png.
  void make_folder() {
    fs::create_directories(dir_ / "d");
    testing::DngSpec dark;
    dark.fill = 1200;
    testing::write_dng(dir_ / "d" / "a.dng", dark);
    testing::write_dng(dir_ / "d" / "c.dng", testing::DngSpec{});
    ASSERT_TRUE(write_png(dir_ / "d" / "b.png", small_rgb(64, 48), 64, 48));
    ASSERT_TRUE(write_png(dir_ / "d" / "d.png", small_rgb(48, 64), 48, 64));
  }

  // The middle of the header's "next" arrow, found from the open picture's name, which
  // the header shows just before its two arrows.
  std::optional<std::pair<int, int>> next_arrow(const PngImage& shot, const std::string& name) {
    const float size = font(&Fonts::readout);
    const testing::TextMask mask = testing::text_mask({}, size, name);
    const auto found = testing::find_text(shot, mask, {shot.width / 2, 0, shot.width, 200});
    if (!found || found->correlation < 0.9) return std::nullopt;
    const float text_w = sidebar::paint::text_width(sidebar::paint::kProportional, size, name);
    const float caret_w = metric(&Metrics::modhead_caret_w);
    const float left = float(found->x) + text_w + metric(&Metrics::modhead_head_gap) + caret_w +
                       metric(&Metrics::modhead_caret_gap);
    return std::pair{int(left + caret_w / 2.0f), int(float(found->y) + size / 2.0f)};
  }
};

TEST_F(PictureArrowsWindowTest, NextWalksFromAStillThroughTheFolderRawsAndStillsAlike) {
  make_folder();
  const CliRun r = run_window({"--open", "d/b.png", "--screenshot", "shot.png", "--size", "1280x800"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto arrow = next_arrow(read_png(dir_ / "shot.png"), "b.png");
  ASSERT_TRUE(arrow) << "the Input header shows the open still's name";
  const std::string click = at(arrow->first, arrow->second) + " click 1 sleep 1";
  const std::string out = drive_window("--open d/b.png", kContextRendered,
                                       {{click, R"(load   [0-9]+x[0-9]+   c\.dng)"},
                                        {click, R"(load   [0-9]+x[0-9]+   d\.png)"}});
  const std::regex load(R"(load   [0-9]+x[0-9]+   ([a-z]\.[a-z]+))");
  std::vector<std::string> opened;
  for (std::sregex_iterator it(out.begin(), out.end(), load), end; it != end; ++it) opened.push_back((*it)[1]);
  EXPECT_EQ(opened, (std::vector<std::string>{"b.png", "c.dng", "d.png"})) << out;
  // The sheet keeps to the raws.
  EXPECT_NE(out.find("sheet d listed: 2 pictures"), std::string::npos) << out;
}

}  // namespace
}  // namespace tintaver

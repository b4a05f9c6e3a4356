// The frame's tools in the real window, driven with xdotool under Xvfb: the
// white-balance picker sets the balance from a click and Control+Z takes it back (the
// catalogue's look memo follows both), Z zooms in and F fits again, and C, a pointer
// move and Enter crop the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <regex>

#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/left.hpp"
#include "support/raw_fixtures.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

// xdotool words that tap the keys together (as "ctrl+z") and give the window a second.
// The tap is as quick as xdotool makes it, so press and release usually reach the
// program in one batch of events; the frame still has to see the keys.
std::string press(const std::string& keys) {
  std::string chord = keys;
  std::replace(chord.begin(), chord.end(), ' ', '+');
  return " key " + chord + " sleep 1";
}

// Each test starts once the first render of the picture is on screen ("context").
class FrameWindowTest : public XvfbFixture {
 protected:
  // The open picture, a small raw file in a folder of its own so the sheet lists it.
  std::string picture() {
    std::filesystem::create_directories(dir_ / "d");
    testing::write_dng(dir_ / "d" / "a.dng", testing::DngSpec{});
    return (dir_ / "d" / "a.dng").string();
  }

  // The middle of the viewer of a window at its first size, 1280 x 800, between the
  // side columns at their narrowest.
  static std::pair<int, int> viewer_middle() {
    using sidebar::theme::metric;
    using sidebar::theme::Metrics;
    const float left =
        std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w)));
    const float right =
        std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_right_w)));
    const float bar = metric(&Metrics::bar_height);
    return {int(left + (1280 - left - right) / 2), int(bar + (800 - bar) / 2)};
  }
};

TEST_F(FrameWindowTest, GradedViewShowsTheCamerasOwnRendering) {
  // A grey raw file whose embedded JPEG is red: the graded view shows the red.
  testing::DngSpec spec;
  spec.preview_jpeg = testing::flat_jpeg(40, 32, {220, 30, 30});
  spec.preview_width = 40;
  spec.preview_height = 32;
  testing::write_dng(dir_ / "g.dng", spec);
  const auto red_pixels = [&](const std::string& file) {
    const PngImage img = read_png(dir_ / file);
    std::size_t n = 0;
    // The middle third across holds the viewer's picture and no part of the side
    // columns, whose contact sheet may show the file's embedded preview as its tile.
    for (int y = 0; y < img.height; ++y)
      for (int x = img.width / 3; x < 2 * img.width / 3; ++x)
        if (img.at(x, y)[0] > 180 && img.at(x, y)[1] < 80 && img.at(x, y)[2] < 80) ++n;
    return n;
  };
  const std::string path = (dir_ / "g.dng").string();
  CliRun r =
      run_window({"--open", path, "--set", "view_mode=1", "--zoom", "4", "--screenshot", "graded.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(red_pixels("graded.png"), 40u * 32u * 8u) << r.err;
  r = run_window({"--open", path, "--zoom", "4", "--screenshot", "film.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(red_pixels("film.png"), 100u) << "the render of the grey mosaic\n" << r.err;
}

TEST_F(FrameWindowTest, PickerSetsTheBalanceAndUndoTakesItBack) {
  const auto [x, y] = viewer_middle();
  const std::string out = drive_window("--open " + shell_quote(picture()), kContextRendered,
                                       {{at(x, y) + press("w") + " click 1 sleep 1", "a.dng: 1 modules"},
                                        {press("ctrl z"), "a.dng: 0 modules"}});
  EXPECT_NE(out.find("[WB Picker] Sampled RAW RGB (linear): R="), std::string::npos) << out;
  const std::size_t set = out.find("[WB Picker] Set T=");
  const std::size_t saved = out.find("a.dng: 1 modules"), undone = out.find("a.dng: 0 modules");
  ASSERT_NE(set, std::string::npos) << out;
  ASSERT_NE(saved, std::string::npos) << out;
  ASSERT_NE(undone, std::string::npos) << out;
  EXPECT_LT(set, saved);
  EXPECT_LT(saved, undone);
}

TEST_F(FrameWindowTest, ZZoomsInAndFFitsAgain) {
  const auto [x, y] = viewer_middle();
  const std::string out =
      drive_window("--open " + shell_quote(picture()), kContextRendered,
                   {{at(x, y) + press("z"), "view   zoomed"}, {press("f"), "view   zoomed"}});
  const std::regex line(R"(view   (fit|zoomed)   ([0-9.]+) device px)");
  std::vector<std::pair<std::string, float>> views;
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    views.emplace_back((*it)[1], std::stof((*it)[2]));
  ASSERT_GE(views.size(), 3u) << out;
  // Z from fit gives one and a half times the fit scale; F fits again.
  const auto zoomed =
      std::find_if(views.begin(), views.end(), [](const auto& v) { return v.first == "zoomed"; });
  ASSERT_NE(zoomed, views.end()) << out;
  EXPECT_NEAR(zoomed->second, 1.5f * std::prev(zoomed)->second, 0.01f) << out;
  EXPECT_EQ(views.back().first, "fit") << out;
  EXPECT_NEAR(views.back().second, std::prev(zoomed)->second, 0.01f) << out;
}

TEST_F(FrameWindowTest, CropIsPlacedWithThePointerAndCommittedWithEnter) {
  const auto [x, y] = viewer_middle();
  const std::string out =
      drive_window("--open " + shell_quote(picture()), kContextRendered,
                   {{at(x - 60, y - 40) + press("c") + at(x + 20, y + 30) + press("Return"), "crop   "}});
  std::smatch m;
  const std::regex crop(R"(crop   ([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+))");
  ASSERT_TRUE(std::regex_search(out, m, crop)) << out;
  // The rectangle spans from the first pointer place to the second, inside the picture.
  EXPECT_GT(std::stof(m[3]), 0.1f);
  EXPECT_GT(std::stof(m[4]), 0.1f);
  EXPECT_LE(std::stof(m[1]) + std::stof(m[3]), 1.0f);
  EXPECT_LE(std::stof(m[2]) + std::stof(m[4]), 1.0f);
}

}  // namespace
}  // namespace tintaver

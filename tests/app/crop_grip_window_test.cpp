// The crop editor beside the left panel's grip in the running window under Xvfb, driven
// with real input: at fit the picture meets the panel's edge, so the top-left handle of
// a crop at the picture's corner lies under the grip that drags the panel's width. A
// drag from there takes the handle, and the panel keeps its width.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/left.hpp"
#include "support/live_window.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

using sidebar::theme::metric;
using sidebar::theme::Metrics;

class CropGripWindowTest : public XvfbFixture {
 protected:
  void SetUp() override {
    XvfbFixture::SetUp();
    place_shot(testing::camera_raw_file(), R"({"window_size": [1600, 1000]})");
  }
};

// Whether the crop handle's white square (8 points a side) covers `r` points round `at`.
bool handle_at(const PngImage& png, ImVec2 at, int r = 2) {
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const std::uint8_t* p = png.at(int(at.x) + dx, int(at.y) + dy);
      if (std::min({p[0], p[1], p[2]}) < 240) return false;
    }
  return true;
}

// The picture's top-left corner and width at fit in the viewer between the two panels
// (no margin round it), from the size the log gives for the loaded picture.
std::pair<ImVec2, float> picture_at_fit(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(load   ([0-9]+)x([0-9]+) )"))) return {ImVec2(0, 0), 0.0f};
  const float W = std::stof(m[1]), H = std::stof(m[2]);
  const float left =
      std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w)));
  const float right =
      std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_right_w)));
  const float bar = metric(&Metrics::bar_height);
  const float vw = 1600 - left - right, vh = 1000 - bar, s = std::min(vw / W, vh / H);
  return {ImVec2(left + (vw - W * s) / 2, bar + (vh - H * s) / 2), W * s};
}

TEST_F(CropGripWindowTest, ADragFromTheHandleUnderThePanelsGripMovesTheHandle) {
  LiveWindow live(display_, dir_, window_env(), "--open d/shot.crw");
  ASSERT_TRUE(live.wait_for(kContextRendered)) << live.output();
  std::smatch m;
  const auto [p0, pw] = picture_at_fit(live.output());
  ASSERT_GT(pw, 0.0f) << live.output();
  const float left =
      std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w)));
  ASSERT_NEAR(p0.x, left, 1.0f) << "the picture meets the left panel's edge";

  // C, then a rectangle drawn inside the picture: its drag starts at the first point
  // the pointer moves to.
  live.move(p0.x + 150, p0.y + 150);
  live.key("c");
  live.input("mousedown 1");
  live.move(p0.x + 250, p0.y + 250);
  live.move(p0.x + 500, p0.y + 400);
  live.input("mouseup 1");
  // Its top-left handle dragged past the picture's corner stops at the corner.
  live.move(p0.x + 250, p0.y + 250);
  live.input("mousedown 1");
  live.move(p0.x + 100, p0.y + 100);
  live.move(p0.x - 200, p0.y - 150);
  live.input("mouseup 1");

  // Pressed 2 points left of the corner, on the handle and on the panel's grip.
  live.move(p0.x - 2, p0.y + 1);
  live.input("mousedown 1");
  live.move(p0.x + 60, p0.y + 50);
  live.move(p0.x + 150, p0.y + 120);
  live.input("mouseup 1");
  live.move(p0.x + 400, p0.y + 300);
  const ImVec2 moved(p0.x + 150, p0.y + 120);
  EXPECT_TRUE(live.until([&](const PngImage& png) { return handle_at(png, moved); }))
      << "the handle where the drag ended\n"
      << live.output();
  keep(live.screen(), "crop_grip_1600x1000.png");
  live.key("Return");
  ASSERT_TRUE(live.wait_for(R"(crop   [0-9.]+ [0-9.]+ [0-9.]+ [0-9.]+)")) << live.output();
  const std::string done = live.output();
  ASSERT_TRUE(std::regex_search(done, m, std::regex(R"(crop   ([0-9.]+) ([0-9.]+) )")));
  EXPECT_NEAR(std::stof(m[1]), 150.0f / pw, 0.01f) << "the crop's left edge";
  EXPECT_FALSE(std::regex_search(slurp(settings_file()), std::regex(R"("left_w": [0-9])")))
      << "the panel kept its width";
}

// The first crop drawn from just inside the picture's corner, where the panel's grip
// also lies: the drag draws the crop, and the panel keeps its width.
TEST_F(CropGripWindowTest, TheFirstCropDrawnFromThePicturesCornerLeavesThePanelAlone) {
  LiveWindow live(display_, dir_, window_env(), "--open d/shot.crw");
  ASSERT_TRUE(live.wait_for(kContextRendered)) << live.output();
  const auto [p0, pw] = picture_at_fit(live.output());
  ASSERT_GT(pw, 0.0f) << live.output();
  live.move(p0.x + 3, p0.y + 3);
  live.key("c");
  // The drag starts at the first point the pointer moves to, a point further in.
  live.input("mousedown 1");
  live.move(p0.x + 10, p0.y + 10);
  live.move(p0.x + 300, p0.y + 240);
  live.input("mouseup 1");
  live.key("Return");
  ASSERT_TRUE(live.wait_for(R"(crop   [0-9.]+ [0-9.]+ [0-9.]+ [0-9.]+)")) << live.output();
  std::smatch m;
  const std::string done = live.output();
  ASSERT_TRUE(std::regex_search(done, m, std::regex(R"(crop   ([0-9.]+) ([0-9.]+) ([0-9.]+) )")));
  EXPECT_NEAR(std::stof(m[1]), 10.0f / pw, 0.01f) << "the crop's left edge";
  EXPECT_NEAR(std::stof(m[3]), 290.0f / pw, 0.02f) << "the crop's width";
  EXPECT_FALSE(std::regex_search(slurp(settings_file()), std::regex(R"("left_w": [0-9])")))
      << "the panel kept its width";
}

}  // namespace
}  // namespace tintaver

// The band editors in the real window under Xvfb: the widget-scratch window's
// Selective card, open with two bands, shows one chroma wheel per band in both
// themes, and none without bands.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

using EditorsWindowTest = XvfbFixture;

// The rows of a screenshot that cross a chroma wheel's disk (#0d0d0d dark, #e9e9e9
// light, tinted a little by its fan) in a chord of 100 to 180 points bounded by other
// colours on both sides, as only a 180-point disk is crossed.
int wheel_rows(const PngImage& img, int lo, int hi) {
  int rows = 0;
  for (int y = 0; y < img.height; ++y) {
    bool row = false;
    int start = -1;
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.at(x, y);
      const bool on_disk = p[0] >= lo && p[0] <= hi && p[1] >= lo && p[1] <= hi && p[2] >= lo && p[2] <= hi;
      if (on_disk && start < 0) start = x;
      if (!on_disk && start >= 0) {
        const int length = x - start;
        if (start > 0 && length >= 100 && length <= 181) row = true;
        start = -1;
      }
    }
    rows += row ? 1 : 0;
  }
  return rows;
}

// The card with two open bands shows at least both their wheels (a chord of at least
// 100 points spans up to 150 rows of a 180-point disk, less where the qualified
// region covers it); without bands it shows none.
TEST_F(EditorsWindowTest, TheSelectiveCardWithTwoBandsShowsTheirWheels) {
  struct Theme {
    std::string name;
    int lo, hi;  // the disk's colour under the fan's tint
  };
  for (const auto& [theme, lo, hi] : {Theme{"dark", 9, 22}, Theme{"light", 218, 238}}) {
    for (const int bands : {0, 2}) {
      const std::string shot = fmt::format("selective-{}-{}.png", theme, bands);
      const CliRun r = run_window({"--theme", theme, "--demo", "module:selective", "--bands",
                                   std::to_string(bands), "--screenshot", shot, "--size", "420x1800"});
      ASSERT_EQ(r.status, 0) << r.err;
      const int rows = wheel_rows(read_png(dir_ / shot), lo, hi);
      if (bands == 0) {
        EXPECT_EQ(rows, 0) << theme;
      } else {
        EXPECT_GE(rows, 200) << theme;
      }
    }
  }
}

}  // namespace
}  // namespace tintaver

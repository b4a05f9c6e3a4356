// The side columns in windows of every width: they keep their widths while the viewer
// has its least room, give in proportion to what they have above their least widths
// when it has not, and never lie over each other; and the main window's smallest size
// holds both columns at their least widths beside the least viewer.
#include "app/app.hpp"

#include <gtest/gtest.h>

#include "sidebar/kit/theme.hpp"

namespace tintaver::app {
namespace {

TEST(SideColumns, TheViewerKeepsItsLeastWidthAndTheColumnsNeverMeet) {
  struct Case {
    float window_w;
    SideColumns wanted, least, fitted;
  };
  const SideColumns least{320, 320};
  const Case cases[] = {
      {1600, {364, 364}, least, {364, 364}},  // room to spare
      {1048, {364, 364}, least, {364, 364}},  // just enough
      {1000, {364, 364}, least, {340, 340}},  // each gives half of 48
      {1000, {440, 320}, least, {360, 320}},  // only the wider one has room to give
      {1280, {640, 640}, least, {480, 480}},
      {1000, {400, 340}, least, {352, 328}},  // 80 and 20 above the least: 60 taken as 48 and 12
      {960, {364, 364}, least, {320, 320}},   // the smallest window
      {800, {364, 364}, least, {320, 320}},   // narrower: the viewer is left nothing
      {600, {364, 364}, least, {300, 300}},   // narrower than both: shared, no overlap
      {1000, {0, 364}, least, {0, 364}},      // a closed column takes nothing
      {500, {0, 364}, least, {0, 320}},
  };
  for (const Case& c : cases) {
    const SideColumns got = fit_side_columns(c.window_w, c.wanted, c.least);
    EXPECT_EQ(got.left, c.fitted.left) << c.window_w << ": " << c.wanted.left << " + " << c.wanted.right;
    EXPECT_EQ(got.right, c.fitted.right) << c.window_w << ": " << c.wanted.left << " + " << c.wanted.right;
    EXPECT_LE(got.left + got.right, c.window_w) << c.window_w;
  }
}

TEST(SideColumns, TheSmallestWindowHoldsBothColumnsAndTheViewer) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  const std::array<float, 2> least = main_window_min_size();
  const SideColumns fitted =
      fit_side_columns(least[0], {metric(&Metrics::max_sidebar_w), metric(&Metrics::max_sidebar_w)},
                       {metric(&Metrics::min_left_w), metric(&Metrics::min_right_w)});
  EXPECT_EQ(least[0] - fitted.left - fitted.right, kViewerLeastWidth);
}

}  // namespace
}  // namespace tintaver::app

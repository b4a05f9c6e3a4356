/*
 * Checks how a requested rectangle becomes the one that is rendered: fractions turn into whole
 * pixels, the rectangle grows by the margin the settings ask for, snaps outward to their grid and
 * is cut at the frame. Tile coverage and the log text for a region are checked as well. A small
 * settings record supplies margin and grid directly, so the expected rectangles follow from plain
 * arithmetic.
 */
#include "film_simulation/extent.hpp"

#include <gtest/gtest.h>

#include "film_simulation/stage_trait.hpp"

namespace tintaver {
namespace {

// A settings record whose margin and grid are set by the test.
struct SpatialSettings : film_simulation::SettingsBase<SpatialSettings> {
  static constexpr std::string_view kName = "spatial";
  float margin = 0;
  std::uint32_t grid = 1;
  bool is_noop() const { return false; }
  void hash_fields(HashStream& h) const { h.f32(margin).u32(grid); }
  // Both overrides ignore the context, so the result depends on nothing but the two fields.
  float roi_margin(const RoiContext&) const override { return margin; }
  std::uint32_t roi_grid(const RoiContext&) const override { return grid; }
};

SettingsList spatial(float margin, std::uint32_t grid) {
  SettingsList list;
  auto s = std::make_unique<SpatialSettings>();
  s->margin = margin;
  s->grid = grid;
  list.push_back(std::move(s));
  return list;
}

// 12.3 rounds up to 13, so 500..600 becomes 487..613, 126 wide. On a grid of 8 the start rounds
// down to 480 and the end up to 616, giving 136; rounding the size alone could lose margin on one
// side.
TEST(RoiWithMargin, GrowsByTheCeiledMarginAndAlignsToTheGrid) {
  const Extent frame{0, 0, 6000, 4000};
  auto grown = roi_with_margin({500, 500, 100, 100}, frame, 6000, 4000, spatial(12.3f, 1), {});
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->render, (Extent{487, 487, 126, 126}));
  EXPECT_EQ(grown->requested, (Extent{500, 500, 100, 100}));
  auto aligned = roi_with_margin({500, 500, 100, 100}, frame, 6000, 4000, spatial(12.3f, 8), {});
  ASSERT_TRUE(aligned);
  EXPECT_EQ(aligned->render, (Extent{480, 480, 136, 136}));
}

// The ten pixels that would fall left of and above the frame are dropped, not moved to the far
// side, hence 60 and not 70.
TEST(RoiWithMargin, CornerRegionsGrowOnlyInward) {
  auto r = roi_with_margin({0, 0, 50, 50}, {0, 0, 1000, 1000}, 1000, 1000, spatial(10, 1), {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->render, (Extent{0, 0, 60, 60}));
}

TEST(RoiWithMargin, DeclinesAtHalfTheFrameOrMore) {
  // 50 x 100 of a 100 x 100 frame is exactly half: declined.
  EXPECT_FALSE(roi_with_margin({0, 0, 50, 100}, {0, 0, 100, 100}, 100, 100, {}, {}));
  // 49 x 100 is 4900 of 10000 pixels, just under the limit. With no settings the margin is zero
  // and the request comes back unchanged.
  auto below = roi_with_margin({0, 0, 49, 100}, {0, 0, 100, 100}, 100, 100, {}, {});
  ASSERT_TRUE(below);
  EXPECT_EQ(below->render, (Extent{0, 0, 49, 100}));
}

TEST(RoiWithMargin, OffsetsByTheFrameOrigin) {
  // The request is relative to the frame, the render rectangle is not: 10 + 100 = 110 and 10 + 200
  // = 210.
  auto r = roi_with_margin({10, 10, 5, 5}, {100, 200, 400, 300}, 1000, 1000, spatial(0, 1), {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->render, (Extent{110, 210, 5, 5}));
  EXPECT_EQ(r->frame, (Extent{100, 200, 400, 300}));
}

// An origin of 1.0 lands on the last pixel, 99 and 49, to leave room for a size of one. 0.256 *
// 100 rounds to 26, and a NaN origin becomes 0.
TEST(ClampChecked, RoundsAndKeepsAtLeastOnePixel) {
  EXPECT_EQ(clamp_checked({0, 0, 0, 0}, 100, 50), (Extent{0, 0, 1, 1}));
  EXPECT_EQ(clamp_checked({1, 1, 1, 1}, 100, 50), (Extent{99, 49, 1, 1}));
  EXPECT_EQ(clamp_checked({0.256f, 0.5f, 0.5f, 0.5f}, 100, 50), (Extent{26, 25, 50, 25}));
  EXPECT_EQ(clamp_checked({std::nanf(""), 0, 2, 2}, 100, 50), (Extent{0, 0, 100, 50}));
}

TEST(ClampRoi, ClampsOriginAndSize) {
  // The origin is limited first and the size then takes what is left: 50 - 10 = 40 rows.
  EXPECT_EQ(clamp_roi({150, 10, 0, 500}, 100, 50), (Extent{99, 10, 1, 40}));
}

TEST(TilesCovering, AnchorsTheGridAtTheBounds) {
  const Extent bounds{0, 0, 1000, 600};
  // A small request still yields its whole tile, 256..512, rather than the overlap.
  auto one = tiles_covering(256, {300, 0, 10, 10}, bounds);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (Extent{256, 0, 256, 256}));
  auto all = tiles_covering(256, {0, 0, 1000, 600}, bounds);
  // Four columns by three rows, listed row by row: index 3 ends the first row, 1000 - 768 = 232
  // wide, and index 8 starts the last, 600 - 512 = 88 high.
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all.back(), (Extent{768, 512, 232, 88}));
  EXPECT_EQ(all[3].width, 232u);
  EXPECT_EQ(all[8].height, 88u);
}

TEST(ClampExtent, RendersTheWholeBaseWithoutAProfileOrViewport) {
  const auto settings = spatial(4, 1);
  const RenderRegion whole =
      clamp_extent(std::nullopt, FractionRect{0.1f, 0.1f, 0.2f, 0.2f}, std::nullopt, settings, 800, 600);
  EXPECT_EQ(whole.render, (Extent{0, 0, 800, 600}));
  // The first rectangle alone sets the region, and the settings' margin of 4 is not added: the
  // origin is 0.5 * 800 = 400, not 396.
  const RenderRegion no_view =
      clamp_extent(FractionRect{0.5f, 0.5f, 0.5f, 0.5f}, std::nullopt, std::nullopt, settings, 800, 600);
  EXPECT_EQ(no_view.render, (Extent{400, 300, 400, 300}));
}

TEST(DescribeRoi, ReportsTheGrownRectangle) {
  EXPECT_EQ(
      describe_roi({500, 500, 100, 100, 13, 8}, 6000, 4000),
      "[roi] 100x100 at (500, 500), margin 13 on a grid of 8 -> renders 136x136 at (480, 480) of 6000x4000");
  EXPECT_EQ(describe_roi({0, 0, 6000, 4000, 0, 1}, 6000, 4000),
            "[roi] 6000x4000 at (0, 0), margin 0 on a grid of 1 -> renders 6000x4000 at (0, 0) of 6000x4000");
}

TEST(ExtentDeathTest, EmptyFramesAreAProgrammingError) {
  // The threadsafe style runs the death test in a freshly started process, which matters if other
  // threads already exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A size must be at least 1 but a width of 0 allows at most 0, so the limits cross.
  EXPECT_DEATH(clamp_checked({0, 0, 1, 1}, 0, 10), "min > max. min = 1, max = 0");
}

}  // namespace
}  // namespace tintaver

// The scan analysis: sampling steps, the luminance bins and their fast walk, the
// output histograms and the smoothed channel curves.
#include "film_simulation/scan_analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tintaver::film_simulation {
namespace {

// The expected steps match the square root of the pixel count over 512 x 512, rounded up. One row
// past 512 x 512 already gives 2, and 6000 x 4000 gives 9.57, so 10.
TEST(ScanAnalysis, SamplingSteps) {
  const struct {
    std::size_t h, w, step;
  } cases[] = {{1, 1, 1}, {512, 512, 1}, {513, 512, 2}, {1024, 1024, 2}, {6000, 4000, 10}};
  for (const auto& c : cases) EXPECT_EQ(sampling_step(c.h, c.w), c.step) << c.h << "x" << c.w;
}

TEST(ScanAnalysis, LuminanceBins) {
  const BinAxis& axis = BinAxis::get();
  const struct {
    float y;
    std::size_t bin;
  } cases[] = {{0.0f, 0}, {1.0f, 255}, {0.5f, 188}, {0.184f, 119}};
  for (const auto& c : cases) {
    EXPECT_EQ(BinAxis::bin(c.y), c.bin) << c.y;
    EXPECT_EQ(axis.walk(c.y), c.bin) << c.y;
  }
  // An edge is the lowest float of its own bin, and the next float below it belongs to the bin
  // before. The walk has to agree with the direct formula on both sides of all 255 inner edges,
  // where rounding would first set them apart.
  for (std::size_t k = 1; k < 256; ++k) {
    const float e = axis.edge(k);
    ASSERT_EQ(BinAxis::bin(e), k);
    ASSERT_EQ(BinAxis::bin(std::nextafter(e, 0.0f)), k - 1);
    ASSERT_EQ(axis.walk(e), k);
    ASSERT_EQ(axis.walk(std::nextafter(e, 0.0f)), k - 1);
  }
}

TEST(ScanAnalysis, OutputHistograms) {
  EXPECT_FALSE(scan_output_histogram(ImageFrame(0, 4, 3)));
  ImageFrame one(1, 1, 3, {1.0f, 0.5f, -0.2f});
  const auto a = scan_output_histogram(one);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->rgb.channels[0][255], 1u);
  EXPECT_EQ(a->rgb.channels[1][128], 1u);
  // The negative blue sample is counted in the lowest bin, not dropped.
  EXPECT_EQ(a->rgb.channels[2][0], 1u);
  std::uint32_t total = 0;
  for (auto n : a->luminance) total += n;
  EXPECT_EQ(total, 1u);

  ImageFrame grey(1024, 1024, 3);
  for (float& v : grey.samples()) v = 0.5f;
  const auto g = scan_output_histogram(grey);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->rgb.channels[0][128], 512u * 512u);  // step 2 in both directions
}

TEST(ScanAnalysis, DisplayHistogramsOfShownBytes) {
  EXPECT_FALSE(display_histogram(Rgba8{2, 2, PictureBytes(12, 0)}));  // fewer bytes than pixels
  const Rgba8 two{2, 1, {255, 255, 255, 255, 0, 128, 0, 255}};
  const auto a = display_histogram(two);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->luminance[255], 1u);  // the white pixel is the clipped one
  EXPECT_EQ(a->rgb.channels[0][255], 1u);
  EXPECT_EQ(a->rgb.channels[0][0], 1u);
  EXPECT_EQ(a->rgb.channels[1][128], 1u);
  // Only the white pixel counts here. The other pixel's blue is 0, and its 255 is alpha, which
  // enters no channel.
  EXPECT_EQ(a->rgb.channels[2][255], 1u);
  std::uint32_t total = 0;
  for (auto n : a->luminance) total += n;
  EXPECT_EQ(total, 2u);
  // The bytes bin as the same encoded levels do in float.
  ImageFrame same(1, 2, 3, {1.0f, 1.0f, 1.0f, 0.0f, 128.0f / 255.0f, 0.0f});
  EXPECT_EQ(scan_output_histogram(same)->luminance, a->luminance);
}

// The smoothing weights are 1, 4, 6, 4, 1 over 16, and reads past the end repeat the end bin. A
// single count in bin 0 therefore gives 1 + 4 + 6 = 11 sixteenths there, then 4 + 1 = 5, then 1.
// Away from the ends a single count just spreads into the weights.
TEST(ScanAnalysis, SmoothedChannelCurves) {
  RgbHistogram h;
  h.channels[0][0] = 1;
  h.channels[1][128] = 1;
  const auto points = scan_histogram_points({{80, 0, 0, 0}, {0, 80, 0, 0}}, 0, h);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_FLOAT_EQ(points[0].first[0], 11.0f / 16);
  EXPECT_FLOAT_EQ(points[0].first[1], 5.0f / 16);
  EXPECT_FLOAT_EQ(points[0].first[2], 1.0f / 16);
  EXPECT_EQ(points[0].first[3], 0.0f);
  const float expected[5] = {1, 4, 6, 4, 1};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(points[1].first[126 + i], expected[i] / 16);
  EXPECT_EQ(points[1].second[1], 80);
}

}  // namespace
}  // namespace tintaver::film_simulation

// The sharpen stage on the CPU: a round trip through its tables when there is nothing
// to sharpen, out-of-range mixes clamped, edges steepened and outputs kept in [0, 1].
#include "film_simulation/stages/sharpen/sharpen_stage.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tintaver::film_simulation {
namespace {

ImageFrame edge_picture() {
  ImageFrame f(16, 16, 3);
  for (std::size_t r = 0; r < 16; ++r)
    for (std::size_t c = 0; c < 16; ++c) {
      f.at(r, c, 0) = c < 8 ? 0.2f : 0.8f;
      f.at(r, c, 1) = c < 8 ? 0.3f : 0.7f;
      f.at(r, c, 2) = 0.0f;
    }
  return f;
}

ImageFrame sharpen(SharpenSettings s, const ImageFrame& in, std::uint32_t long_side = 400) {
  s.enabled = true;
  RunContext ctx;
  ctx.frame.width = long_side;
  ctx.frame.height = long_side / 2;
  SharpenStage stage(1);
  stage.set_settings(s);
  EXPECT_TRUE(stage.prepare(ctx));
  auto out = stage.process(ctx, StageFrame(in), 1, {});
  EXPECT_TRUE(out) << out.message();
  return (*out)->host();
}

float max_difference(const ImageFrame& a, const ImageFrame& b) {
  float d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a.samples()[i] - b.samples()[i]));
  return d;
}

TEST(SharpenStage, NothingToSharpenIsARoundTrip) {
  const ImageFrame in = edge_picture();
  SharpenSettings no_amount;
  no_amount.amount = 0.0f;
  SharpenSettings no_radius;
  no_radius.radius_pct = 0.0f;
  for (const auto& s : {no_amount, no_radius}) EXPECT_LT(max_difference(sharpen(s, in), in), 2e-4f);
}

TEST(SharpenStage, MixesAreClampedAndEdgesSteepen) {
  const ImageFrame in = edge_picture();
  SharpenSettings per_channel, below, luma, above;
  per_channel.luma_mix = 0.0f;
  below.luma_mix = -1.0f;
  luma.luma_mix = 1.0f;
  above.luma_mix = 5.0f;
  per_channel.radius_pct = below.radius_pct = luma.radius_pct = above.radius_pct = 0.5f;  // sigma 2 px
  const ImageFrame a = sharpen(per_channel, in), b = sharpen(below, in), c = sharpen(luma, in),
                   d = sharpen(above, in);
  EXPECT_EQ(a, b);
  EXPECT_EQ(c, d);
  EXPECT_LT(a.at(8, 7, 0), in.at(8, 7, 0));  // the dark side of the edge darkens
  EXPECT_GT(a.at(8, 8, 0), in.at(8, 8, 0));  // the bright side brightens
  for (const ImageFrame* f : {&a, &c})
    for (float v : f->samples()) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
  // The luminance route keeps the ratio between red and green away from the clamps.
  const float ratio_in =
      std::pow((in.at(8, 8, 0) + 0.055f) / 1.055f, 2.4f) / std::pow((in.at(8, 8, 1) + 0.055f) / 1.055f, 2.4f);
  const float ratio_out =
      std::pow((c.at(8, 8, 0) + 0.055f) / 1.055f, 2.4f) / std::pow((c.at(8, 8, 1) + 0.055f) / 1.055f, 2.4f);
  EXPECT_NEAR(ratio_out, ratio_in, 2e-3f);
}

TEST(SharpenStage, BlackIsLiftedAdditively) {
  ImageFrame in(9, 9, 3);
  for (int c = 0; c < 3; ++c) in.at(4, 4, c) = 1.0f;  // a white dot beside black pixels
  SharpenSettings s;
  s.amount = -0.5f;  // a negative amount blurs: the black neighbours rise together
  s.radius_pct = 0.25f;
  const ImageFrame out = sharpen(s, in);
  EXPECT_GT(out.at(4, 5, 0), 0.0f);
  EXPECT_FLOAT_EQ(out.at(4, 5, 0), out.at(4, 5, 2));
}

}  // namespace
}  // namespace tintaver::film_simulation

/*
 * Tests the host side of the exposure fusion, from the sizing of its working grid up to the
 * caching stage. The small helpers are checked against tables, while whole renders use a synthetic
 * scene with a bright window in a dark room. A run with a fusion sink in its context publishes the
 * model it computed; later runs receive that model as a reference, with a placement saying where
 * their frame lies in the picture. The sink therefore has to be attached before the run whose
 * model is wanted.
 */
#include "film_simulation/stages/hdr/hdr_stage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "film_simulation/stages/hdr/hdr_fusion.hpp"

namespace tintaver::film_simulation {
namespace {

TEST(ExposureFusion, GridKeepsAspectWithLongSide2048) {
  struct Case {
    std::uint64_t cols, rows, grid_cols, grid_rows;
  };
  // The long side is scaled to 2048, up as well as down, and the short side is cut to a whole
  // number: 4000 x 2048 / 6000 = 1365.3 gives 1365. Very thin pictures are held at 8 rows, where
  // 1000 x 1 would leave 2. The 6048 case ends at 2047, so code must not assume a long side of
  // exactly 2048.
  for (const Case c : {Case{6000, 4000, 2048, 1365}, Case{3000, 2000, 2048, 1365},
                       Case{6048, 4024, 2047, 1362}, Case{100, 10, 2048, 204}, Case{20, 20, 2048, 2048},
                       Case{1000, 1, 2048, 8}, Case{10000, 10, 2048, 8}}) {
    const GridSize g = fusion_grid_size(c.cols, c.rows);
    EXPECT_EQ(g.cols, c.grid_cols) << c.cols << "x" << c.rows;
    EXPECT_EQ(g.rows, c.grid_rows) << c.cols << "x" << c.rows;
  }
}

TEST(ExposureFusion, PyramidDepth) {
  struct Case {
    std::size_t rows, cols;
    std::uint64_t levels, depth;
  };
  // The shorter side caps the depth at one less than its whole number of halvings: 1365 halves ten
  // times, giving 9, and 12 halves three times, giving 2. A request for 0 levels still yields 1,
  // and the huge request must not wrap to a negative number on the way.
  for (const Case c :
       {Case{1365, 2048, 6, 6}, Case{1365, 2048, 12, 9}, Case{2048, 12, 6, 2}, Case{1365, 2048, 0, 1},
        Case{1365, 2048, 1, 1}, Case{8, 2048, 6, 2}, Case{1365, 2048, 4000000000u, 9}})
    EXPECT_EQ(fusion_depth(c.rows, c.cols, c.levels), c.depth) << c.rows << "x" << c.cols << " " << c.levels;
}

TEST(ExposureFusion, MidGreyAnchor) {
  HdrSettings s;
  EXPECT_NEAR(mid_grey_anchor(fusion_params(s)), 0.0f, 1e-6);
  // Unequal strengths for highlights and shadows move the anchor slightly off zero; the defaults
  // above leave it there.
  s.highlight_recovery = 2;
  s.shadow_lift = 1;
  EXPECT_NEAR(mid_grey_anchor(fusion_params(s)), 0.0071f, 2e-4);
  // NaN settings must not reach the fusion. Lift and local contrast fall to 0, but the blend width
  // stops at 0.001 and so stays positive.
  s.shadow_lift = s.highlight_recovery = NAN;
  s.width_ev = NAN;
  s.local_contrast = NAN;
  const FusionParams p = fusion_params(s);
  EXPECT_EQ(p.shadow_lift, 0.0f);
  EXPECT_EQ(p.blend_width, 0.001f);
  EXPECT_EQ(p.local_contrast, 0.0f);
}

ImageFrame scene(std::size_t rows, std::size_t cols) {
  // The seed is fixed, so repeated calls with the same size return the same picture. Tests rely on
  // this when they compare separate runs.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  ImageFrame f(rows, cols, 3);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) {
      // A bright window in a dark room, with texture.
      const float base = (c > cols / 2 && r < rows / 2) ? 8.0f : 0.02f;
      // Each channel draws its own number, so the pixels are not neutral. Red and green lie
      // between 6.4 and 9.6 in the window and between 0.016 and 0.024 in the room, with blue at
      // 0.7 of that.
      for (int k = 0; k < 3; ++k) f.at(r, c, k) = base * (0.8f + 0.4f * u(rng)) * (k == 2 ? 0.7f : 1.0f);
    }
  return f;
}

HdrSettings enabled() {
  HdrSettings s;
  s.enabled = true;
  s.levels = 3;
  return s;
}

TEST(HdrStage, UniformMidGreyPassesUnchanged) {
  ImageFrame grey(24, 32, 3);
  std::fill(grey.samples().begin(), grey.samples().end(), 0.184f);
  RunContext ctx;
  // Mid-grey has to survive both with the default strengths and with lift and recovery at zero.
  for (HdrSettings s : {enabled(), [] {
                          HdrSettings z = enabled();
                          z.shadow_lift = z.highlight_recovery = 0;
                          return z;
                        }()}) {
    const ImageFrame out = *run_hdr_fusion_cpu(s, ctx, grey);
    for (float v : out.samples()) ASSERT_NEAR(v, 0.184f, 1e-5);
  }
}

// A picture of one primary whose 0.2126 R + 0.7152 G + 0.0722 B is the grey scene's
// luminance: the fusion weighs luminance so, and gives every pixel the grey's gain.
TEST(HdrStage, PrimariesOfTheGreysLuminanceTakeItsGain) {
  constexpr float kWeights[3] = {0.2126f, 0.7152f, 0.0722f};
  ImageFrame grey = scene(40, 60);
  // Copying the first channel to the other two makes that value the pixel's luminance, because the
  // three weights add up to 1.
  for (std::size_t p = 0; p < grey.pixels(); ++p)
    grey.data()[p * 3 + 1] = grey.data()[p * 3 + 2] = grey.data()[p * 3];
  RunContext ctx;
  const ImageFrame grey_out = *run_hdr_fusion_cpu(enabled(), ctx, grey);
  for (std::size_t primary = 0; primary < 3; ++primary) {
    ImageFrame in(40, 60, 3);
    std::fill(in.samples().begin(), in.samples().end(), 0.0f);
    // Dividing by the weight restores the grey's luminance: a grey of 0.02 becomes a pure green of
    // about 0.028, and 0.7152 x 0.028 is 0.02 again.
    for (std::size_t p = 0; p < in.pixels(); ++p)
      in.data()[p * 3 + primary] = grey.data()[p * 3] / kWeights[primary];
    const ImageFrame out = *run_hdr_fusion_cpu(enabled(), ctx, in);
    float worst = 0;
    for (std::size_t p = 0; p < in.pixels(); ++p) {
      const float gain = out.data()[p * 3 + primary] / in.data()[p * 3 + primary];
      // The two gains are compared as a ratio, so the limit is a relative error that is equally
      // strict in the dark room and the bright window.
      worst = std::max(worst, std::fabs(gain / (grey_out.data()[p * 3] / grey.data()[p * 3]) - 1.0f));
    }
    EXPECT_LT(worst, 1e-4f) << "primary " << primary;
  }
}

TEST(HdrStage, CompressesRangeAndKeepsSigns) {
  RunContext ctx;
  ctx.slots.fusion_sink = std::make_shared<FusionSink>();
  ImageFrame in = scene(40, 60);
  // A slightly negative blue in the dark room must come out negative: the pixel's gain may scale
  // it but not flip or clip it.
  in.at(30, 5, 2) = -0.01f;
  const ImageFrame out = *run_hdr_fusion_cpu(enabled(), ctx, in);
  EXPECT_GT(out.at(30, 5, 0), in.at(30, 5, 0));  // shadows lifted
  EXPECT_LT(out.at(5, 50, 0), in.at(5, 50, 0));  // highlights recovered
  EXPECT_LT(out.at(30, 5, 2), 0.0f);
  // Saturation 1 keeps the channel ratios exactly.
  EXPECT_FLOAT_EQ(out.at(7, 40, 0) / out.at(7, 40, 1), in.at(7, 40, 0) / in.at(7, 40, 1));

  // The model does not depend on mix or saturation, so the variants apply it as a
  // whole-picture reference instead of fusing again.
  RunContext again;
  // Placement takes width before height, the reverse of scene(rows, cols), so the 40 by 60 frame
  // is written 60, 40.
  again.fusion_reference = std::make_shared<const FusionReference>(
      FusionReference{ctx.slots.fusion_sink->latest()->model, Placement{60, 40, 0, 0}});
  EXPECT_EQ(*run_hdr_fusion_cpu(enabled(), again, in), out);
  HdrSettings grey = enabled();
  grey.saturation = 0;
  const ImageFrame g = *run_hdr_fusion_cpu(grey, again, in);
  // Without saturation the channels meet at one value, although blue started at about 0.7 of red.
  EXPECT_NEAR(g.at(7, 40, 0), g.at(7, 40, 2), 1e-5f * g.at(7, 40, 0));
  // Half the mix gives half the gain in linear light.
  HdrSettings half = enabled();
  half.mix = 0.5f;
  const ImageFrame h = *run_hdr_fusion_cpu(half, again, in);
  const float full_gain = out.at(30, 5, 0) / in.at(30, 5, 0);
  // The mix blends the gain with 1: a full gain of 3 would become 0.5 + 1.5 = 2.
  EXPECT_NEAR(h.at(30, 5, 0) / in.at(30, 5, 0), 0.5f + 0.5f * full_gain, 1e-4);
}

TEST(HdrStage, PublishesEveryFusionAndSkipsTheCacheWhileItDoes) {
  HdrStage stage(2);
  stage.set_settings(enabled());
  RunContext ctx;
  ctx.slots.fusion_sink = std::make_shared<FusionSink>();
  const StageFrame frame(scene(16, 20));
  ASSERT_TRUE(stage.process(ctx, frame, 3, Carry{}));
  const auto first = ctx.slots.fusion_sink->latest();
  ASSERT_TRUE(first);
  const GridSize grid = fusion_grid_size(20, 16);
  // The model's grid is a quarter of the fusion grid on each side, rounded up: 1638 rows give 410
  // and 2048 columns give 512.
  EXPECT_EQ(first->model->slope.rows, (grid.rows + 3) / 4);
  EXPECT_EQ(first->model->slope.cols, (grid.cols + 3) / 4);
  auto second = stage.process(ctx, frame, 3, Carry{});
  ASSERT_TRUE(second);
  // Frame, settings and key are unchanged, so a cached answer would be possible; the higher
  // sequence number shows that the stage fused and published again.
  EXPECT_GT(ctx.slots.fusion_sink->latest()->sequence, first->sequence);
  // Without a sink the output stored by the publishing run answers.
  RunContext plain;
  EXPECT_EQ(stage.process(plain, frame, 3, Carry{})->get(), second->get());
}

TEST(HdrStage, RegionWithTheWholePictureModelMatchesTheFullRender) {
  const ImageFrame full = scene(48, 64);
  RunContext ctx;
  ctx.slots.fusion_sink = std::make_shared<FusionSink>();
  const HdrSettings s = enabled();
  const ImageFrame whole = *run_hdr_fusion_cpu(s, ctx, full);
  // The offsets are not multiples of four and the region straddles two edges of the window. A
  // mistake in positioning the model would therefore show as differing pixels.
  const std::size_t x0 = 21, y0 = 9, w = 30, h = 17;
  ImageFrame region(h, w, 3);
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) region.at(r, c, k) = full.at(r + y0, c + x0, k);
  RunContext part;
  part.fusion_reference = std::make_shared<const FusionReference>(
      FusionReference{ctx.slots.fusion_sink->latest()->model, Placement{64, 48, x0, y0}});
  const ImageFrame out = *run_hdr_fusion_cpu(s, part, region);
  // Equality is exact because the region reads the same model at the same picture positions as the
  // full render did.
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(out.at(r, c, k), whole.at(r + y0, c + x0, k));
  // A reference to a picture of no size cannot place the frame, so the run must return an error
  // rather than pixels.
  part.fusion_reference = std::make_shared<const FusionReference>(
      FusionReference{ctx.slots.fusion_sink->latest()->model, Placement{0, 0, 0, 0}});
  EXPECT_FALSE(run_hdr_fusion_cpu(s, part, region));
}

}  // namespace
}  // namespace tintaver::film_simulation

/*
 * Checks chroma denoising in the order its parts build on one another: the plan derived from the
 * settings, the noise measured in tiles, the line fitted through those tiles, the transform built
 * from that line, and finally the whole operation on a grey ramp and a noisy copy. The fit gives
 * way to a fixed fallback model when the tiles say too little, so small pictures still get a
 * usable model. An empty result means that denoising was off or had no strength.
 */
#include "raw/chroma_denoise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>

namespace tintaver {
namespace {

using namespace chroma_denoise;

TEST(ChromaDenoise, PlansFollowTheRadiusAndScale) {
  struct Case {
    float radius;
    std::uint32_t scale;
    std::uint32_t subsample, reduced;
  };
  // The radius is divided by the scale and then by the subsampling, and rounded: 7 at scale 1
  // gives 7 / 2 = 3.5, so 4, and at scale 2 it gives 1.75, so 2. A zero or NaN radius ends at the
  // minimum of 1.
  for (const Case& c :
       {Case{32, 1, 4, 8}, Case{12, 1, 2, 6}, Case{4, 1, 2, 2}, Case{7, 1, 2, 4}, Case{7, 2, 2, 2},
        Case{80, 1, 8, 10}, Case{0, 1, 2, 1}, Case{std::nanf(""), 1, 2, 1}}) {
    look::ChromaDenoiseParams p;
    p.radius = c.radius;
    const auto plan = make_plan(p, c.scale);
    EXPECT_EQ(plan.subsample, c.subsample) << c.radius << "/" << c.scale;
    EXPECT_EQ(plan.radius, c.reduced) << c.radius << "/" << c.scale;
  }
  look::ChromaDenoiseParams strong;
  strong.strength = 2.0f;
  strong.threshold = 25.0f;
  const auto plan = make_plan(strong, 1);
  // A strength above 1 is held at a full wet share instead of extrapolating past the denoised
  // picture.
  EXPECT_EQ(plan.wet, 1.0f);
  EXPECT_EQ(plan.eps, 100.0f);
}

TEST(ChromaDenoise, StabiliserMapsOneToOneAndInvertsItself) {
  // The last model has no slope and a negative intercept, and must still give a transform that can
  // be inverted.
  for (NoiseModel m : {NoiseModel{1e-4f, 1e-8f}, NoiseModel{3e-3f, 2e-6f}, NoiseModel{0.0f, -1.0f}}) {
    const Stabiliser s = make_stabiliser(m);
    EXPECT_NEAR(s.forward(1.0f), 1.0f, 1e-5f);
    for (float x : {0.0f, 0.01f, 0.2f, 0.9f, 1.7f})
      EXPECT_NEAR(s.inverse(s.forward(x)), x, 2e-4f * (1 + x)) << x;
  }
}

// Repeats each level so that a test can set the number of tiles and the number of distinct
// brightness levels separately; the fit needs enough of both.
std::vector<TileStats> tiles_at(std::initializer_list<std::pair<float, float>> points, int copies) {
  std::vector<TileStats> t;
  for (int k = 0; k < copies; ++k)
    for (auto [mean, var] : points) t.push_back({mean, var, 100.0f});
  return t;
}

TEST(ChromaDenoise, FitFallsBackWhenThereIsTooLittleToFit) {
  EXPECT_EQ(fit_chroma_noise_model({}), kFallbackModel);
  EXPECT_EQ(fit_chroma_noise_model(tiles_at({{0.5f, 1e-4f}}, 20)), kFallbackModel);  // one level only
  EXPECT_EQ(fit_chroma_noise_model(tiles_at({{0.1f, 1e-4f}, {0.5f, 2e-4f}}, 5)),
            kFallbackModel);  // ten tiles
  // Three populated bins are not enough.
  EXPECT_EQ(fit_chroma_noise_model(tiles_at({{0.1f, 1e-4f}, {0.5f, 2e-4f}, {0.9f, 3e-4f}}, 6)),
            kFallbackModel);
  // A 96 x 96 picture has nine tiles.
  std::vector<float> rgb(96 * 96 * 3, 0.3f);
  EXPECT_EQ(estimate_noise_cpu(rgb, 96, 96), kFallbackModel);
}

TEST(ChromaDenoise, FitRecoversALinearNoiseModel) {
  const auto tiles =
      tiles_at({{0.1f, 3e-4f}, {0.3f, 7e-4f}, {0.5f, 11e-4f}, {0.7f, 15e-4f}, {0.9f, 19e-4f}}, 4);
  const NoiseModel m = fit_chroma_noise_model(tiles);
  // From 3e-4 at 0.1 to 19e-4 at 0.9 the variance rises by 16e-4 over 0.8, a slope of 2e-3, which
  // leaves 1e-4 at zero brightness.
  EXPECT_NEAR(m.slope, 2e-3f, 1e-6f);
  EXPECT_NEAR(m.intercept, 1e-4f, 1e-6f);
  // A falling model becomes flat at the mean variance; a negative intercept is raised to 0.
  const NoiseModel flat =
      fit_chroma_noise_model(tiles_at({{0.1f, 4e-4f}, {0.4f, 3e-4f}, {0.7f, 2e-4f}, {0.9f, 1e-4f}}, 4));
  // The slope is kept at a tiny positive floor, not at zero, and the intercept is the mean of the
  // four variances.
  EXPECT_EQ(flat.slope, 1e-6f);
  EXPECT_NEAR(flat.intercept, 2.5e-4f, 1e-6f);
  const NoiseModel steep =
      fit_chroma_noise_model(tiles_at({{0.1f, 1e-5f}, {0.4f, 4e-4f}, {0.7f, 8e-4f}, {0.9f, 1.1e-3f}}, 4));
  // A plain least squares line through these points would meet zero brightness at about -1.3e-4,
  // which no variance can be.
  EXPECT_EQ(steep.intercept, 0.0f);
}

TEST(ChromaDenoise, TilesMeasureTheGreenLaplacian) {
  const std::size_t w = 64, h = 40;
  std::vector<float> rgb(w * h * 3, 0.25f);
  const auto tiles = measure_noise_tiles(rgb, w, h);
  // Tiles are 32 pixels wide and high, so 64 x 40 gives two columns and two rows, the second row
  // only 8 pixels high.
  ASSERT_EQ(tiles.size(), 4u);
  EXPECT_EQ(tiles[0].count, 31.0f * 31.0f);  // interior pixels only
  // The picture's last row and last column have no outer neighbour for the Laplacian, so 32 x 8
  // pixels count as 31 x 7.
  EXPECT_EQ(tiles[3].count, 31.0f * 7.0f);   // a partial last row of tiles
  EXPECT_NEAR(tiles[0].mean, 0.25f, 1e-6f);
  EXPECT_EQ(tiles[0].variance, 0.0f);
}

TEST(ChromaDenoise, GreyStaysGreyAndColourNoiseShrinks) {
  const std::size_t w = 96, h = 80;
  // A fixed seed keeps the noise the same from run to run.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::vector<float> grey(w * h * 3), noisy(w * h * 3);
  for (std::size_t i = 0; i < w * h; ++i) {
    const float level = 0.2f + 0.5f * static_cast<float>(i % w) / w;
    for (int c = 0; c < 3; ++c) {
      grey[3 * i + c] = level;
      noisy[3 * i + c] = std::max(level + noise(rng), 0.0f);
    }
  }
  look::ChromaDenoiseParams on;
  on.enabled = true;
  NoiseCell cell;
  const auto out = apply_chroma_denoise(grey, w, h, on, 1, cell);
  ASSERT_TRUE(out);
  for (std::size_t i = 0; i < grey.size(); ++i) ASSERT_NEAR((*out)[i], grey[i], 1e-4f) << i;
  // A second cell, so that nothing the first call leaves in its own can reach the noisy picture.
  NoiseCell noisy_cell;
  const auto cleaned = apply_chroma_denoise(noisy, w, h, on, 1, noisy_cell);
  ASSERT_TRUE(cleaned);
  auto chroma_spread = [&](std::span<const float> v) {
    double s = 0;
    // Red minus blue cancels the grey level that both share, so the ramp adds nothing and only
    // colour noise is summed.
    for (std::size_t i = 0; i < w * h; ++i) s += std::abs(v[3 * i] - v[3 * i + 2]);
    return s;
  };
  EXPECT_LT(chroma_spread(*cleaned), 0.5 * chroma_spread(noisy));
  look::ChromaDenoiseParams off = on;
  off.enabled = false;
  EXPECT_FALSE(apply_chroma_denoise(noisy, w, h, off, 1, noisy_cell));
  // Copied from the enabled settings again, so that zero strength is tested by itself.
  off = on;
  off.strength = 0.0f;
  EXPECT_FALSE(apply_chroma_denoise(noisy, w, h, off, 1, noisy_cell));
}

TEST(ChromaDenoise, HoldLuminanceLeavesBlackAlone) {
  // Black has no luminance to hold, so the second colour must come back exactly as it was.
  EXPECT_EQ(hold_luminance({0, 0, 0}, {0.1f, 0.0f, 0.2f}), (std::array<float, 3>{0.1f, 0.0f, 0.2f}));
  // The second colour has a luminance of 0.025 + 0.1 + 0.075 = 0.2 and must be brought to the 0.4
  // of the first.
  const auto held = hold_luminance({0.4f, 0.4f, 0.4f}, {0.1f, 0.2f, 0.3f});
  EXPECT_NEAR(0.25f * held[0] + 0.5f * held[1] + 0.25f * held[2], 0.4f, 1e-6f);
}

}  // namespace
}  // namespace tintaver

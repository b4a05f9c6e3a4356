/*
 * Checks capture sharpening from its small formulas up to the whole deconvolution, on a synthetic
 * grey edge whose rows are all alike. The mask test shows where sharpening is held off, and the
 * later tests run the full operation for its effect on the edge, its progress reports and its
 * response to a cancel. An empty result stands both for a cancelled run and for a picture with
 * nothing to do, so callers keep their input in either case.
 */
#include "raw/capture_sharpen.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <span>

namespace tintaver {
namespace {

using namespace capture_sharpen;

TEST(CaptureSharpen, SharedFormulas) {
  EXPECT_NEAR(lightness(1.0f), 100.0f, 1e-4f);
  EXPECT_NEAR(lightness(0.0f), 0.0f, 1e-4f);
  EXPECT_NEAR(blend_factor(3.0f, 3.0f), 0.5f, 1e-6f);
  // Far below the threshold the blend is about 0.001, small but not zero; at the threshold itself
  // it is one half.
  EXPECT_NEAR(blend_factor(0.0f, 3.0f), 0.5f * (1.0f - 16.0f / std::sqrt(257.0f)), 1e-6f);
  EXPECT_EQ(tap_half_width(0.1f, 100), 1u);
  EXPECT_EQ(gaussian_taps(0.1f, tap_half_width(0.1f, 100)).size(), 3u);
  // The number of taps is twice the half width plus one, so seven taps mean a half width of 3.
  EXPECT_EQ(gaussian_taps(0.75f, tap_half_width(0.75f, 100)).size(), 7u);
  EXPECT_EQ(tap_half_width(1e30f, 100), 100u);  // an absurd radius stays within the frame
}

std::vector<float> edge_picture(std::size_t w, std::size_t h, float low, float high) {
  std::vector<float> rgb(w * h * 3);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // A blurred step: the sharpening should steepen it.
      const float t = 1.0f / (1.0f + std::exp(-(static_cast<float>(x) - w / 2.0f)));
      for (int c = 0; c < 3; ++c) rgb[(y * w + x) * 3 + c] = low + (high - low) * t;
    }
  return rgb;
}

TEST(CaptureSharpen, MaskKeepsTheBorderAndClippedSurroundings) {
  const std::size_t w = 20, h = 12;
  auto rgb = edge_picture(w, h, 0.2f, 0.6f);
  // One green sample just under the clip level is enough to close the mask around its pixel,
  // whatever red and blue hold.
  rgb[(6 * w + 14) * 3 + 1] = 0.98f;
  CaptureSharpenJob job;
  job.clip_level = 1.0f;
  const auto mask = sharpen_mask(rgb, w, h, job);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const bool border = x < 2 || y < 2 || x + 2 >= w || y + 2 >= h;
      // Columns 12 to 16 and rows 4 to 8, a 5 x 5 block. Adding 2 on the left avoids subtracting
      // from an unsigned index.
      const bool near_clip = x + 2 >= 14 && x <= 16 && y + 2 >= 6 && y <= 8;
      EXPECT_EQ(mask[y * w + x], border || near_clip ? 0.0f : 1.0f) << x << "," << y;
    }
}

TEST(CaptureSharpen, DeconvolutionSteepensAnEdgeAndReportsProgress) {
  const std::size_t w = 32, h = 16;
  const auto rgb = edge_picture(w, h, 0.1f, 0.5f);
  CaptureSharpenJob job;
  job.iterations = 10;
  job.sigma = 0.75f;
  std::vector<float> progress;
  const auto out = apply_capture_sharpen(rgb, w, h, job, [&](float f) { progress.push_back(f); });
  ASSERT_TRUE(out);
  // Columns 15 and 16 straddle the steepest part of the step: the input rises there by about
  // 0.092, so the output must rise by more than 0.097.
  auto slope = [&](std::span<const float> v) { return v[(8 * w + 16) * 3] - v[(8 * w + 15) * 3]; };
  EXPECT_GT(slope(*out), slope(rgb) * 1.05f);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0.0f);
  EXPECT_EQ(progress.back(), 1.0f);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  for (float v : *out) EXPECT_GE(v, 0.0f);
}

// A cancel raised during the deconvolution is seen before the next iteration: nothing
// comes back and no progress follows the iteration that saw it raised.
TEST(CaptureSharpen, ACancelStopsBetweenIterations) {
  const std::size_t w = 32, h = 16;
  const auto rgb = edge_picture(w, h, 0.1f, 0.5f);
  CaptureSharpenJob job;
  job.iterations = 10;
  job.sigma = 0.75f;
  std::atomic<bool> cancel{false};
  std::vector<float> progress;
  const auto out = apply_capture_sharpen(
      rgb, w, h, job,
      [&](float f) {
        progress.push_back(f);
        if (f > 0.05f) cancel.store(true);  // the first iteration is done
      },
      &cancel);
  EXPECT_FALSE(out);
  ASSERT_FALSE(progress.empty());
  // Ten iterations share 0.85 of the progress from 0.05 on, so the last report must stay below
  // 0.22, the mark of a second finished iteration.
  EXPECT_LT(progress.back(), 0.05f + 0.85f * 2.0f / 10.0f);
  EXPECT_GT(progress.back(), 0.05f);
}

TEST(CaptureSharpen, NothingToDoLeavesThePicture) {
  // With two border pixels masked on each side, a width of 4 leaves no pixel to sharpen.
  const auto small = edge_picture(4, 30, 0.1f, 0.5f);
  CaptureSharpenJob job;
  job.iterations = 5;
  job.sigma = 0.75f;
  std::vector<float> progress;
  EXPECT_FALSE(apply_capture_sharpen(small, 4, 30, job, [&](float f) { progress.push_back(f); }));
  // Even the early return reports completion, so a progress display does not hang.
  EXPECT_EQ(progress.back(), 1.0f);
  const auto pic = edge_picture(16, 16, 0.1f, 0.5f);
  job.sigma = 0.0f;
  EXPECT_FALSE(apply_capture_sharpen(pic, 16, 16, job, nullptr));
  // NaN fails every ordered comparison, so a test for sigma <= 0 alone would let it through.
  job.sigma = std::nanf("");
  EXPECT_FALSE(apply_capture_sharpen(pic, 16, 16, job, nullptr));
  // Sigma is made valid again so that the zero iteration count is the sole reason to do nothing.
  job.sigma = 0.75f;
  job.iterations = 0;
  EXPECT_FALSE(apply_capture_sharpen(pic, 16, 16, job, nullptr));
}

}  // namespace
}  // namespace tintaver

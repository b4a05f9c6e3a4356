// The negative inversion: the print curve's pieces, the runs and spans of a channel's
// response, the reference channel, and the inversion of synthetic negatives.
#include "film_simulation/negative_inversion.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/synthetic_stocks.hpp"

namespace tintaver::film_simulation {
namespace {

// Step 32 lands on 0 (-2 + 32 x 0.0625), which is why the midgray test reads index 32 of each
// channel.
constexpr float kLo = -2.0f;
constexpr float kStep = 0.0625f;  // 65 steps from -2 to +2

// Readings of a synthetic negative channel: its scan value falls with exposure.
std::vector<float> falling(float density_slope, float fog = 0.3f) {
  // The +2 cancels kLo, so density starts at the fog and grows by slope x 0.0625 a step. With
  // slope 0.6 it runs from 0.3 to 2.7, and the readings from about 0.501 down to 0.002.
  std::vector<float> r;
  for (int j = 0; j < 65; ++j)
    r.push_back(std::pow(10.0f, -(fog + density_slope * (kLo + kStep * j + 2.0f))));
  return r;
}

TEST(NegativeInversionCurve, PiecesAndFigures) {
  // The two sides of zero have different gains: 0.60206 x 0.2 = 0.120412 above it, and -0.90309 x
  // 0.7 = -0.632163 below it.
  EXPECT_NEAR(shadow_ramp(0.60206f), 0.120412f, 1e-6f);
  EXPECT_NEAR(shadow_ramp(-0.90309f), -0.632163f, 1e-5f);
  EXPECT_EQ(shadow_ramp(0.0f), 0.0f);
  EXPECT_NEAR(print_curve(0.5f, 1.5f, 0.0f), 0.184f * std::pow(10.0f, 0.75f), 1e-5f);
  EXPECT_EQ(print_shoulder(0.8f), 0.8f);
  EXPECT_NEAR(print_shoulder(1.0f), 0.9f, 1e-6f);
  EXPECT_LT(print_shoulder(1e6f), 1.0f);
  EXPECT_EQ(soft_clip(25.0f), 25.0f);
  // The expected figure is ln 2, which ln(1 + e^x) gives at 0. At 25 that form exceeds x by about
  // 1.4e-11, far less than a float can resolve there, so the line above can ask for exact
  // equality.
  EXPECT_NEAR(soft_clip(0.0f), 0.6931472f, 1e-6f);
}

TEST(NegativeInversionRuns, MonotoneFoldedAndFlatChannels) {
  auto mono = calibrate_channel(falling(0.6f), kLo, kStep, "stock", 0);
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->runs.size(), 1u);
  EXPECT_TRUE(mono->spans.empty());
  EXPECT_LT(mono->runs[0].front().x, mono->runs[0].back().x);  // reversed to ascend in x

  std::vector<float> folded = falling(0.6f);
  // Steps 41 to 64 copy steps 39 down to 16. The source index never passes 40, so the loop does
  // not read a value it has already overwritten.
  for (int j = 40; j < 65; ++j) folded[j] = folded[80 - j];  // the response turns back at step 40
  auto fold = calibrate_channel(folded, kLo, kStep, "stock", 1);
  ASSERT_TRUE(fold);
  ASSERT_EQ(fold->runs.size(), 2u);
  // The turning point has the lowest reading. Both runs ascend in x from it, so it is the front of
  // each and not the back of one and the front of the other.
  EXPECT_EQ(fold->runs[0].front().y, fold->runs[1].front().y);  // the turning point belongs to both

  auto flat = calibrate_channel(std::vector<float>(65, 0.1f), kLo, kStep, "stock", 2);
  ASSERT_FALSE(flat);
  EXPECT_EQ(flat.message(), "'stock' channel 2 does not respond as a negative; nothing to invert");
  // A reading of 0 has no finite logarithm, so a channel of zeros has to be refused and not
  // calibrated.
  auto dead = calibrate_channel(std::vector<float>(65, 0.0f), kLo, kStep, "stock", 0);
  EXPECT_FALSE(dead);
}

TEST(NegativeInversionRuns, FoldResolvesTowardTheHint) {
  ChannelCalibration c;
  // Each point is {x, y}. At x = 0.5 the first run gives -0.5 and the second 0.5, so the sign of
  // the hint alone decides between them.
  c.runs = {{{0.0f, -1.0f}, {1.0f, 0.0f}}, {{0.0f, 1.0f}, {1.0f, 0.0f}}};
  EXPECT_NEAR(resolve_channel(c, 0.5f, -0.9f), -0.5f, 1e-6f);
  EXPECT_NEAR(resolve_channel(c, 0.5f, 0.9f), 0.5f, 1e-6f);
  // Both runs begin at x = 0, with y of -1 and 1, equally far from the hint 0. The expected -1
  // therefore also fixes that the first run wins a tie.
  EXPECT_NEAR(resolve_channel(c, -3.0f, 0.0f), -1.0f, 1e-6f);  // below every run: the nearest end
  // The span covers x from 2 to 3 and y from 0.2 to 0.4. The hint 0.9 is held to the upper bound
  // 0.4; a blend halfway along x would have given 0.3.
  c.spans = {{2.0f, 3.0f, 0.2f, 0.4f}};
  EXPECT_NEAR(resolve_channel(c, 2.5f, 0.9f), 0.4f, 1e-6f);
}

TEST(NegativeInversion, MidgrayInvertsToMidgray) {
  const std::array<std::vector<float>, 3> readings{falling(0.6f), falling(0.7f), falling(0.8f)};
  auto inv = inversion_from_strip(readings, kLo, kStep, NegativeTone{}, "stock", 7);
  ASSERT_TRUE(inv) << inv.message();
  EXPECT_EQ(inv->reference, 2u);  // all ranges equal: the later channel wins the tie
  EXPECT_EQ(inv->key, 7u);
  // At step 32 the densities are 0.3 + 2 x slope, that is 1.5, 1.7 and 1.9. Despite the three
  // different slopes, each channel must come back to the same log exposure 0.
  const std::array<float, 3> midgray{readings[0][32], readings[1][32], readings[2][32]};
  const auto y = invert_scan_pixel(*inv, midgray);
  for (float v : y) EXPECT_NEAR(v, 0.0f, 1e-5f);
  const auto out = invert_and_print_pixel(*inv, midgray);
  for (float v : out) EXPECT_NEAR(v, 0.184f, 1e-4f);

  // The second pixel holds a zero, a NaN and a negative, none of which has a usable logarithm;
  // each must still leave a finite sample in the frame.
  ImageFrame frame(1, 2, 3, {midgray[0], midgray[1], midgray[2], 0.0f, NAN, -1.0f});
  apply_negative_inversion(*inv, frame);
  EXPECT_NEAR(frame.at(0, 0, 1), 0.184f, 1e-4f);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(frame.at(0, 1, c)));
}

TEST(NegativeInversion, FlareAndExposureControls) {
  const std::array<std::vector<float>, 3> readings{falling(0.6f), falling(0.6f), falling(0.6f)};
  NegativeTone tone;
  tone.exposure_ev = 1.0f;
  tone.flare = 0.02f;
  auto inv = inversion_from_strip(readings, kLo, kStep, tone, "stock", 0);
  ASSERT_TRUE(inv);
  // One stop is log10(2) = 0.30103 in log exposure. The flare of 0.02 is held to 0.01, and the
  // -0.5 tried next is raised to 0.
  EXPECT_NEAR(inv->exposure_offset, 0.30103f, 1e-6f);
  EXPECT_EQ(inv->flare, 0.01f);
  tone.flare = -0.5f;
  EXPECT_EQ(inversion_from_strip(readings, kLo, kStep, tone, "stock", 0)->flare, 0.0f);
}

TEST(NegativeInversion, NoSingleValuedChannelIsRefused) {
  std::vector<float> folded = falling(0.6f);
  for (int j = 40; j < 65; ++j) folded[j] = folded[80 - j];
  // Each of these channels can be calibrated alone, as two runs. The strip is refused because no
  // channel with a single run is left to supply the hint that picks a side of a fold.
  const std::array<std::vector<float>, 3> readings{folded, folded, folded};
  auto inv = inversion_from_strip(readings, kLo, kStep, NegativeTone{}, "stock", 0);
  ASSERT_FALSE(inv);
  EXPECT_EQ(inv.message(),
            "'stock' has no single-valued channel under this light; nothing to resolve a fold against");
}

}  // namespace
}  // namespace tintaver::film_simulation

namespace tintaver::film_simulation {
namespace {

TEST(NegativeInversionCalibration, SyntheticNegativeInvertsMidgray) {
  InversionSource src;
  src.film = testing::synthetic_stock("neg", false);
  src.viewing_light = "D50";
  src.adaptation_surface = false;
  src.input_compression = false;
  auto inv = calibrate_negative_inversion(src, NegativeTone{});
  ASSERT_TRUE(inv) << inv.message();
  EXPECT_EQ(inv->key, negative_inversion_key(src, NegativeTone{}));
  // A tone control is part of the key, so an inversion calibrated for one tone cannot be mistaken
  // for that of another.
  NegativeTone flat;
  flat.flare = 0.005f;
  EXPECT_NE(negative_inversion_key(src, flat), inv->key);

  auto midgray = solve_negative_channels(src);
  ASSERT_TRUE(midgray) << midgray.message();
  // The solved midgray goes through the calibrated inversion and should print at 0.184. The
  // tolerance is 0.01 here, against 1e-4 for the ideal strips above.
  const auto out = invert_and_print_pixel(*inv, *midgray);
  for (float v : out) EXPECT_NEAR(v, 0.184f, 0.01f);

  src.viewing_light = "nowhere";
  auto refused = calibrate_negative_inversion(src, NegativeTone{});
  EXPECT_FALSE(refused);
}

}  // namespace
}  // namespace tintaver::film_simulation

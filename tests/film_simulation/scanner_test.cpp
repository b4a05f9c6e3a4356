// The scanner's tone curve and sRGB encoding, and the optical highlight boost.
#include "film_simulation/scanner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "film_simulation/stages/optical/optical.hpp"

namespace tintaver::film_simulation {
namespace {

// The line through (0.5, 0.5) with slope 1.5 is y = 1.5x - 0.25. With power 2 the toe is 2.25x²,
// which touches the line at x = 1/3 with equal value and slope, and the shoulder mirrors it from x
// = 2/3. So 0.2 gives 0.09 and 0.8 gives 0.91. Inputs outside 0 to 1 come back unchanged.
TEST(ScannerToneCurve, PowerSegmentsMeetTheLine) {
  const ToneCurve curve{0.5f, 0.5f, 1.5f, 2.0f, 2.0f};
  const struct {
    float x, y;
  } cases[] = {{0.0f, 0.0f}, {0.2f, 0.09f}, {1.0f / 3, 0.25f}, {0.4f, 0.35f},
               {0.5f, 0.5f}, {0.6f, 0.65f}, {2.0f / 3, 0.75f}, {0.8f, 0.91f},
               {1.0f, 1.0f}, {1.2f, 1.2f},  {-0.1f, -0.1f}};
  for (const auto& c : cases) EXPECT_NEAR(scanner_tone_curve(curve, c.x), c.y, 1e-5f) << c.x;
  EXPECT_TRUE(std::isnan(scanner_tone_curve(curve, std::numeric_limits<float>::quiet_NaN())));
}

// A power of 1 cannot bend to touch the line, so each half becomes a power curve through the pivot
// whose exponent is the slope, which keeps the slope at the pivot at 1.5.
TEST(ScannerToneCurve, FallsBackToPowerCurves) {
  const ToneCurve curve{0.5f, 0.5f, 1.5f, 1.0f, 1.0f};
  EXPECT_NEAR(scanner_tone_curve(curve, 0.25f), 0.5f * std::pow(0.5f, 1.5f), 1e-5f);
  EXPECT_NEAR(scanner_tone_curve(curve, 0.9f), 1.0f - 0.5f * std::pow(0.2f, 1.5f), 1e-5f);
}

TEST(ScannerEncoding, SrgbValues) {
  const struct {
    float x, y;
  } cases[] = {
      {-0.1f, 0.0f}, {0.0031308f, 0.04044994f}, {0.18f, 0.4613562f}, {0.5f, 0.735357f}, {1.2f, 1.0f}};
  for (const auto& c : cases) EXPECT_NEAR(encode_srgb_value(c.x), c.y, 2e-7f) << c.x;
  // Unlike the tone curve, which passes NaN on, the encoding turns it into black.
  EXPECT_EQ(encode_srgb_value(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(ScannerEncoding, LuminanceRemapKeepsChromaticity) {
  ImageFrame xyz(1, 3, 3, {0.2f, 0.5f, 0.3f, 1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f});
  remap_luminance(xyz, 1.0f, 0.0f);
  EXPECT_NEAR(xyz.at(0, 0, 1), 0.5f, 1e-6f);
  EXPECT_NEAR(xyz.at(0, 0, 0), 0.2f, 1e-6f);
  // Y = 2 is limited to 1, and X and Z are halved with it.
  EXPECT_NEAR(xyz.at(0, 1, 1), 1.0f, 1e-6f);
  EXPECT_NEAR(xyz.at(0, 1, 0), 0.5f, 1e-6f);
  EXPECT_NEAR(xyz.at(0, 1, 2), 1.5f, 1e-6f);
  // A black pixel must stay 0; dividing by its zero luminance would give NaN.
  EXPECT_EQ(xyz.at(0, 2, 1), 0.0f);
}

TEST(HighlightBoost, IdentityWithoutALift) {
  EXPECT_FALSE(boost_curve(0.0f, 0.3f, 4.0f, 8.0f));
  EXPECT_FALSE(boost_curve(-1.0f, 0.3f, 4.0f, 8.0f));
  // Protection starts at the ceiling here, which leaves no range to lift.
  EXPECT_FALSE(boost_curve(2.0f, 0.3f, 8.0f, 8.0f));
  EXPECT_NEAR(lift_term(0.4999999f), lift_term(0.5f), 1e-6f);
  // This is e^0.5 - 1 - 0.5; the check above guards against a jump at 0.5.
  EXPECT_NEAR(lift_term(0.5f), 0.148721f, 1e-6f);
}

TEST(HighlightBoost, TwoStopsAtTheCeiling) {
  const auto curve = boost_curve(2.0f, 0.3f, 4.0f, 8.0f);
  ASSERT_TRUE(curve);
  // The levels are stops above 0.184: 0.184 x 2^4 = 2.944 is protected, and the ceiling is 0.184 x
  // 2^8 = 47.104.
  EXPECT_NEAR(curve->protect_level, 2.944f, 1e-5f);
  EXPECT_NEAR(curve->ceiling_exponent, 9.6601f, 1e-3f);
  // Two stops at the ceiling add 3 x 47.104 = 141.312, and the gain is that over the lift term at
  // the ceiling exponent.
  EXPECT_NEAR(curve->lift_gain, 0.0090187f, 1e-6f);
  const struct {
    std::array<float, 3> in, out;
    float tol;
  } cases[] = {{{2.944f, 1.0f, 0.0f}, {2.944f, 1.0f, 0.0f}, 0.0f},
               {{47.104f, 0.0f, 0.0f}, {188.416f, 0.0f, 0.0f}, 2e-3f},
               {{94.208f, 47.104f, 0.0f}, {235.52f, 117.76f, 0.0f}, 3e-3f},
               {{10.0f, 5.0f, 1.0f}, {10.0193f, 5.0096f, 1.0019f}, 1e-3f}};
  // The largest channel sets the lift, and all three scale by the same ratio. Above the ceiling
  // the added amount stays at 141.312, so 94.208 becomes 235.52, a factor of 2.5 that also takes
  // 47.104 to 117.76.
  for (const auto& c : cases) {
    const auto out = at_pixel(*curve, c.in);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], c.tol) << c.in[0];
  }
}

TEST(HighlightBoost, FrameScalesEachPixelByOneFactor) {
  ImageFrame f(1, 2, 3, {0.5f, 0.5f, 0.5f, 47.104f, 4.7104f, 0.0f});
  apply_highlight_boost(f, 1.0f, 0.3f, 4.0f, 8.0f);
  EXPECT_EQ(f.at(0, 0, 0), 0.5f);
  EXPECT_NEAR(f.at(0, 1, 0), 94.208f, 1e-3f);
  EXPECT_NEAR(f.at(0, 1, 1), 9.4208f, 1e-4f);
}

}  // namespace
}  // namespace tintaver::film_simulation

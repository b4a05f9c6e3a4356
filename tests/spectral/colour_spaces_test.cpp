/*
 * Checks the way from RGB values in a named colour space to XYZ under a given white, and the
 * chromatic adaptation this may need. The conversion is built once from the name and the white and
 * then applied row by row. The adaptation matrices are also checked on their own, for both cone
 * spaces.
 */
#include "spectral/colour_spaces.hpp"

#include <gtest/gtest.h>

namespace tintaver::spectral {
namespace {

// Two pixels in one flat vector, white and then black, which must stay exactly 0.
TEST(RgbToXyz, SrgbWhiteIsTheRowSums) {
  const auto xyz = rgb_to_xyz(std::vector<float>{1, 1, 1, 0, 0, 0}, "sRGB", {0.3127f, 0.329f});
  ASSERT_EQ(xyz.size(), 6u);
  EXPECT_NEAR(xyz[0], 0.95047f, 1e-5);
  EXPECT_NEAR(xyz[1], 1.0f, 1e-5);
  EXPECT_NEAR(xyz[2], 1.08883f, 1e-5);
  EXPECT_EQ(xyz[3], 0.0f);
}

TEST(RgbToXyz, AdaptsOnlyBeyondAThousandth) {
  // The same white needs no adaptation, nor does one that is off by 0.0001; 0.33242 is off by
  // about 0.013 and does.
  EXPECT_FALSE(rgb_to_xyz_conversion("ProPhoto RGB", {0.3457f, 0.3585f}).adaptation);
  EXPECT_FALSE(rgb_to_xyz_conversion("ProPhoto RGB", {0.3456f, 0.3586f}).adaptation);
  EXPECT_TRUE(rgb_to_xyz_conversion("ProPhoto RGB", {0.33242f, 0.34743f}).adaptation);
  // An adapted neutral lands on the target white.
  const auto conv = rgb_to_xyz_conversion("ITU-R BT.2020", {0.33242f, 0.34743f});
  const Vec3 xyz = rgb_to_xyz_row(conv, {0.5f, 0.5f, 0.5f});
  const float s = xyz[0] + xyz[1] + xyz[2];
  EXPECT_NEAR(xyz[0] / s, 0.33242f, 1e-4);
  EXPECT_NEAR(xyz[1] / s, 0.34743f, 1e-4);
}

TEST(RgbToXyzDeathTest, UnsupportedNameStops) {
  EXPECT_DEATH(rgb_to_xyz_conversion("prophoto rgb", {0.3457f, 0.3585f}),
               "Unsupported color space: prophoto rgb. Supported: ITU-R BT.2020, ProPhoto RGB, sRGB");
}

TEST(ChromaticAdaptation, ConeInversesAndIdentity) {
  for (ConeSpace space : {ConeSpace::Cat16, ConeSpace::Cat02}) {
    const Mat3 id = mat_mul(cone_matrix_inverse(space), cone_matrix(space));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(id[i][j], i == j ? 1.0f : 0.0f, 2e-6);
    }
    const Vec3 white = white_xyz({0.31271f, 0.32902f});
    // Equal source and destination whites must give the identity, so a colour passes through
    // unchanged.
    const Mat3 same = chromatic_adaptation(space, white, white);
    const Vec3 colour = {0.3f, 0.2f, 0.7f};
    const Vec3 back = mul(same, colour);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], colour[i], 2e-6);
    // The source white goes to the destination white.
    const Vec3 d50 = white_xyz({0.34567f, 0.35851f});
    const Vec3 moved = mul(chromatic_adaptation(space, white, d50), white);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(moved[i], d50[i], 1e-5);
  }
}

}  // namespace
}  // namespace tintaver::spectral

/*
 * Checks the camera and display colour conversions: matrices built from primaries, decoding of log
 * curves, conversion into the working space and encoding for a display. Expected numbers are
 * reference values or are rebuilt from the decoder, so the conversion test relies on the decoding
 * test above it.
 */
#include "gamut/spaces.hpp"

#include <gtest/gtest.h>

namespace tintaver::lut_export {
namespace {

constexpr Gamut kGamuts[] = {Gamut::DaVinciWideGamut, Gamut::CanonCinemaGamut, Gamut::Rec2020, Gamut::Rec709};

TEST(PrimariesToXyz, Rec709MatchesSrgb) {
  // The rows are X, Y and Z and the columns the primaries, so the middle row sums to the white's
  // Y, which is 1.
  const DMat3 m = primaries_to_xyz({0.64, 0.33}, {0.3, 0.6}, {0.15, 0.06}, {0.3127, 0.329});
  EXPECT_NEAR(m[0][0], 0.4124564, 1e-4);
  EXPECT_NEAR(m[1][1], 0.7151522, 1e-4);
  EXPECT_NEAR(m[2][2], 0.9503041, 5e-4);
  EXPECT_NEAR(m[1][0] + m[1][1] + m[1][2], 1.0, 1e-12);
}

TEST(DecodeInputGamma, BreakPointsAndBlack) {
  // The decoder's results carry this factor; dividing by it leaves the curve's own value. The two
  // DaVinci inputs straddle the break, where both pieces must agree, and the Canon curves go below
  // zero at signal 0, so a clamp there would fail.
  const float k = 1.0222222f;
  EXPECT_NEAR(decode_input_gamma(InputGamma::DaVinciIntermediate, 0.02740668f) / k, 0.0026241f, 1e-6);
  EXPECT_NEAR(decode_input_gamma(InputGamma::DaVinciIntermediate, 0.02740669f) / k, 0.0026241f, 1e-6);
  EXPECT_NEAR(decode_input_gamma(InputGamma::CanonLog, 0.0f) / k, -0.0368f, 5e-4);
  EXPECT_NEAR(decode_input_gamma(InputGamma::CanonLog2, 0.0f) / k, -0.0164f, 5e-4);
  EXPECT_NEAR(decode_input_gamma(InputGamma::CanonLog3, 0.0f) / k, -0.0820f, 5e-4);
}

TEST(ConvertColourSpace, Rec709AppliesOnlyTheFixedMatrix) {
  const auto out = convert_colour_space(Gamut::Rec709, InputGamma::CanonLog3, {0.4f, 0.5f, 0.6f});
  const float r = decode_input_gamma(InputGamma::CanonLog3, 0.4f);
  const float g = decode_input_gamma(InputGamma::CanonLog3, 0.5f);
  const float b = decode_input_gamma(InputGamma::CanonLog3, 0.6f);
  // Each row of the matrix sums to about 1 (0.529317 + 0.330092 + 0.140588 = 0.999997), so
  // neutrals stay neutral.
  EXPECT_NEAR(out[0], 0.529317f * r + 0.330092f * g + 0.140588f * b, 1e-5);
  EXPECT_NEAR(out[2], 0.016879f * r + 0.117663f * g + 0.865457f * b, 1e-5);
  // The list form returns a flat array, three floats a colour, and must match the single form
  // exactly.
  const auto list = convert_colour_spaces(Gamut::Rec2020, InputGamma::CanonLog,
                                          std::vector<std::array<float, 3>>{{0.1f, 0.2f, 0.3f}, {0, 0, 0}});
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0], convert_colour_space(Gamut::Rec2020, InputGamma::CanonLog, {0.1f, 0.2f, 0.3f})[0]);
}

TEST(EncodeColourSpace, WhiteBlackAndClamping) {
  for (Gamut g : kGamuts) {
    for (OutputGamma og : {OutputGamma::Rec709, OutputGamma::Srgb}) {
      const auto white = encode_colour_space(og, g, {1, 1, 1});
      for (float v : white) EXPECT_NEAR(v, 1.0f, 1e-5);
      // Black is compared exactly, while white may miss 1 by rounding.
      for (float v : encode_colour_space(og, g, {0, 0, 0})) EXPECT_EQ(v, 0.0f);
    }
  }
  // Values outside [0, 1] after the matrix and the curve are clamped.
  const auto red = encode_colour_space(OutputGamma::Srgb, Gamut::Rec709, {1.0f, 0.0f, 0.0f});
  EXPECT_NEAR(red[0], 1.0f, 1e-5);
  EXPECT_NEAR(red[1], 0.0f, 1e-6);
  const auto over = encode_colour_space(OutputGamma::Srgb, Gamut::Rec709, {1.2f, 0.0f, 0.0f});
  EXPECT_EQ(over[0], 1.0f);
}

}  // namespace
}  // namespace tintaver::lut_export

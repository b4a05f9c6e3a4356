#include "raw/highlights.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "raw/cfa.hpp"

namespace tintaver {
namespace {

TEST(Highlights, MirrorKeepsTheBayerParityAndStaysInside) {
  struct Case {
    std::ptrdiff_t v, n, expected;
  };
  for (const Case& c : {Case{-1, 10, 1}, Case{-2, 10, 2}, Case{10, 10, 8}, Case{11, 10, 7}, Case{4, 10, 4},
                        Case{-3, 2, 1}, Case{3, 2, 1}, Case{-2, 2, 0}, Case{5, 1, 0}})
    EXPECT_EQ(highlights::mirror(c.v, c.n), c.expected) << c.v << " in " << c.n;
}

TEST(Highlights, PlaneWithoutBlownSitesIsUnchanged) {
  std::vector<float> plane(30 * 20);
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = 0.1f + 0.8f * static_cast<float>(i % 7) / 7.0f;
  const auto out = highlights::recover_highlights(plane, 30, 20, cfa::kRggb, {0.995f, 0.995f, 0.995f});
  EXPECT_EQ(std::vector<float>(out.begin(), out.end()), plane);
}

// One blown green site whose neighbours are red 0.125 and blue 0.343: with too few
// votes for a chroma offset the estimate is the plain opposed mean, cubed.
TEST(Highlights, BlownSiteIsRaisedToTheOpposedEstimate) {
  const std::size_t w = 8, h = 8;
  std::vector<float> plane(w * h);
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c) {
      const int colour = cfa::colour_at(cfa::kRggb, r, c);
      plane[r * w + c] = colour == 0 ? 0.125f : colour == 2 ? 0.343f : 0.15f;
    }
  const std::size_t site = 3 * w + 4;  // row 3 column 4: green on RGGB
  plane[site] = 0.2f;
  const auto out = highlights::recover_highlights(plane, w, h, cfa::kRggb, {0.9f, 0.19f, 0.9f});
  const float e = 0.5f * (std::cbrt(0.125f) + std::cbrt(0.343f));
  EXPECT_NEAR(out[site], e * e * e, 1e-6f);
  for (std::size_t i = 0; i < plane.size(); ++i)
    if (i != site) {
      EXPECT_EQ(out[i], plane[i]) << i;
    }
}

TEST(Highlights, CrudeReadsReflectedNeighboursOfTheSameParity) {
  // In the first column the neighbours at -1 are read from column 1.
  const std::size_t w = 6, h = 6;
  std::vector<float> plane(w * h);
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>(i % w);
  const auto rgb = highlights::crude(plane, w, h, cfa::kRggb, 2, 0);  // a red site
  EXPECT_EQ(rgb[0], 0.0f);
  EXPECT_EQ(rgb[1], 0.5f);  // greens of columns 1 (twice, one reflected) and 0
  EXPECT_EQ(rgb[2], 1.0f);  // blues of column 1 only
}

TEST(Highlights, TinyPlanesAreReadInsideTheirBounds) {
  std::vector<float> plane{1.0f, 1.0f, 1.0f, 1.0f};
  const auto out = highlights::recover_highlights(plane, 2, 2, cfa::kRggb, {0.5f, 0.5f, 0.5f});
  for (float v : out) EXPECT_EQ(v, 1.0f);
}

TEST(Highlights, BlendKeepsTheSumAndTakesTheHeldChroma) {
  const auto out = highlights::blend({1.0f, 0.6f, 0.5f}, 0.5f);
  for (float v : out) EXPECT_NEAR(v, 0.7f, 1e-6f);
  const std::array<float, 3> below{0.4f, 0.3f, 0.2f};
  EXPECT_EQ(highlights::blend(below, 0.5f), below);
}

// Seen against the picture's white, a blown channel rises to the brightest one and
// the pixel stays within the plane's range along its hue; pixels without a blown
// colour stay.
TEST(Highlights, RollOffRaisesBlownChannelsTowardsTheWhite) {
  const std::array<float, 3> white{1.0f, 0.4f, 0.2f};
  struct Case {
    std::array<float, 3> in;
    std::uint8_t blown;
    std::array<float, 3> out;
  };
  const Case cases[] = {
      {{0.9f, 0.3f, 0.1f}, 0, {0.9f, 0.3f, 0.1f}},            // nothing blown
      {{1.0f, 0.2f, 0.1f}, 1, {1.0f, 0.2f, 0.1f}},            // red blown and still the brightest
      {{1.0f, 0.48f, 0.1f}, 1, {1.0f, 0.4f, 1.0f / 12.0f}},   // red blown under green: raised, scaled back
      {{0.6f, 0.95f, 0.1f}, 3, {1.0f, 0.4f, 0.1f / 2.375f}},  // red read low beside blown green
      {{1.0f, 0.5f, 0.5f}, 7, {1.0f, 0.4f, 0.2f}},            // every colour blown: the white itself
  };
  for (const auto& k : cases) {
    const auto got = highlights::roll_off(k.in, k.blown, white);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(got[c], k.out[c], 1e-6f) << k.in[0] << "," << k.in[1] << "," << k.in[2];
  }
}

}  // namespace
}  // namespace tintaver

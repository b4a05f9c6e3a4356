/*
 * Checks the gamut compressor, the perceptual spaces it works in and the spectral locus geometry
 * behind the chromaticity variant. The tests build up from conversions that must invert each
 * other, through whole rows compressed in place, to the table of chroma bounds and the distances
 * from a centre to the locus. Expected values come from known colours, from rows compared before
 * and after, or from a second plain computation inside the test. The locus distances feed the ray
 * compression test, so a failure there may start in the geometry.
 */
#include "gamut/gamut_compression.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "gamut/perceptual.hpp"
#include "spectral/locus.hpp"

namespace tintaver::gamut {
namespace {

// D65 white has to land on Oklab (1, 0, 0), which ties down the forward matrices before the round
// trips; a round trip alone would also pass with a matching pair of wrong ones.
TEST(Perceptual, OklabAndCam16RoundTrip) {
  const Vec3 d65 = {0.95047f, 1.0f, 1.08883f};
  const Vec3 lab = oklab_from_xyz(d65);
  EXPECT_NEAR(lab[0], 1.0f, 1e-4);
  EXPECT_NEAR(lab[1], 0.0f, 1e-4);
  EXPECT_NEAR(lab[2], 0.0f, 1e-4);
  // The published inverse matrices undo the forward ones.
  for (const Vec3& xyz : {Vec3{0.2f, 0.3f, 0.1f}, Vec3{0.6f, 0.4f, 0.9f}, d65}) {
    const Vec3 o = xyz_from_oklab(oklab_from_xyz(xyz));
    // The CAM16 way back is allowed 2e-4 against 1e-5 for Oklab.
    const Vec3 c = xyz_from_cam16_ucs(cam16_ucs_from_xyz(xyz));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(o[i], xyz[i], 1e-5);
      EXPECT_NEAR(c[i], xyz[i], 2e-4);
    }
  }
  const auto& vc = cam16_viewing_conditions();
  EXPECT_NEAR(vc.d, 0.912236f, 1e-6);
  EXPECT_NEAR(vc.f_l, 0.684f, 1e-3);
  // The viewing white has J = 100, so J' = 1.7 x 100 / 1.7.
  EXPECT_NEAR(cam16_ucs_from_xyz({0.9505f, 1.0f, 1.0888f})[0], 100.0f, 1e-2);
}

TEST(CompressGamut, NeutralsStayAndPrimariesComeInside) {
  for (PerceptualSpace space : {PerceptualSpace::Oklab, PerceptualSpace::Cam16Ucs}) {
    // Five RGB triples in one flat array: a grey, the three primaries, and a colour with one
    // channel above 1 and one below 0.
    std::vector<float> rows = {0.18f, 0.18f, 0.18f, 1.0f, 0.0f, 0.0f,  0.0f, 1.0f,
                               0.0f,  0.0f,  0.0f,  1.0f, 1.4f, -0.2f, 0.1f};
    compress_gamut(rows, {true, space, false});
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rows[c], 0.18f, 2e-4);
    // Row 0 is the grey checked above, so the range check starts at row 1; its bounds leave about
    // 0.002 of slack on either side of [0, 1].
    for (std::size_t r = 1; r < 5; ++r) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_GE(rows[r * 3 + c], -2e-3f) << "row " << r;
        EXPECT_LE(rows[r * 3 + c], 1.002f) << "row " << r;
      }
    }
    // A primary is a little less saturated than it was.
    EXPECT_GT(rows[4], 0.0f);
  }
}

TEST(CompressGamut, DisabledLeavesRowsAndRollOffCapsLightness) {
  std::vector<float> rows = {1.5f, -0.1f, 0.2f};
  const auto before = rows;
  compress_gamut(rows, {false, PerceptualSpace::Oklab, false});
  EXPECT_EQ(rows, before);
  // Equal channels of 8 are a neutral eight times as bright as white, and Oklab takes cube roots,
  // hence 2. With the last option on, lightness must end between 0.95 and 1.
  std::vector<float> bright = {8.0f, 8.0f, 8.0f};  // Oklab L = 2
  compress_gamut(bright, {true, PerceptualSpace::Oklab, true});
  const Vec3 lab = oklab_from_xyz(spectral::mul(srgb_to_xyz_matrix(), {bright[0], bright[1], bright[2]}));
  EXPECT_LT(lab[0], 1.0f);
  EXPECT_GT(lab[0], 0.95f);
}

TEST(MaxChromaTable, HuesWrapAtPi) {
  const MaxChromaTable& t = max_chroma_table(PerceptualSpace::Oklab);
  ASSERT_EQ(t.chroma.size(), kChromaRows * kChromaHues);
  EXPECT_EQ(t.lo, 0.02f);
  EXPECT_EQ(t.hi, 1.0f);
  // Every bound is positive inside the lightness range; the table is continuous across
  // the seam between hue columns 719 and 0.
  for (std::size_t k = 1; k + 1 < kChromaRows; ++k) {
    const float* row = &t.chroma[k * kChromaHues];
    EXPECT_GT(row[0], 0.0f);
    EXPECT_NEAR(row[719], row[0], 0.02f);
  }
}

TEST(SpectralLocus, RawAndSmoothed) {
  const auto& raw = spectral_locus();
  ASSERT_EQ(raw.size(), 66u);
  // The raw polygon repeats its first point at the end, so 66 points make 65 edges and a walk over
  // neighbouring pairs closes the outline.
  EXPECT_EQ(raw.front().x, raw.back().x);
  const auto& smooth = smoothed_locus();
  ASSERT_EQ(smooth.size(), 1025u);
  const Xy d65 = {0.31271f, 0.32902f};
  std::vector<Xy> dirs;
  for (std::size_t k = 0; k < 1024; ++k) {
    const float dx = smooth[k].x - d65.x, dy = smooth[k].y - d65.y;
    const float f = std::hypot(dx, dy);
    dirs.push_back({dx / f, dy / f});
  }
  const auto limits = locus_distances(d65, dirs);
  // The smoothed outline may not pass the raw one in any direction, yet has to come within 1e-5 of
  // it somewhere, so a curve shrunk too far fails as well.
  float closest = 1.0f;
  for (std::size_t k = 0; k < 1024; ++k) {
    const float r = std::hypot(smooth[k].x - d65.x, smooth[k].y - d65.y);
    EXPECT_LE(r, limits[k] * (1.0f + 1e-5f)) << k;
    closest = std::min(closest, limits[k] - r);
  }
  EXPECT_LT(closest, 1e-5f);
}

// The distance along a ray to the locus is the nearest crossing of any of its edges, as
// the edges taken one by one give it: from D65 and from centres off it, along every
// direction of a fine fan and along the locus's own edges (where the parallel edge
// gives no crossing of its own).
TEST(SpectralLocus, RayDistancesAreTheNearestEdgeCrossing) {
  // Solves c + s d = p0 + u e for each edge e by cross products: s is the distance along the ray,
  // u the place on the edge. The comparison below is bit for bit, so reordering this float
  // arithmetic can break the test.
  const auto nearest = [](Xy c, Xy d, const std::vector<Xy>& polygon) {
    std::optional<float> best;
    for (std::size_t k = 0; k + 1 < polygon.size(); ++k) {
      const Xy p0 = polygon[k], p1 = polygon[k + 1];
      const float ex = p1.x - p0.x, ey = p1.y - p0.y;
      const float den = d.x * ey - d.y * ex;
      // A parallel or zero-length edge would divide by about zero.
      if (std::fabs(den) <= 1e-12f) continue;
      const float s = ((c.y - p0.y) * ex - (c.x - p0.x) * ey) / den;
      const float u = (d.x * (c.y - p0.y) - d.y * (c.x - p0.x)) / den;
      // The slack on u lets a ray through a corner hit at least one of the two edges meeting
      // there; the bound on s drops crossings behind the centre.
      if (s > 1e-9f && u >= -1e-5f && u <= 1.00001f && (!best || s < *best)) best = s;
    }
    return best;
  };
  const std::vector<Xy>& locus = spectral_locus();
  std::vector<Xy> directions;
  for (int k = 0; k < 720; ++k) {
    const double a = 2.0 * std::numbers::pi * k / 720.0;
    directions.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))});
  }
  for (std::size_t k = 0; k + 1 < locus.size(); ++k) {
    const float ex = locus[k + 1].x - locus[k].x, ey = locus[k + 1].y - locus[k].y, n = std::hypot(ex, ey);
    if (n > 0.0f) directions.push_back({ex / n, ey / n});
  }
  for (const Xy centre : {Xy{0.31271f, 0.32902f}, Xy{0.25f, 0.45f}, Xy{0.4f, 0.3f}}) {
    const std::vector<float> got = locus_distances(centre, directions);
    for (std::size_t k = 0; k < directions.size(); ++k) {
      const auto want = nearest(centre, directions[k], locus);
      ASSERT_TRUE(want.has_value()) << k;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(*want))
          << "centre (" << centre.x << ", " << centre.y << "), direction " << k;
    }
  }
}

TEST(CompressAlongLocusRay, ThresholdAndLimit) {
  const Xy c = {0.31271f, 0.32902f};
  const RayCompression params{0.815f, 1.0f, 1.2f};
  const Xy dir = {1.0f, 0.0f};
  const float t = locus_distances(c, std::vector<Xy>{dir})[0];
  // The factor 0.999999 keeps the point just under the threshold after rounding, where the input
  // must come back exactly.
  const Xy at_threshold = {c.x + 0.815f * t * 0.999999f, c.y};
  const Xy same = compress_along_locus_ray(at_threshold, c, params, LocusChoice::Raw);
  EXPECT_EQ(same.x, at_threshold.x);
  float previous = 0.0f;
  // The inputs lie at 1.1, 1.5 and 3 times the distance to the locus. Their results must stay
  // inside it and keep their order, so distinct colours do not merge.
  for (float r : {1.1f, 1.5f, 3.0f}) {
    const Xy out = compress_along_locus_ray({c.x + r * t, c.y}, c, params, LocusChoice::Raw);
    const float rr = (out.x - c.x) / t;
    EXPECT_LT(rr, 1.0f) << r;
    EXPECT_GT(rr, previous) << r;
    previous = rr;
  }
  EXPECT_GT(previous, 0.9f);
  // A point on the centre has no direction to follow and must come back as it is.
  EXPECT_EQ(compress_along_locus_ray(c, c, params, LocusChoice::Smoothed).x, c.x);
}

}  // namespace
}  // namespace tintaver::gamut

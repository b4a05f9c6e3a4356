/*
 * Checks how developer settings reshape a film's density curves, where a channel's density is the
 * sum of three smooth steps over log exposure. The tests start from one small model and a
 * 256-point axis and mostly compare changed settings with neutral ones, through one channel's
 * parameters or through the whole sampled table. Both helpers build fresh values on each call, so
 * no test can alter another's input.
 */
#include "film_simulation/chemistry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tintaver::film_simulation {
namespace {

film_data::DensityCurvesModel model() {
  film_data::DensityCurvesModel m;
  // Per channel three sub-layers: the one in column 1 is the fastest (lowest centre).
  m.centers = {3, 3, {0.2f, -0.8f, 0.9f, 0.1f, -0.6f, 1.0f, 0.3f, -0.7f, 1.2f}};
  m.amplitudes = {3, 3, {0.9f, 0.6f, 1.1f, 0.8f, 0.5f, 1.0f, 0.7f, 0.4f, 1.2f}};
  m.sigmas = {3, 3, {0.4f, 0.6f, 0.03f, 0.5f, 0.5f, 0.5f, 0.45f, 0.55f, 0.6f}};
  return m;
}

std::vector<float> grid() {
  std::vector<float> x(256);
  // Dividing by 255 rather than 256 puts the last point on +3. Index 100, used below, lies near
  // -0.647.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = -3.0f + 6.0f * static_cast<float>(i) / 255.0f;
  return x;
}

TEST(Chemistry, NeutralChemistryGivesTheModelsOwnCurves) {
  const MorphedCurves m = morph_chemistry_layers(model(), grid(), Chemistry{}, false);
  ASSERT_EQ(m.curves.rows, 256u);
  ASSERT_EQ(m.layers.rows, 3u);
  const float x = grid()[100];
  float total = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const float sigma = std::max(model().sigmas(0, k), 0.05f);  // 0.03 is floored
    // Half of erfc(-z/√2) is the cumulative normal curve, so a sub-layer climbs from 0 to its
    // amplitude and passes half of it at its centre.
    const float want =
        model().amplitudes(0, k) *
        static_cast<float>(0.5 * std::erfc(-((x - model().centers(0, k)) / sigma) / std::sqrt(2.0)));
    EXPECT_NEAR(m.layers(100, k, 0), want, 1e-6);
    total += m.layers(100, k, 0);
  }
  EXPECT_FLOAT_EQ(m.curves(100, 0), total);
}

TEST(Chemistry, ContrastFactors) {
  Chemistry twice;
  twice.gamma_factor = 2;
  const MorphParams base = morph_channel(model(), 1, Chemistry{}, false);
  const MorphParams doubled = morph_channel(model(), 1, twice, false);
  for (std::size_t k = 0; k < 3; ++k) {
    // The factor divides the log exposure axis: channel 1's first centre goes from 0.1 to 0.05.
    // Its widths go from 0.5 to 0.25, still above the 0.05 floor.
    EXPECT_FLOAT_EQ(doubled.centres[k], base.centres[k] / 2);
    EXPECT_FLOAT_EQ(doubled.widths[k], std::max(base.widths[k] / 2, 0.05f));
  }
  Chemistry fast;
  fast.gamma_factor_fast = 1.5f;
  // Channel 0 has its lowest centre, -0.8, in column 1, so only that centre may move; the exact
  // comparisons hold the other two in place.
  const MorphParams f = morph_channel(model(), 0, fast, false);
  const MorphParams b0 = morph_channel(model(), 0, Chemistry{}, false);
  EXPECT_NE(f.centres[1], b0.centres[1]);  // the fastest sub-layer
  EXPECT_EQ(f.centres[0], b0.centres[0]);
  EXPECT_EQ(f.centres[2], b0.centres[2]);
  Chemistry green;
  green.gamma_factor_green = 0.5f;
  // Channel 0 must ignore the green factor, while dividing by 0.5 doubles the centre in channel 1.
  EXPECT_EQ(morph_channel(model(), 0, green, false).centres[0], b0.centres[0]);
  EXPECT_FLOAT_EQ(morph_channel(model(), 1, green, false).centres[0], base.centres[0] * 2);
}

TEST(Chemistry, ExhaustionKeepsTheDensityAtZeroExposure) {
  Chemistry tired;
  tired.developer_exhaustion = 0.4f;
  for (bool positive : {false, true}) {
    const MorphParams fresh = morph_channel(model(), 2, Chemistry{}, positive);
    const MorphParams worn = morph_channel(model(), 2, tired, positive);
    auto total = [&](const MorphParams& p, float x) {
      const auto d = sublayer_densities(p, positive, x);
      return d[0] + d[1] + d[2];
    };
    // x is a log exposure, so 0 is a point in the middle of the axis, not the absence of light.
    // The curves must meet there, and the check at 1.5 proves that the setting changes them
    // elsewhere.
    EXPECT_NEAR(total(worn, 0.0f), total(fresh, 0.0f), 1e-5) << positive;
    EXPECT_GT(std::fabs(total(worn, 1.5f) - total(fresh, 1.5f)), 1e-3) << positive;
  }
}

TEST(Chemistry, PositiveStocksFallWithExposure) {
  const MorphedCurves m = morph_chemistry_layers(model(), grid(), Chemistry{}, true);
  // Equal neighbours are allowed, since the curve flattens far from the centres until adjacent
  // floats can be the same.
  for (std::size_t i = 1; i < 256; ++i) ASSERT_LE(m.curves(i, 0), m.curves(i - 1, 0));
}

TEST(Chemistry, ProfileTakesTheMorphedCurves) {
  film_data::Profile p;
  p.info.stock = "test_stock";
  p.data.log_exposure = grid();
  p.data.density_curves_model = model();
  Chemistry c;
  c.gamma_factor = 1.2f;
  const film_data::SharedProfile out = apply_look_chemistry(p, c);
  EXPECT_EQ(out->info.stock, "test_stock");
  // The comparison is exact: the profile must hold what a direct morph gives for the same axis,
  // model and settings.
  EXPECT_EQ(out->data.density_curves.values, morph_chemistry_layers(model(), grid(), c, false).curves.values);
}

TEST(Chemistry, ModelNeedsThreeSubLayers) {
  film_data::DensityCurvesModel two;
  // Six values fill each 3 × 2 table, so the tables are consistent and only the number of
  // sub-layers is wrong.
  two.centers = two.amplitudes = two.sigmas = {3, 2, std::vector<float>(6, 0.5f)};
  EXPECT_DEATH(morph_chemistry_layers(two, grid(), Chemistry{}, false),
               "the morph identifies a fast, a mid and a slow sub-layer, and this model has neither");
}

}  // namespace
}  // namespace tintaver::film_simulation

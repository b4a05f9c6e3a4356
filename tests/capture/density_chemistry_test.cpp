/*
 * Checks how chemistry settings reshape the density curves of a small model of three channels by
 * three sub-layers. Neutral settings give the baseline that changed settings are measured against,
 * first on the bare model and then on a whole profile through apply_look_chemistry. Bad factors or
 * a model of the wrong shape come back from apply_look_chemistry as an error, while
 * morph_chemistry_layers ends the process on such a model, so its callers must have checked the
 * shape beforehand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "film_simulation/chemistry.hpp"
#include "film_simulation/density.hpp"

namespace tintaver::film_simulation {
namespace {

// Three channels of three sub-layers; the fastest (lowest centre) sits in column 1,
// and one width lies below the floor of 0.05.
film_data::DensityCurvesModel test_model() {
  film_data::DensityCurvesModel m;
  m.centers = {3, 3, {0.2f, -1.0f, 1.5f, 0.1f, -0.8f, 1.2f, 0.3f, -1.2f, 1.0f}};
  m.amplitudes = {3, 3, {0.8f, 0.6f, 0.7f, 0.9f, 0.5f, 0.6f, 0.7f, 0.6f, 0.8f}};
  m.sigmas = {3, 3, {0.5f, 0.04f, 0.6f, 0.4f, 0.3f, 0.5f, 0.45f, 0.35f, 0.55f}};
  return m;
}

std::vector<float> grid() {
  std::vector<float> x;
  // Dividing by 63 and not 64 puts the last of the 64 points on +3 exactly as the first is on -3.
  for (int i = 0; i < 64; ++i) x.push_back(-3.0f + 6.0f * static_cast<float>(i) / 63.0f);
  return x;
}

TEST(Chemistry, NeutralChemistryGivesTheModelsOwnCurves) {
  const auto x = grid();
  for (bool positive : {false, true}) {
    const MorphedCurves out = morph_chemistry_layers(test_model(), x, Chemistry{}, positive);
    film_data::DensityCurvesModel floored = test_model();
    // The morph raises narrow widths to 0.05, so the reference model needs the same floor: the
    // 0.04 in channel 0 becomes 0.05, or the two curves would differ there.
    for (float& s : floored.sigmas.values) s = std::max(s, 0.05f);
    ASSERT_EQ(out.curves.rows, x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
      for (std::size_t ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(out.curves(i, ch), eval_density_model(floored, ch, positive, x[i]), 1e-5f) << i << " " << ch;
        // Exact equality holds only when the layers are added in this order, since float addition
        // is not associative.
        EXPECT_EQ(out.curves(i, ch), (out.layers(i, 0, ch) + out.layers(i, 1, ch)) + out.layers(i, 2, ch));
      }
    // A positive stock's density falls as exposure rises.
    EXPECT_EQ(out.curves(0, 0) > out.curves(63, 0), positive);
  }
}

TEST(Chemistry, ContrastFactorsScaleCentresAndWidths) {
  const auto m = test_model();
  const MorphParams neutral = morph_channel(m, 0, Chemistry{}, false);
  Chemistry doubled;
  doubled.gamma_factor = 2.0f;
  const MorphParams steep = morph_channel(m, 0, doubled, false);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(steep.centres[k], neutral.centres[k] / 2.0f);
    // The floor applies after the division: 0.5 / 2 gives 0.25, while 0.04 / 2 = 0.02 is raised to
    // 0.05.
    EXPECT_FLOAT_EQ(steep.widths[k], std::max(m.sigmas(0, k) / 2.0f, 0.05f));
    EXPECT_EQ(steep.amplitudes[k], neutral.amplitudes[k]);
  }
  // The fast factor moves only the sub-layer with the lowest centre; the channel
  // factor only its channel.
  Chemistry fast;
  fast.gamma_factor_fast = 1.5f;
  fast.gamma_factor_blue = 0.8f;
  const auto x = grid();
  const MorphedCurves a = morph_chemistry_layers(m, x, Chemistry{}, false);
  const MorphedCurves b = morph_chemistry_layers(m, x, fast, false);
  bool fast_moved = false;
  // Channel 2 is left out because the blue factor changes its slower sub-layers as well.
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(a.layers(i, 0, ch), b.layers(i, 0, ch));
      EXPECT_EQ(a.layers(i, 2, ch), b.layers(i, 2, ch));
      // The flag gathers over the grid because single points may agree, for instance where a curve
      // is flat.
      fast_moved = fast_moved || a.layers(i, 1, ch) != b.layers(i, 1, ch);
    }
  EXPECT_TRUE(fast_moved);
  // Sub-layer 0 is not the fast one, so a difference here can come only from the blue factor.
  EXPECT_NE(a.layers(10, 0, 2), b.layers(10, 0, 2));
}

TEST(Chemistry, ExhaustionKeepsTheDensityAtZeroExposure) {
  const auto m = test_model();
  for (bool positive : {false, true})
    for (float exhaustion : {0.3f, 1.0f}) {
      Chemistry c;
      c.developer_exhaustion = exhaustion;
      // The first entry is log exposure 0, the point that must hold still; the others lie on both
      // sides of it.
      const std::vector<float> x{0.0f, -2.0f, -1.5f, -1.0f, -0.5f, 0.5f, 1.0f, 1.5f, 2.0f};
      const MorphedCurves plain = morph_chemistry_layers(m, x, Chemistry{}, positive);
      const MorphedCurves tired = morph_chemistry_layers(m, x, c, positive);
      for (std::size_t ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(tired.curves(0, ch), plain.curves(0, ch), 1e-5f) << exhaustion << " " << ch;
        // Without a lower bound on the change elsewhere, a morph that ignored exhaustion would
        // pass the test too.
        float reshaped = 0.0f;
        for (std::size_t i = 1; i < x.size(); ++i)
          reshaped = std::max(reshaped, std::fabs(tired.curves(i, ch) - plain.curves(i, ch)));
        EXPECT_GT(reshaped, 1e-2f) << exhaustion << " " << ch;
      }
    }
}

TEST(Chemistry, LookChemistryReplacesOnlyTheCurves) {
  film_data::Profile p;
  p.info.stock = "stock";
  p.data.log_exposure = grid();
  p.data.density_curves_model = test_model();
  p.data.base_density = {0.1f, 0.2f};
  // A single row of nines cannot be mistaken for a computed curve, so stale curves left in the
  // result would show.
  p.data.density_curves = {1, 3, {9, 9, 9}};
  Chemistry c;
  c.gamma_factor_red = 1.3f;
  auto out = apply_look_chemistry(p, c);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(out->data.density_curves.values, morph_chemistry_layers(test_model(), grid(), c, false).curves.values);
  EXPECT_EQ(out->data.density_curves_layers.entries, 64u);
  EXPECT_EQ(out->data.base_density, p.data.base_density);
  EXPECT_EQ(out->info, p.info);

  // Only the declared shape changes and the nine values stay, so the refusal rests on the column
  // count.
  p.data.density_curves_model.centers.cols = 2;
  out = apply_look_chemistry(p, Chemistry{});
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.message().find("the morph identifies a fast, a mid and a slow sub-layer"), std::string::npos);
}

TEST(Chemistry, FactorsThatDivideByZeroAreRefused) {
  struct Case {
    // A pointer to member lets one loop set a different factor in each case.
    float Chemistry::*field;
    float value;
    const char* name;
  };
  const Case cases[] = {{&Chemistry::gamma_factor, 0.0f, "gamma_factor"},
                        {&Chemistry::gamma_factor_fast, -1.0f, "gamma_factor_fast"},
                        {&Chemistry::gamma_factor_slow, NAN, "gamma_factor_slow"},
                        {&Chemistry::gamma_factor_green, INFINITY, "gamma_factor_green"},
                        {&Chemistry::developer_exhaustion, INFINITY, "developer_exhaustion"}};
  film_data::Profile p;
  p.data.density_curves_model = test_model();
  p.data.log_exposure = grid();
  for (const Case& c : cases) {
    // Starting from neutral settings each time leaves one bad factor, so the message can only be
    // about that one.
    Chemistry chem;
    chem.*c.field = c.value;
    auto out = apply_look_chemistry(p, chem);
    ASSERT_FALSE(out.ok()) << c.name;
    // The trailing " must be" makes the name match in full; otherwise gamma_factor would also be
    // found in a message about gamma_factor_fast.
    EXPECT_NE(out.message().find(std::string("chemistry's ") + c.name + " must be"), std::string::npos)
        << out.message();
  }
  Chemistry negative_exhaustion;
  negative_exhaustion.developer_exhaustion = -2.0f;  // none, as 0
  EXPECT_TRUE(check_chemistry(negative_exhaustion).ok());
}

TEST(ChemistryDeathTest, ModelWithoutThreeSubLayersStops) {
  auto m = test_model();
  // All three tables get the same column count, so they agree with each other and only the number
  // of sub-layers is wrong.
  m.centers.cols = m.amplitudes.cols = m.sigmas.cols = 4;
  EXPECT_DEATH((void)morph_chemistry_layers(m, grid(), Chemistry{}, false),
               "the morph identifies a fast, a mid and a slow sub-layer, and this model has neither");
}

}  // namespace
}  // namespace tintaver::film_simulation

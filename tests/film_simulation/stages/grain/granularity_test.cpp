/*
 * Checks the per-stock grain records and the particle model built from them against arithmetic
 * done in the tests themselves. A record and a set of sub-layer density curves go into
 * build_particle_model along with pixel pitch, amount and particle size, in that order; particle
 * areas, particle counts, floors and ceilings come out. The curves are synthetic and alike in
 * every sub-layer, so that shares and peaks can be worked out by hand. One test feeds the
 * resulting areas back through the granularity formula to see that they reproduce the catalogue
 * figure.
 */
#include "film_simulation/stages/grain/granularity.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tintaver::film_simulation {
namespace {

// Sub-layer curves with every sub-layer of every channel following `per_sample`.
film_data::Array3 uniform_layers(std::vector<float> per_sample, std::size_t sublayers = 3) {
  film_data::Array3 a;
  a.entries = per_sample.size();
  a.rows = sublayers;
  a.cols = 3;
  // Values are laid out sample by sample, with all sub-layers and channels of one sample together.
  // Three samples at three sub-layers make 27 values.
  for (float d : per_sample)
    for (std::size_t k = 0; k < sublayers * 3; ++k) a.values.push_back(d);
  return a;
}

// The model's granularity for one channel at its calibration terms (um^2).
float model_granularity(const Triple& t, float scale, float particle_size, const Triple& area) {
  const float k = particle_size * particle_size / 3.1415927f;
  float sum = 0.0f;
  // At particle size 0 the fraction is 1 and the result is simply scale times the sum of t.
  // Otherwise it shrinks as the scale grows, so the granularity levels off instead of rising
  // without end.
  for (std::size_t l = 0; l < 3; ++l) sum += t[l] * 144.0f / (area[l] * k * scale + 144.0f);
  return scale * sum;
}

TEST(StockGrain, RecordsWithDefaultsFilledIn) {
  const StockGrainRecord v500t = stock_grain_record("kodak_vision3_500t");
  EXPECT_EQ(v500t.rms_granularity, (Triple{9, 13, 30}));
  EXPECT_EQ(v500t.uniformity, (Triple{0.93f, 0.97f, 0.99f}));
  EXPECT_EQ(v500t.density_min, (Triple{0.12f, 0.10f, 0.35f}));
  EXPECT_EQ(v500t.sublayer_area, (Triple{1.0f, 0.3f, 0.25f}));
  // This stock has a granularity of its own and takes the defaults for the other three terms.
  EXPECT_EQ(stock_grain_record("kodak_gold_200"),
            (StockGrainRecord{{5, 5, 5}, kDefaultDensityMin, kDefaultUniformity, kDefaultSublayerArea}));
  EXPECT_EQ(stock_grain_record("kodak_vision3_200t").density_min, (Triple{0.03f, 0.03f, 0.12f}));
  const StockGrainRecord fallback{kDefaultRmsGranularity, kDefaultDensityMin, kDefaultUniformity,
                                  kDefaultSublayerArea};
  // An id without a record gets the defaults instead of an error. The match is case-sensitive: the
  // last id differs from a known one only in its capitals.
  for (const char* id : {"kodak_supra_endura", "", "kodak_verita_200d", "Kodak_Gold_200"})
    EXPECT_EQ(stock_grain_record(id), fallback) << id;
}

// All sub-layers peak at 1 with no minimum density and u = 0.5: share 1/3, floor 0,
// ceiling 1 and the calibration terms T_L = (1 x 3 area_L) x (1 - 0.5).
TEST(ParticleModel, CalibratesToTheCatalogueGranularity) {
  StockGrainRecord r{{5, 8, 12}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, kDefaultSublayerArea};
  const auto layers = uniform_layers({0.2f, 1.0f, 0.6f});
  Triple t;
  for (std::size_t l = 0; l < 3; ++l) t[l] = 1.5f * r.sublayer_area[l];

  for (float size : {0.0f, 0.8f}) {
    auto m = build_particle_model(layers, r, 2.0f, 1.0f, size);
    ASSERT_TRUE(m) << m.message();
    for (std::size_t c = 0; c < 3; ++c) {
      // For a catalogue value of 5 this is 0.000025 x 1809.5574, about 0.0452.
      const float g = (r.rms_granularity[c] / 1000.0f) * (r.rms_granularity[c] / 1000.0f) * 1809.5574f;
      // One scale per channel multiplies all its sub-layer areas, so dividing by the first
      // relative area recovers it.
      const float scale = m->particle_area[0][c] / r.sublayer_area[0];
      EXPECT_NEAR(model_granularity(t, scale, size, r.sublayer_area), g, g * 1e-4) << size << " " << c;
      for (std::size_t l = 0; l < 3; ++l) {
        EXPECT_FLOAT_EQ(m->floor[l][c], 0.0f);
        EXPECT_FLOAT_EQ(m->ceiling[l][c], 1.0f);
        // The count is pixel area times share over particle area: 4 is the 2 um pitch squared, and
        // a third is each sub-layer's share.
        EXPECT_FLOAT_EQ(m->particles[l][c], 4.0f * (1.0f / 3.0f) / m->particle_area[l][c]);
      }
    }
  }
  // Without particle size the scale is G / S exactly.
  auto flat = build_particle_model(layers, r, 2.0f, 1.0f, 0.0f);
  const float g0 = (5.0f / 1000.0f) * (5.0f / 1000.0f) * 1809.5574f;
  EXPECT_FLOAT_EQ(flat->particle_area[0][0], g0 / (t[0] + t[1] + t[2]));

  // A particle size too large for the catalogue value aims the model at 0.9 of its limit.
  auto coarse = build_particle_model(layers, r, 2.0f, 1.0f, 300.0f);
  ASSERT_TRUE(coarse);
  const float k = 300.0f * 300.0f / 3.1415927f;
  float limit = 0.0f;
  // This is what the granularity formula tends to as the scale grows. Each term is 1.5 x 144 /
  // 28648, about 0.0075, so the limit is near 0.0226, half of the 0.0452 wanted.
  for (std::size_t l = 0; l < 3; ++l) limit += t[l] * 144.0f / (k * r.sublayer_area[l]);
  // Makes sure the inputs really fall in the unreachable case; otherwise the checks below would
  // test the ordinary one.
  ASSERT_LT(0.9f * limit, g0);
  const float scale = coarse->particle_area[0][0] / r.sublayer_area[0];
  // Twelve fixed-point rounds approach that target from below, slowly this close to the limit.
  const float reached = model_granularity(t, scale, 300.0f, r.sublayer_area);
  EXPECT_LE(reached, 0.9f * limit);
  EXPECT_GT(reached, 0.95f * 0.9f * limit);
}

TEST(ParticleModel, SharesFloorsAndScalingWithAmountAndPitch) {
  const StockGrainRecord r = stock_grain_record("kodak_vision3_250d");
  auto layers = uniform_layers({0.1f, 0.9f, 1.5f, 1.2f});
  layers(2, 1, 0) = std::nanf("");  // a NaN neither wins the maximum nor stops the build
  auto base = build_particle_model(layers, r, 3.0f, 0.5f, 1.0f);
  ASSERT_TRUE(base);
  // Channel 0 is left out because the NaN replaced the 1.5 peak of one of its sub-layers, leaving
  // 1.2 there, so its shares are no longer even thirds.
  for (std::size_t l = 0; l < 3; ++l)
    for (std::size_t c = 1; c < 3; ++c) EXPECT_FLOAT_EQ(base->floor[l][c], r.density_min[c] / 3.0f);

  auto louder = build_particle_model(layers, r, 3.0f, 1.0f, 1.0f);
  auto wider = build_particle_model(layers, r, 6.0f, 0.5f, 1.0f);
  ASSERT_TRUE(louder && wider);
  for (std::size_t l = 0; l < 3; ++l)
    for (std::size_t c = 0; c < 3; ++c) {
      // Counts go with the inverse square of the amount, so going from 0.5 to 1 leaves a quarter.
      // Doubling the pitch gives four times the pixel area and four times the particles.
      EXPECT_FLOAT_EQ(louder->particles[l][c], base->particles[l][c] / 4.0f);
      EXPECT_FLOAT_EQ(wider->particles[l][c], base->particles[l][c] * 4.0f);
      // Areas and ceilings are compared exactly, since the amount must not enter the calibration
      // at all.
      EXPECT_EQ(louder->particle_area[l][c], base->particle_area[l][c]);
      EXPECT_EQ(louder->ceiling[l][c], base->ceiling[l][c]);
      EXPECT_TRUE(std::isfinite(base->particles[l][c]));
    }
  auto silent = build_particle_model(layers, r, 3.0f, 0.0f, 1.0f);
  ASSERT_TRUE(silent);
  // Amount 0 behaves as 0.001, which keeps the count finite: 0.25 takes the base from amount 0.5
  // to 1, and 1 / 0.001 squared is the 1e6.
  EXPECT_FLOAT_EQ(silent->particles[0][0], base->particles[0][0] * 0.25f * 1e6f);
}

TEST(ParticleModel, RefusesOtherShapes) {
  const StockGrainRecord r = stock_grain_record("kodak_gold_200");
  auto two = build_particle_model(uniform_layers({1.0f}, 2), r, 1.0f, 1.0f, 1.0f);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.message(),
            "the particle model is sized per sub-layer and per channel, and this film has 2 of one and 3 of "
            "the other");
  // Curves without samples have no peak to take, so they are refused as well.
  EXPECT_FALSE(build_particle_model(uniform_layers({}), r, 1.0f, 1.0f, 1.0f));
}

}  // namespace
}  // namespace tintaver::film_simulation

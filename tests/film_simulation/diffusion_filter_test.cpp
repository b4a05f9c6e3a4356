// The diffusion filter's profile: the strength curve, the components' widths and
// weights, the warm tilt of the halo, and when the filter spreads no light.
#include "film_simulation/diffusion_filter.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace tintaver::film_simulation {
namespace {

// Leaves the other fields at their defaults, so tests that build on it also pin those defaults:
// changing a default width, weight or strength shifts their expected numbers.
DiffusionSettings enabled() {
  DiffusionSettings s;
  s.enabled = true;
  return s;
}

// The 0.0f start makes the running sum a float; an int 0 would truncate every partial sum, and
// weights below 1 would add up to nothing.
float weight_sum(const std::vector<MixtureTerm>& terms) {
  return std::accumulate(terms.begin(), terms.end(), 0.0f,
                         [](float a, const MixtureTerm& t) { return a + t.weight; });
}

// An empty result stands for no light to spread. Settings are rebuilt between cases so that one
// cause is tested at a time; the last case zeroes all three intensities together.
TEST(DiffusionProfile, NoLightToSpread) {
  EXPECT_FALSE(diffusion_profile(DiffusionSettings{}, false, 6.0f));
  DiffusionSettings s = enabled();
  s.strength = 0.0f;
  EXPECT_FALSE(diffusion_profile(s, false, 6.0f));
  s = enabled();
  s.spatial_scale = 0.0f;
  EXPECT_FALSE(diffusion_profile(s, false, 6.0f));
  s = enabled();
  s.core_intensity = s.halo_intensity = s.bloom_intensity = 0.0f;
  EXPECT_FALSE(diffusion_profile(s, false, 6.0f));
}

// The curve flattens as strength grows: doubling 0.5 to 1.0 lifts the mix from 0.2625 to 0.4125,
// about 1.57 times, and even strength 100 stays below 1.
TEST(DiffusionProfile, StrengthCurveSetsTheMix) {
  const struct {
    DiffusionFamily family;
    float strength, mix;
  } cases[] = {{DiffusionFamily::BlackProMist, 0.5f, 0.2625f},
               {DiffusionFamily::BlackProMist, 0.1f, 0.075f},
               {DiffusionFamily::BlackProMist, 1.0f, 0.4125f},
               {DiffusionFamily::BlackProMist, 4.0f, 0.5625f},
               {DiffusionFamily::ProMist, 100.0f, 0.7875f}};
  for (const auto& c : cases) {
    DiffusionSettings s = enabled();
    s.family = c.family;
    s.strength = c.strength;
    const auto p = diffusion_profile(s, false, 6.0f);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->mix, c.mix, 1e-6f) << c.strength;
  }
}

TEST(DiffusionProfile, BlackProMistWorkedExample) {
  const auto p = diffusion_profile(enabled(), false, 6.0f);
  ASSERT_TRUE(p);
  // Core, halo and bloom hold 2, 3 and 4 terms of two Gaussians each.
  for (const auto& list : p->terms) {
    ASSERT_EQ(list.size(), 18u);
    EXPECT_NEAR(weight_sum(list), 1.0f, 1e-5f);
  }
  // Width is the component's width divided by its spread and by the third argument: 16 / 1.5 / 6 =
  // 1.778. The two Gaussians of this term then scale it to about 1.671 and 4.476.
  const float first_core = 16.0f / 1.5f / 6.0f;
  EXPECT_NEAR(p->terms[0][0].width, first_core * 0.9401f, 1e-4f);
  EXPECT_NEAR(p->terms[0][1].width, first_core * 2.5177f, 1e-4f);
  // Core share 0.4, halved between its two equal terms, times the first Gaussian's part: about
  // 0.1247.
  EXPECT_NEAR(p->terms[0][0].weight, 0.4f * 0.5f * 0.6235f, 1e-6f);
  // Halo weights per channel (share 0.47), tilted warm.
  const float red[3] = {0.0517f, 0.3333f, 0.6150f}, blue[3] = {0.6475f, 0.3333f, 0.0192f};
  // The core fills entries 0 to 3, so halo term i sits at 4 + 2i and 5 + 2i, and adding the pair
  // cancels the split into Gaussians. The tilt moves red towards the widest term and blue towards
  // the narrowest, while the middle term keeps one third.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(p->terms[0][4 + 2 * i].weight + p->terms[0][5 + 2 * i].weight, 0.47f * red[i], 1e-4f);
    EXPECT_NEAR(p->terms[2][4 + 2 * i].weight + p->terms[2][5 + 2 * i].weight, 0.47f * blue[i], 1e-4f);
  }
  const auto full = diffusion_profile(enabled(), true, 6.0f);
  ASSERT_TRUE(full);
  // The same nine terms take three Gaussians instead of two when the flag is true, hence 27.
  EXPECT_EQ(full->terms[1].size(), 27u);
}

TEST(DiffusionProfile, ComponentsAndWarmth) {
  // Widths run geometrically from 380 / 2.5 = 152 to 380 * 2.5 = 950, a step of about 1.842.
  // Weights follow width to the power 2 - 3.5, so each is 0.4 of the one before, and 1 / (1 + 0.4
  // + 0.16 + 0.064) = 0.6158.
  const ComponentTerms bloom = component_terms(1.0f, {ComponentShape::PowerLaw, 3.5f, 4, 380.0f, 2.5f});
  const float widths[4] = {152.0f, 279.99f, 515.74f, 950.0f},
              weights[4] = {0.6158f, 0.2463f, 0.0985f, 0.0394f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(bloom.widths[i], widths[i], 0.01f);
    EXPECT_NEAR(bloom.weights[i], weights[i], 1e-4f);
  }
  // The first argument scales the widths: 2 * 95 / 2 = 95 and 2 * 95 * 2 = 380.
  const ComponentTerms halo = component_terms(2.0f, {ComponentShape::Flat, 0.0f, 3, 95.0f, 2.0f});
  EXPECT_NEAR(halo.widths[0], 95.0f, 1e-3f);
  EXPECT_NEAR(halo.widths[2], 380.0f, 1e-2f);

  DiffusionSettings neutral = enabled();
  // This value cancels the default tilt, so red and blue must agree entry by entry.
  neutral.halo_warmth = -0.65f;
  const auto n = diffusion_profile(neutral, false, 6.0f);
  ASSERT_TRUE(n);
  for (std::size_t i = 0; i < n->terms[0].size(); ++i)
    EXPECT_NEAR(n->terms[0][i].weight, n->terms[2][i].weight, 1e-7f);

  DiffusionSettings hot = enabled();
  hot.halo_warmth = 10.0f;  // limited to 1.5: the red halo's narrowest term vanishes
  const auto h = diffusion_profile(hot, false, 6.0f);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->terms[0][4].weight, 0.0f);
  EXPECT_NEAR(weight_sum(h->terms[0]), 1.0f, 1e-5f);

  // Doubling the scale must equal halving the third argument, since widths depend on their ratio.
  DiffusionSettings wide = enabled();
  wide.spatial_scale = 2.0f;
  const auto w = diffusion_profile(wide, false, 6.0f);
  const auto half = diffusion_profile(enabled(), false, 3.0f);
  for (std::size_t i = 0; i < w->terms[1].size(); ++i)
    EXPECT_FLOAT_EQ(w->terms[1][i].width, half->terms[1][i].width);
}

}  // namespace
}  // namespace tintaver::film_simulation

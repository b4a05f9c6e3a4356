/*
 * Checks what decides whether grain can be reused and how much border it needs. The fingerprint of
 * a picture goes into a content key along with the stock's grain record, the settings and the
 * scale, and the tests show which changes alter that key. The margin tests then work out by hand
 * how far the blur, the acutance and the particle size reach in pixels.
 */
#include "film_simulation/stages/grain_stage.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "film_data/profile_store.hpp"
#include "film_simulation/granularity.hpp"

namespace tintaver::film_simulation {
namespace {

ImageFrame ramp(std::size_t rows, std::size_t cols) {
  ImageFrame f(rows, cols, 3);
  // The values repeat every 101 samples and run from 0 to 1.00.
  for (std::size_t i = 0; i < f.size(); ++i) f.data()[i] = static_cast<float>(i % 101) * 0.01f;
  return f;
}

TEST(GrainContentKey, EverySampleOfTheInputCounts) {
  const ImageFrame a = ramp(40, 50);
  // Pictures that agree at a sparse set of positions but differ elsewhere must not
  // share grain: every sample enters the fingerprint.
  for (std::size_t i : {std::size_t{1}, std::size_t{2999}, std::size_t{5999}}) {
    ImageFrame b = a;
    b.data()[i] += 0.5f;
    EXPECT_NE(image_fingerprint(b), image_fingerprint(a)) << i;
  }
  // Zero and negative zero compare equal, and NaNs may differ in their payload bits; neither
  // difference may change the fingerprint.
  ImageFrame zero = a, negative_zero = a, nan1 = a, nan2 = a;
  zero.data()[7] = 0.0f;
  negative_zero.data()[7] = -0.0f;
  nan1.data()[9] = std::nanf("1");
  nan2.data()[9] = std::nanf("2");
  EXPECT_EQ(image_fingerprint(zero), image_fingerprint(negative_zero));
  EXPECT_EQ(image_fingerprint(nan1), image_fingerprint(nan2));
  // Both ramps hold the same 6000 samples in the same order, so only the shape can tell them
  // apart.
  EXPECT_NE(image_fingerprint(ramp(50, 40)), image_fingerprint(a));  // shape counts
}

TEST(GrainContentKey, MixAloneKeepsTheKeyAndScaleChangesIt) {
  const std::uint64_t record = stock_grain_record_hash(stock_grain_record("kodak_vision3_500t"));
  GrainSettings s;
  const std::uint64_t key = grain_content_key(1, 2, record, s, 5.0f);
  GrainSettings mixed = s;
  // The mix is left out of the key, so changing it alone does not call for new grain.
  mixed.grain_mix = 0.5f;
  EXPECT_EQ(grain_content_key(1, 2, record, mixed, 5.0f), key);
  EXPECT_NE(grain_content_key(1, 2, record, s, 6.0f), key);
  GrainSettings rougher = s;
  rougher.grain_amount = 2;
  EXPECT_NE(grain_content_key(1, 2, record, rougher, 5.0f), key);
  EXPECT_NE(grain_content_key(1, 3, record, s, 5.0f), key);
  EXPECT_NE(stock_grain_record_hash(stock_grain_record("kodak_gold_200")), record);
}

}  // namespace
}  // namespace tintaver::film_simulation

namespace tintaver::film_simulation {
namespace {

TEST(GrainMargin, FilmPlaneBlurAcutanceAndNoop) {
  RoiContext ctx;
  ctx.um_per_px = 2.0f;
  GrainSettings s;
  EXPECT_EQ(s.roi_margin(ctx), 0.0f);  // the default stage is off
  s.enable_grain = true;
  // Without a film there is no particle model: 3 x 2.67 + 3 x 2.1.
  EXPECT_NEAR(s.roi_margin(ctx), 14.31f, 1e-4);
  s.grain_acutance = 0;
  // Without acutance only the first term remains, 3 x 2.67 = 8.01.
  EXPECT_NEAR(s.roi_margin(ctx), 8.01f, 1e-4);
  ctx.um_per_px = 0;
  // With no usable scale, micrometres cannot be turned into pixels, and the margin is 0.
  EXPECT_EQ(s.roi_margin(ctx), 0.0f);
}

TEST(GrainMargin, AFilmAddsTheBlurOfItsParticles) {
  auto film = film_data::load_profile("kodak_vision3_500t");
  if (!film) GTEST_SKIP() << "built-in profile not available: " << film.message();
  RoiContext ctx;
  ctx.film = std::make_shared<const film_data::Profile>(*film);
  ctx.um_per_px = 2.0f;
  GrainSettings s;
  s.enable_grain = true;
  s.grain_acutance = 0;
  // The particle blur must add more than 0.3 pixels to the 8.01 found without a film.
  EXPECT_GT(s.roi_margin(ctx), 8.01f + 0.3f);
}

TEST(GrainMargin, ParticleRadiusIsCeilingWeighted) {
  ParticleModel m{};
  for (std::size_t s = 0; s < 3; ++s) {
    m.ceiling[s] = {1.0f, 1.0f, 1.0f};
    m.particle_area[s] = {3.1415927f, 3.1415927f, 3.1415927f};  // radius 1 um before scaling
  }
  // Only channel 0 gets the heavier, larger third sub-layer; channel 1 stays uniform for the two
  // checks at the end.
  m.ceiling[2][0] = 2.0f;
  m.particle_area[2][0] = 4 * 3.1415927f;  // radius 2 um
  // (1 + 1 + 2 x 4) / 4 = 2.5 um^2 at size 1, 1 um per pixel.
  EXPECT_NEAR(*particle_blur_radius(m, 0, 3, 1.0f, 1.0f), std::sqrt(2.5f), 1e-6);
  // A scale of 0 yields no radius at all, not an infinite one.
  EXPECT_FALSE(particle_blur_radius(m, 1, 3, 1.0f, 0.0f));
  EXPECT_FALSE(particle_blur_radius(m, 1, 3, 100.0f, 1.0f));  // 0.01 px: too small to blur
}

}  // namespace
}  // namespace tintaver::film_simulation

// The optical effects stage on the CPU: constants survive every normalised blur,
// halation adds its glow by the stock's strength, bad bounce settings are bounded or
// refused, and the region margin and grid follow the blurs.
#include "film_simulation/stages/optical/optical_stage.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "film_data/profile.hpp"

namespace tintaver::film_simulation {
namespace {

std::shared_ptr<const film_data::Profile> film(film_data::Antihalation a) {
  auto p = std::make_shared<film_data::Profile>();
  p->info.stock = "test_film";
  p->info.antihalation = a;
  return p;
}

RunContext context(std::size_t long_side) {
  RunContext ctx;
  ctx.profiles.film = film(film_data::Antihalation::No);
  ctx.um_per_px = 36000.0f / static_cast<float>(long_side);
  return ctx;
}

ImageFrame constant(std::size_t h, std::size_t w, float v) {
  ImageFrame f(h, w, 3);
  for (float& x : f.samples()) x = v;
  return f;
}

ImageFrame run(const OpticalSettings& s, const RunContext& ctx, const ImageFrame& in) {
  OpticalStage stage(1);
  stage.set_settings(s);
  EXPECT_TRUE(stage.prepare(ctx));
  auto out = stage.process(ctx, StageFrame(in), 1, {});
  EXPECT_TRUE(out) << out.message();
  return (*out)->host();
}

float max_error(const ImageFrame& f, float v) {
  float e = 0;
  for (float x : f.samples()) e = std::max(e, std::fabs(x - v));
  return e;
}

TEST(OpticalStage, ConstantsSurviveTheBlurs) {
  const ImageFrame flat = constant(40, 48, 0.5f);
  const RunContext ctx = context(48);
  OpticalSettings diffusion;
  diffusion.diffusion.enabled = true;
  OpticalSettings lens;
  lens.enable_lens_blur = true;
  lens.lens_blur_um = 2000.0f;  // wide enough for the recursive filter
  OpticalSettings scatter;
  scatter.enable_halation = true;
  scatter.set_approximate(false);
  // The published three-term tail weights sum to 0.9999, hence the 1e-4 relative tolerance.
  for (const OpticalSettings& s : {diffusion, lens, scatter})
    EXPECT_LT(max_error(run(s, ctx, flat), 0.5f), 1e-4f);

  scatter.halation.halation_renormalize = false;  // the glow now adds g = 0.3, 0.1, 0.015
  const ImageFrame lifted = run(scatter, ctx, flat);
  const float gains[3] = {0.3f, 0.1f, 0.015f};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(lifted.at(20, 20, c), 0.5f * (1.0f + gains[c]), 1e-4f);
}

TEST(OpticalStage, NegativeBoostCopiesAndStrongAntihalationSparesBlue) {
  ImageFrame ramp(4, 4, 3);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp.samples()[i] = static_cast<float>(i);
  OpticalSettings down;
  down.halation.boost_ev = -1.0f;
  EXPECT_EQ(run(down, context(4), ramp), ramp);

  HalationChannels strong = halation_channels(*film(film_data::Antihalation::Strong));
  EXPECT_EQ(strong.strength[2], 0.0f);
  EXPECT_EQ(strong.width_um[0], 65.0f);
}

TEST(OpticalStage, BounceWeightsAndRefusedDecays) {
  HalationSettings h;
  h.halation_bounce_decay = 0.5f;
  const auto w = bounce_weights(h);
  ASSERT_TRUE(w);
  EXPECT_NEAR((*w)[0], 4.0f / 7, 1e-6f);
  EXPECT_NEAR((*w)[2], 1.0f / 7, 1e-6f);
  HalationChannels ch;
  for (int c = 0; c < 3; ++c) ch.width_um[c] = 65.0f;
  const auto t = halation_bounce_table(h, ch, 6.0f);
  ASSERT_TRUE(t);
  EXPECT_NEAR(t->terms[1].width, std::sqrt(2.0f) * 65.0f / 6.0f, 1e-4f);

  h.halation_bounce_decay = 0.0f;  // one bounce of weight 1
  EXPECT_EQ(bounce_weights(h)->at(0), 1.0f);
  h.halation_bounce_decay = -1.0f;
  h.halation_n_bounces = 2;  // 1 - 1 = 0: refused
  EXPECT_FALSE(bounce_weights(h));
  EXPECT_FALSE(halation_bounce_table(h, ch, 6.0f));
  h.halation_n_bounces = 4000000000u;  // bounded
  h.halation_bounce_decay = 0.5f;
  EXPECT_EQ(bounce_weights(h)->size(), kMaxHalationBounces);

  // On the CPU a refused decay gives the scatter alone, never NaN.
  OpticalSettings refused;
  refused.enable_halation = true;
  refused.halation.halation_bounce_decay = -1.0f;
  refused.halation.halation_n_bounces = 2;
  OpticalSettings no_glow = refused;
  no_glow.halation.halation_n_bounces = 0;
  ImageFrame spot = constant(24, 24, 0.1f);
  spot.at(12, 12, 0) = 50.0f;
  const ImageFrame a = run(refused, context(24), spot), b = run(no_glow, context(24), spot);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(std::isfinite(a.samples()[i]));
  EXPECT_EQ(a, b);
}

TEST(OpticalStage, MarginAndGridFollowTheBlurs) {
  RoiContext roi;
  roi.film = film(film_data::Antihalation::No);
  roi.um_per_px = 6.0f;
  OpticalSettings none;
  EXPECT_EQ(none.roi_margin(roi), 0.0f);
  EXPECT_EQ(none.roi_grid(roi), 1u);

  OpticalSettings glow;
  glow.enable_halation = true;
  // Widest scatter term 9.7 x 2.5177 / 6 and widest bounce sqrt(3) x 65 / 6, three times each.
  const float expected = 3.0f * 9.7f * 2.5177f / 6.0f + 3.0f * std::sqrt(3.0f) * 65.0f / 6.0f;
  EXPECT_NEAR(glow.roi_margin(roi), expected, 1e-3f);
  EXPECT_GE(glow.roi_grid(roi), 2u);  // the bounce widths reach the decimated rungs
}

}  // namespace
}  // namespace tintaver::film_simulation

// The band editor's picture tools: the mask overlay (band weights folded into one byte
// per sample, the hue window fading in with chroma, the veil over what the bands leave
// out) and the eyedropper's radius and picked colour.
#include "app/mask_overlay.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app/app.hpp"

namespace tintaver::app {
namespace {

using film_simulation::Axis;
using film_simulation::AxisWindow;
using film_simulation::Qualifier;

// A qualifier that takes every hue from 0 to 90 degrees in full.
Qualifier warm_hues() {
  Qualifier q;
  q.hue = AxisWindow{Axis::Hue, {0.0f, 0.0f, 90.0f, 90.0f}, 1.0f, 1.0f, true};
  return q;
}

film_simulation::Lab at_chroma(float c, float degrees = 45.0f) {
  const float r = degrees * 3.14159265f / 180.0f;
  return {0.5f, c * std::cos(r), c * std::sin(r)};
}

TEST(MaskOverlay, WeightsFadeTheHueWindowTowardGrey) {
  const std::vector<Qualifier> one{warm_hues()};
  const std::vector<film_simulation::Lab> pixels{
      at_chroma(0.015f), at_chroma(0.03f), at_chroma(0.2f), at_chroma(0.2f, 200.0f), {0.5f, 0.0f, 0.0f}};
  const std::vector<std::uint8_t> w = mask_weights(pixels, one);
  EXPECT_NEAR(w[0], 128, 1) << "half the hue window at chroma 0.015";
  EXPECT_EQ(w[1], 255);
  EXPECT_EQ(w[2], 255);
  EXPECT_EQ(w[3], 0) << "a hue outside the window";
  EXPECT_EQ(w[4], 0) << "grey has no hue";

  // The largest weight over the bands counts; an inverted band takes the rest, at its opacity.
  Qualifier inverted = warm_hues();
  inverted.invert = true;
  inverted.opacity = 0.5f;
  const std::vector<Qualifier> two{warm_hues(), inverted};
  const std::vector<std::uint8_t> both = mask_weights(pixels, two);
  EXPECT_EQ(both[2], 255);
  EXPECT_EQ(both[3], 128);
  EXPECT_EQ(mask_weights(pixels, {})[2], 0) << "no band selects nothing";
}

TEST(MaskOverlay, VeilDarkensWhatIsLeftOut) {
  const std::vector<std::uint8_t> rgba = mask_overlay_pixels(std::vector<std::uint8_t>{255, 0, 128});
  ASSERT_EQ(rgba.size(), 12u);
  EXPECT_EQ(rgba[3], 0) << "a fully selected pixel stays clear";
  EXPECT_EQ(rgba[0], 0);
  EXPECT_EQ(rgba[4], 6);
  EXPECT_EQ(rgba[5], 7);
  EXPECT_EQ(rgba[6], 12);
  EXPECT_EQ(rgba[7], 183);
  EXPECT_EQ(rgba[11], 91);
}

TEST(MaskOverlay, OnlyBandsThatShowCount) {
  std::vector<film_simulation::selective::Band> bands(3);
  bands[1].enabled = false;
  bands[2].qualifier.opacity = 0.0f;
  EXPECT_EQ(selective_mask_qualifiers(bands).size(), 1u);
  std::vector<film_simulation::colorize::Band> colour(2);
  colour[0].qualifier.invert = true;
  const auto q = colorize_mask_qualifiers(colour);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_TRUE(q[0].invert);
}

TEST(Eyedropper, RadiusFollowsTheWheelWithinItsBounds) {
  EXPECT_NEAR(eyedropper_radius_after(0.01f, 100.0f), 0.01f * std::exp(0.4f), 1e-6f);
  EXPECT_NEAR(eyedropper_radius_after(0.01f, -100.0f), 0.01f * std::exp(-0.4f), 1e-6f);
  EXPECT_EQ(eyedropper_radius_after(0.14f, 1000.0f), 0.15f);
  EXPECT_EQ(eyedropper_radius_after(0.002f, -1000.0f), 0.001f);
}

TEST(Eyedropper, PickedColourAsLightnessChromaAndHue) {
  const auto [L, C, h] = picked_lch({0.6f, 0.0f, -0.1f});
  EXPECT_EQ(L, 0.6f);
  EXPECT_NEAR(C, 0.1f, 1e-6f);
  EXPECT_NEAR(h, 270.0f, 1e-3f) << "negative angles come round to 0..360";
  EXPECT_NEAR(picked_lch({0.5f, 0.1f, 0.1f})[2], 45.0f, 1e-3f);
}

TEST(MaskRequests, WhenASampleIsAskedForAndWhichIsHeld) {
  const MaskDemand none{};
  const MaskDemand bands{.bands = true};
  const MaskDemand view{.mask_view = true};
  const MaskDemand card{.band_card = true};
  const HeldMask small{7, kDraftMaskSide}, fine{7, kCleanMaskSide};
  struct Case {
    const char* what;
    MaskDemand demand;
    std::optional<HeldMask> held;
    std::uint64_t key, side;
    bool needed;
  } cases[] = {
      {"nothing asks for a sample", none, std::nullopt, 7, kDraftMaskSide, false},
      {"a band asks for one", bands, std::nullopt, 7, kDraftMaskSide, true},
      {"a band card asks for one", card, std::nullopt, 7, kDraftMaskSide, true},
      {"the held draft sample will do for a draft", view, small, 7, kDraftMaskSide, false},
      {"not for a clean render", view, small, 7, kCleanMaskSide, true},
      {"the clean sample will do for both", view, fine, 7, kCleanMaskSide, false},
      {"another key makes it stale", view, fine, 8, kDraftMaskSide, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mask_refresh_needed(c.demand, c.held, c.key, c.side), c.needed) << c.what;

  // A held button stops sampling unless the mask view or the eyedropper shows it live.
  EXPECT_TRUE(mask_request_allowed(bands));
  EXPECT_FALSE(mask_request_allowed({.bands = true, .held = true}));
  EXPECT_TRUE(mask_request_allowed({.mask_view = true, .held = true}));
  EXPECT_TRUE(mask_request_allowed({.eyedropper = true, .held = true}));

  // A later draft's sample does not replace the clean render's of the same key.
  EXPECT_TRUE(replaces_held_mask(std::nullopt, small));
  EXPECT_TRUE(replaces_held_mask(small, fine));
  EXPECT_FALSE(replaces_held_mask(fine, small));
  EXPECT_FALSE(replaces_held_mask(fine, fine));
  EXPECT_TRUE(replaces_held_mask(fine, HeldMask{8, kDraftMaskSide}));
}

}  // namespace
}  // namespace tintaver::app

// The settings records of the optical, enlarger, paper, scanner and sharpen stages:
// their defaults, no-op rules, approximation switches and chain keys.
#include <gtest/gtest.h>

#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "film_simulation/stages/optical/optical_stage.hpp"
#include "film_simulation/stages/paper/paper_stage.hpp"
#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "film_simulation/stages/sharpen/sharpen_stage.hpp"

namespace tintaver::film_simulation {
namespace {

// Value-initialised records show the bare defaults: optical and sharpen start as no-ops, while
// enlarger, paper and scanner have work to do without any setting being touched.
TEST(PrintSettingsRecords, DefaultsAndNoOpRules) {
  EXPECT_TRUE(OpticalSettings{}.is_noop());
  EXPECT_FALSE(EnlargerSettings{}.is_noop());
  EXPECT_FALSE(PaperSettings{}.is_noop());
  EXPECT_FALSE(ScannerSettings{}.is_noop());
  EXPECT_TRUE(SharpenSettings{}.is_noop());

  EXPECT_EQ(EnlargerSettings{}.enlarger_illuminant, "TH-KG3-L");
  EXPECT_EQ(ScannerSettings{}.lut.resolution, LutResolution::Medium);
  EXPECT_EQ(HalationSettings{}.halation_n_bounces, 3u);

  OpticalSettings boost_down;
  boost_down.halation.boost_ev = -1.0f;  // not the identity test: any non-zero lift runs the stage
  EXPECT_FALSE(boost_down.is_noop());
  EXPECT_FALSE(boost_down.boost_active());

  OpticalSettings lens;
  lens.enable_lens_blur = true;
  EXPECT_FALSE(lens.is_noop());
  // The enable flag alone does not make the stage run. A width of zero turns the blur back into a
  // no-op even though it stays enabled.
  lens.lens_blur_um = 0.0f;
  EXPECT_TRUE(lens.is_noop());

  OpticalSettings diffusion;
  diffusion.diffusion.enabled = true;
  EXPECT_FALSE(diffusion.is_noop());
  diffusion.diffusion.spatial_scale = 0.0f;
  EXPECT_TRUE(diffusion.is_noop());

  // Both scan routes make the enlarger a no-op whatever its other fields hold, because the route
  // alone decides it here.
  for (NegativeOutput route : {NegativeOutput::ScanInverted, NegativeOutput::ScanRaw}) {
    EnlargerSettings e;
    e.route = route;
    EXPECT_TRUE(e.is_noop());
  }
}

TEST(PrintSettingsRecords, EveryFieldReachesTheChainKey) {
  // Every comparison uses the same upstream key, so a difference can only come from the record's
  // own fields.
  const std::uint64_t up = 42;
  OpticalSettings fast_off;
  fast_off.set_approximate(false);
  // Being a no-op does not exempt a record from the key: this one changes no pixels, yet its key
  // differs from the default's.
  EXPECT_TRUE(fast_off.is_noop());
  EXPECT_NE(fast_off.chain_key(up), OpticalSettings{}.chain_key(up));

  OpticalSettings glow;
  // Only the third element changes, so the key has to cover the array per channel and not just its
  // first entry.
  glow.halation.scatter_tail_um[2] = 9.2f;
  EXPECT_NE(glow.chain_key(up), OpticalSettings{}.chain_key(up));

  EnlargerSettings preflash;
  preflash.preflash_dichroic_m = 10.0f;  // no preflash, but the key still moves
  EXPECT_NE(preflash.chain_key(up), EnlargerSettings{}.chain_key(up));

  PaperSettings paper;
  paper.chemistry.gamma_factor_red = 1.1f;
  EXPECT_NE(paper.chain_key(up), PaperSettings{}.chain_key(up));

  ScannerSettings scanner;
  scanner.lut.interpolation = LutInterpolation::Trilinear;
  EXPECT_NE(scanner.chain_key(up), ScannerSettings{}.chain_key(up));
  ScannerSettings flare;
  flare.negative_flare = -0.0f;  // -0.0 hashes as +0.0
  EXPECT_EQ(flare.chain_key(up), ScannerSettings{}.chain_key(up));

  SharpenSettings sharpen;
  sharpen.luma_mix = 0.5f;
  EXPECT_NE(sharpen.chain_key(up), SharpenSettings{}.chain_key(up));
}

TEST(PrintSettingsRecords, ApproximationSwitchesTheTables) {
  EnlargerSettings e;
  e.set_approximate(false);
  EXPECT_FALSE(e.lut.enabled);
  // Switching approximation off disables the table but leaves its resolution at Medium.
  EXPECT_EQ(e.lut.resolution, LutResolution::Medium);
  ScannerSettings s;
  s.set_approximate(false);
  EXPECT_FALSE(s.lut.enabled);
}

TEST(PrintSettingsRecords, SharpenMarginFollowsTheLongSide) {
  SharpenSettings s;
  RoiContext roi;
  roi.long_side = 6000;
  // A disabled sharpen asks for no margin, whatever the long side is.
  EXPECT_EQ(s.roi_margin(roi), 0.0f);
  s.enabled = true;
  // The margin grows with the frame: 6.75 / 6000 is 0.001125 of the long side.
  EXPECT_NEAR(s.roi_margin(roi), 6.75f, 1e-4f);
}

TEST(PrintSettingsRecords, LensBlurMarginInPixels) {
  OpticalSettings s;
  s.enable_lens_blur = true;
  RoiContext roi;
  // This gives 6 um per pixel, so the expected margin of 2.5 pixels spans 15 um on the film. A
  // blur this narrow needs no coarser grid, hence the grid of 1.
  roi.um_per_px = 36.0f * 1000.0f / 6000.0f;
  EXPECT_NEAR(s.roi_margin(roi), 2.5f, 1e-5f);
  EXPECT_EQ(s.roi_grid(roi), 1u);
}

}  // namespace
}  // namespace tintaver::film_simulation

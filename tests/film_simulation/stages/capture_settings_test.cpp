/*
 * Checks what the settings records of the capture stages promise the code that runs them. A chain
 * key is built from an incoming key and the record's hashed fields, so a changed setting has to
 * change it, while bit patterns that mean the same value must not. The no-op rules tell when a
 * stage would leave the picture as it is, and the density record also gives the margin and grid
 * that a partial render needs. The last test covers the stage itself, which accepts only its own
 * record type and needs its prepare step before it processes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "film_simulation/blur_engine.hpp"
#include "film_simulation/stages/colorize/colorize_stage.hpp"
#include "film_simulation/stages/density/density_stage.hpp"
#include "film_simulation/stages/exposure/exposure_stage.hpp"
#include "film_simulation/stages/grain/grain_stage.hpp"
#include "film_simulation/stages/hdr/hdr_stage.hpp"
#include "film_simulation/stages/selective/selective_stage.hpp"
#include "film_simulation/stages/spectral/spectral_stage.hpp"

namespace tintaver::film_simulation {
namespace {

// Every edit of a hashed field moves the chain key; each case edits one field.
template <typename S>
void expect_each_edit_moves_key(const std::vector<std::function<void(S&)>>& edits) {
  // The untouched record is the reference, so an edit must set a value other than the field's
  // default; if a default is changed to match the edit, the keys agree and the test fails.
  const S base;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    // A fresh record for each edit keeps one change from hiding behind an earlier one.
    S edited;
    edits[i](edited);
    // Both keys start from the same incoming 7, so only the edited field can set them apart.
    EXPECT_NE(edited.chain_key(7), base.chain_key(7)) << "edit " << i;
    EXPECT_NE(edited.settings_hash(), base.settings_hash()) << "edit " << i;
  }
}

// The lists are kept by hand: a new hashed field is covered only once an edit for it is added
// here.
TEST(CaptureSettings, EveryHashedFieldEntersTheChainKey) {
  expect_each_edit_moves_key<ExposureSettings>(
      {[](auto& s) { s.input_ev = 1; }, [](auto& s) { s.film_offset_ev = 1; },
       [](auto& s) { s.enable_auto = false; }, [](auto& s) { s.auto_method = AutoExposureMethod::Median; }});
  expect_each_edit_moves_key<HdrSettings>(
      {[](auto& s) { s.enabled = true; }, [](auto& s) { s.mix = 0.5f; }, [](auto& s) { s.shadow_lift = 1; },
       [](auto& s) { s.highlight_recovery = 1; }, [](auto& s) { s.width_ev = 1; },
       [](auto& s) { s.levels = 3; }, [](auto& s) { s.saturation = 2; },
       [](auto& s) { s.local_contrast = 0.5f; }});
  expect_each_edit_moves_key<SpectralSettings>(
      {[](auto& s) { s.input_compression = InputCompression::Off; },
       [](auto& s) { s.adaptation_surface = false; }, [](auto& s) { s.scene_light = true; },
       [](auto& s) { s.lut.enabled = false; }, [](auto& s) { s.lut.resolution = LutResolution::Small; },
       [](auto& s) { s.lut.interpolation = LutInterpolation::Trilinear; }});
  expect_each_edit_moves_key<DensitySettings>(
      {[](auto& s) { s.enable_dir = false; }, [](auto& s) { s.dir_amount = 2; },
       [](auto& s) { s.dir_ratio_b = 2; }, [](auto& s) { s.dir_diffusion_tail_weight = 0.1f; },
       [](auto& s) { s.chemistry.gamma_factor = 2; },
       [](auto& s) { s.chemistry.developer_exhaustion = 0.5f; }});
  expect_each_edit_moves_key<GrainSettings>(
      {[](auto& s) { s.enable_grain = true; }, [](auto& s) { s.grain_amount = 2; },
       [](auto& s) { s.grain_blur = 1; }, [](auto& s) { s.grain_acutance_size = 1; },
       [](auto& s) { s.grain_acutance = 1; }, [](auto& s) { s.grain_particle_size = 1; },
       [](auto& s) { s.grain_statistics = GrainStatistics::Exact; },
       [](auto& s) { s.grain_texture = GrainTexture::GrainOnly; }, [](auto& s) { s.grain_luma = 0.5f; },
       [](auto& s) { s.grain_mix = 0.5f; }});
  expect_each_edit_moves_key<SelectiveSettings>({[](auto& s) { s.enabled = true; },
                                                 [](auto& s) { s.bands.emplace_back(); },
                                                 [](auto& s) {
                                                   // The band is appended first so that index 0 exists
                                                   // when its field is set.
                                                   s.bands.emplace_back();
                                                   s.bands[0].hue.v1 = 10;
                                                 }});
  expect_each_edit_moves_key<ColorizeSettings>({[](auto& s) { s.bands.emplace_back(); },
                                                [](auto& s) {
                                                  s.bands.emplace_back();
                                                  s.bands[0].target_hue_deg = 10;
                                                }});
}

// 0.0 and -0.0 compare equal but differ in their bits, as do two NaNs with different payloads.
// Hashing the raw bytes would give separate keys to settings that mean the same.
TEST(CaptureSettings, SignedZeroAndNanPayloadHashAlike) {
  HdrSettings a, b;
  a.mix = 0.0f;
  b.mix = -0.0f;
  EXPECT_EQ(a.chain_key(1), b.chain_key(1));
  a.saturation = std::nanf("1");
  b.saturation = std::nanf("2");
  EXPECT_EQ(a.chain_key(1), b.chain_key(1));
}

TEST(CaptureSettings, SpectralKeyStartsWithItsInputSpace) {
  SpectralSettings s;
  // This stream holds the incoming key and the fields but not the input space, so matching it
  // would mean the space had been left out of the key.
  HashStream without;
  without.u64(9);
  s.hash_fields(without);
  EXPECT_NE(s.chain_key(9), without.finish());
  HashStream with;
  // The order is part of the key: incoming key, then the space's name, then the fields. Changing
  // the name or the order changes every spectral key.
  with.u64(9).text("ProPhoto RGB");
  s.hash_fields(with);
  EXPECT_EQ(s.chain_key(9), with.finish());
}

TEST(CaptureSettings, NoopRules) {
  EXPECT_FALSE(ExposureSettings{}.is_noop());
  EXPECT_FALSE(SpectralSettings{}.is_noop());
  EXPECT_FALSE(DensitySettings{}.is_noop());
  HdrSettings hdr;
  EXPECT_TRUE(hdr.is_noop());
  // Enabling is enough to make HDR live at its default mix; a mix of 0 then cancels it although
  // the flag stays on.
  hdr.enabled = true;
  EXPECT_FALSE(hdr.is_noop());
  hdr.mix = 0;
  EXPECT_TRUE(hdr.is_noop());
  GrainSettings grain;
  EXPECT_TRUE(grain.is_noop());
  grain.enable_grain = true;
  EXPECT_FALSE(grain.is_noop());
  // An amount below 0 counts as no grain, not as inverted grain.
  grain.grain_amount = -1;
  EXPECT_TRUE(grain.is_noop());
  // The amount is put back so that the mix of 0 alone decides the next check.
  grain.grain_amount = 1;
  grain.grain_mix = 0;
  EXPECT_TRUE(grain.is_noop());

  // A selective band with all ramps zero changes nothing; the default colorize band
  // is live at once.
  SelectiveSettings sel;
  sel.enabled = true;
  sel.bands.emplace_back();
  EXPECT_TRUE(sel.is_noop());
  sel.bands[0].lightness.v0 = 0.1f;
  EXPECT_FALSE(sel.is_noop());
  // Opacity 0 silences the band even though its lightness ramp still holds 0.1.
  sel.bands[0].qualifier.opacity = 0;
  EXPECT_TRUE(sel.is_noop());
  ColorizeSettings col;
  col.enabled = true;
  col.bands.emplace_back();
  EXPECT_FALSE(col.is_noop());
  // Both ends of the ramp have to be 0, since a single non-zero end would still give non-zero
  // amounts along the ramp.
  col.bands[0].amount.v0 = col.bands[0].amount.v1 = 0;
  EXPECT_TRUE(col.is_noop());

  col.reset_to_default();
  EXPECT_FALSE(col.enabled);
  EXPECT_TRUE(col.bands.empty());
}

TEST(CaptureSettings, SpectralApproximationSwitch) {
  SpectralSettings s;
  s.lut.resolution = LutResolution::Small;
  // Switching off touches only the enabled flag, so the Small resolution survives. Switching on
  // also sets Large, so a size chosen earlier is not restored.
  s.set_approximate(false);
  EXPECT_FALSE(s.lut.enabled);
  EXPECT_EQ(s.lut.resolution, LutResolution::Small);
  s.set_approximate(true);
  EXPECT_TRUE(s.lut.enabled);
  EXPECT_EQ(s.lut.resolution, LutResolution::Large);
}

TEST(CaptureSettings, DensityMarginAndGridFollowTheDiffusionKernel) {
  RoiContext ctx;
  // At 2 um a pixel the default tail is 100 px long. The margin is three times the widest term,
  // and the grid must be a multiple of every rung factor: 3, 15 and 45 all divide 90.
  ctx.um_per_px = 2.0f;
  DensitySettings s;
  // The widest tail term is 2.7684 x 100 px.
  EXPECT_NEAR(s.roi_margin(ctx), 3 * 276.84f, 1e-2);
  // Widths 10, 53.6, 152.36 and 276.84 px open rungs of factor 3, 15, 45 and 90.
  EXPECT_EQ(s.roi_grid(ctx), 90u);
  // A core width of 0 drops the whole diffusion, tail included, which leaves no margin and a grid
  // of 1, meaning no alignment.
  s.dir_diffusion_um = 0;
  EXPECT_EQ(s.roi_margin(ctx), 0.0f);
  EXPECT_EQ(s.roi_grid(ctx), 1u);
  // Defaults are restored first so that the switch alone accounts for the zero margin.
  s = DensitySettings{};
  s.enable_dir = false;
  EXPECT_EQ(s.roi_margin(ctx), 0.0f);
  EXPECT_EQ(s.roi_grid(ctx), 1u);
  // An unusable scale gives no kernel instead of infinite widths.
  for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
    ctx.um_per_px = bad;
    EXPECT_EQ(DensitySettings{}.roi_margin(ctx), 0.0f) << bad;
    EXPECT_EQ(DensitySettings{}.roi_grid(ctx), 1u) << bad;
  }
}

TEST(CaptureSettings, StageTakesOnlyItsOwnRecord) {
  ExposureStage stage(2);
  ExposureSettings s;
  s.input_ev = 2;
  stage.set_settings(s);
  EXPECT_EQ(stage.settings().input_ev, 2.0f);
  // A death test runs its statement in a child process and matches the text against that child's
  // error output, so the stage here lives on for the next check.
  EXPECT_DEATH(stage.set_settings(HdrSettings{}),
               "stage 'Stage 1: Exposure Adjustment' was handed 'HDR Compression' settings");
  // Its gains come from the prepare step of the run: a run without one is a fault.
  EXPECT_DEATH((void)stage.process(RunContext{}, StageFrame(ImageFrame(1, 1, 3)), 0, Carry{}),
               "a stage ran before its prepare step");
}

}  // namespace
}  // namespace tintaver::film_simulation

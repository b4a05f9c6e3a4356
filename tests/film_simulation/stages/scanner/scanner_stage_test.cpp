// The scanner conversion and stage: the light's white, the base factor of papers, the
// parameters built from the settings, the Stage 10 table and its key, and the scan
// analysis the stage publishes.
#include "film_simulation/stages/scanner/scanner_stage.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "film_simulation/negative_inversion.hpp"
#include "film_simulation/stage_settings.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "support/synthetic_stocks.hpp"

namespace tintaver::film_simulation {
namespace {

using testing::synthetic_stock;

// A stock with no dyes and a flat base of the given density.
std::shared_ptr<const film_data::Profile> clear_stock(float base, bool paper) {
  // The synthetic stock is copied before it is edited, since the profile is handed out as const
  // and must keep its own dyes and base.
  auto p = std::make_shared<film_data::Profile>(*synthetic_stock("clear", paper));
  // With every dye at zero, the densities passed in no longer matter and only the base absorbs
  // light.
  std::fill(p->data.channel_density.values.begin(), p->data.channel_density.values.end(), 0.0f);
  std::fill(p->data.base_density.begin(), p->data.base_density.end(), base);
  return p;
}

// The Result is returned unopened so that a caller can also test for a refused light.
Result<ImageFrame> linear_scan(const ImageFrame& d, const film_data::Profile& stock,
                               const std::string& light) {
  return scan_density_to_rgb(d, stock, light, std::nullopt);
}

// no_print is left at its default, so the paper is the scanned stock. Tests that need the film
// scanned set the flag on their own copy or context.
RunContext print_context() {
  RunContext ctx;
  ctx.profiles.film = synthetic_stock("neg", false);
  ctx.profiles.paper = synthetic_stock("paper", true);
  return ctx;
}

TEST(ScannerConversion, ClearStockScansWhite) {
  // Zero density over a clear base passes the light unchanged, so each light must come out as RGB
  // 1, 1, 1 whatever its own colour.
  ImageFrame zero(1, 2, 3);
  for (const char* light : {"D50", "D65", "BB3200"}) {
    auto rgb = linear_scan(zero, *clear_stock(0.0f, true), light);
    ASSERT_TRUE(rgb) << rgb.message();
    for (float v : rgb->samples()) EXPECT_NEAR(v, 1.0f, 2e-3f) << light;
  }
  // A light name the conversion does not know comes back as a failed Result, not as a scan under
  // some default light.
  auto refused = linear_scan(zero, *clear_stock(0.0f, true), "D3000");
  EXPECT_FALSE(refused);
}

TEST(ScannerConversion, PapersScanFourTenthsOfTheirBase) {
  ImageFrame zero(1, 1, 3);
  // The two stocks differ only in the paper flag, so any difference in Y comes from how the base
  // is weighted.
  const auto paper = clear_stock(0.5f, true), film = clear_stock(0.5f, false);
  auto y_paper = scan_spectral_to_xyz(zero, scan_dyes(*paper), "D65");
  auto y_film = scan_spectral_to_xyz(zero, scan_dyes(*film), "D65");
  // The paper's base of 0.5 counts as 0.4 x 0.5 = 0.2, giving Y = 10^-0.2, about 0.631. The film
  // keeps its full 0.5 and gives about 0.316.
  EXPECT_NEAR(y_paper->at(0, 0, 1), std::pow(10.0f, -0.2f), 1e-4f);
  EXPECT_NEAR(y_film->at(0, 0, 1), std::pow(10.0f, -0.5f), 1e-4f);
  auto white = illuminant_white_xyz("D65");
  ASSERT_TRUE(white);
  // Y is exactly 1 for the light's white, which is why the Y values above can be read directly as
  // transmittances.
  EXPECT_EQ((*white)[1], 1.0f);
  EXPECT_NEAR((*white)[0], 0.9505f, 2e-3f);
}

TEST(ScannerStage, ParametersFromTheSettings) {
  RunContext ctx = print_context();
  ScannerSettings s;
  auto setup = build_scan_params(ctx, s);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->stock, ctx.profiles.paper);
  // A pivot offset of zero builds no tone curve at all, so an untouched setting adds no step to
  // the scan.
  EXPECT_FALSE(setup->params.tone_curve);
  EXPECT_EQ(setup->params.illuminant, "D50");
  // The level is the pivot times 2^offset, held between 0.002 and 0.9. One stop up gives 0.1788675
  // x 2 = 0.357735; ten stops down would be about 0.00017 and ten up about 183, so both end at a
  // bound.
  const struct { float offset, level; } cases[] = {{1.0f, 0.3577350f}, {-10.0f, 0.002f}, {10.0f, 0.9f}};
  for (const auto& c : cases) {
    s.tone_pivot_offset_ev = c.offset;
    const auto p = build_scan_params(ctx, s);
    ASSERT_TRUE(p->params.tone_curve);
    EXPECT_NEAR(p->params.tone_curve->pivot, 0.1788675f, 1e-6f);
    EXPECT_NEAR(p->params.tone_curve->level, c.level, 1e-6f);
  }
  s.slide_exposure_ev = 1.0f;
  EXPECT_EQ(build_scan_params(ctx, s)->params.push_ev, 0.0f);  // a print is not pushed
  ctx.profiles.no_print = true;
  // The push needs both flags in this test: the film scanned itself, and that film being a
  // positive.
  ctx.profiles.film_is_positive = true;
  const auto slide = build_scan_params(ctx, s);
  EXPECT_EQ(slide->stock, ctx.profiles.film);
  EXPECT_EQ(slide->params.push_ev, 1.0f);
  // The film profile is shared and const, so it is copied before its viewing light is renamed.
  auto odd = std::make_shared<film_data::Profile>(*ctx.profiles.film);
  odd->info.viewing_illuminant = "moonlight";
  ctx.profiles.film = odd;
  // Building parameters falls back to D50 for an unknown viewing light, whereas the conversion
  // itself refuses an unknown name.
  EXPECT_EQ(build_scan_params(ctx, s)->params.illuminant, "D50");
}

// What a run scans through, from the settings it was handed: the inversion of a
// scanned negative, the channel gains of a slide under a foreign light, the remap of a
// print's corrected points; nothing for a run handed no settings.
TEST(ScannerStage, CalibrationFollowsTheRouteTheFilmAndTheSceneLight) {
  // Each row holds the inputs first (route, positive film, foreign scene light, black correction),
  // then which of the three calibrations must be present. The raw scan shows that a foreign light
  // gives a negative no gains, and the scanned negative that black correction adds no remap there.
  struct Case {
    const char* what;
    NegativeOutput route;
    bool positive, scene, correct;
    bool inversion, gains, remap;
  };
  const Case cases[] = {
      {"a plain print", NegativeOutput::Print, false, false, false, false, false, false},
      {"a print with its black corrected", NegativeOutput::Print, false, false, true, false, false, true},
      {"a scanned negative", NegativeOutput::ScanInverted, false, false, true, true, false, false},
      {"a raw scan", NegativeOutput::ScanRaw, false, true, false, false, false, false},
      {"a slide under a foreign light", NegativeOutput::ScanRaw, true, true, false, false, true, false},
      {"a slide under its own light", NegativeOutput::ScanRaw, true, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    RunContext ctx = print_context();
    ctx.profiles.film = synthetic_stock(c.positive ? "slide" : "neg", false, c.positive);
    ctx.profiles.film_is_positive = c.positive;
    // A positive film counts as unprinted on any route; a negative only when its route is one of
    // the scans.
    ctx.profiles.no_print = c.positive || c.route != NegativeOutput::Print;
    if (c.scene) ctx.scene_illuminant = "BB3200";
    auto list = std::make_shared<SettingsList>(new_pipeline_settings());
    // as_mut yields null for records of another type, so only the enlarger's record in the list
    // receives the route.
    for (auto& record : *list)
      if (auto* e = record->as_mut<EnlargerSettings>()) e->route = c.route;
    ctx.settings = list;
    ScannerSettings s;
    s.correct_black = c.correct;
    auto calibration = scan_calibration(ctx, s);
    ASSERT_TRUE(calibration) << c.what << ": " << calibration.message();
    EXPECT_EQ(calibration->inversion != nullptr, c.inversion) << c.what;
    EXPECT_EQ(calibration->channel_gains.has_value(), c.gains) << c.what;
    EXPECT_EQ(calibration->luminance_remap.has_value(), c.remap) << c.what;
    // Without settings the call still succeeds, but with all three members empty, even in rows
    // that expected one above.
    ctx.settings = nullptr;
    calibration = scan_calibration(ctx, s);
    ASSERT_TRUE(calibration);
    EXPECT_FALSE(calibration->inversion || calibration->channel_gains || calibration->luminance_remap)
        << c.what;
  }
}

TEST(ScannerStage, TableKeyFollowsTheScannedStock) {
  RunContext ctx = print_context();
  ScannerSettings s;
  const auto key = stage10_table_key(s, *build_scan_params(ctx, s));
  ScannerSettings trilinear = s;
  trilinear.lut.interpolation = LutInterpolation::Trilinear;
  // Interpolation only changes how the table is read, so switching it must reuse the table already
  // baked.
  EXPECT_EQ(stage10_table_key(trilinear, *build_scan_params(ctx, s)), key);
  RunContext other_paper = ctx;
  other_paper.profiles.paper = synthetic_stock("paper2", true);
  EXPECT_NE(stage10_table_key(s, *build_scan_params(other_paper, s)), key);
  RunContext scanned = ctx;
  scanned.profiles.no_print = true;  // another route scans the film instead of the print
  EXPECT_NE(stage10_table_key(s, *build_scan_params(scanned, s)), key);
  scanned.profiles.film_is_positive = true;
  ScannerSettings pushed = s;
  // The push of a scanned slide is part of what the table holds, so two exposures need two tables.
  pushed.slide_exposure_ev = 1.0f;
  EXPECT_NE(stage10_table_key(pushed, *build_scan_params(scanned, pushed)),
            stage10_table_key(s, *build_scan_params(scanned, s)));

  RunContext inverted = ctx;
  inverted.profiles.no_print = true;
  // Passing an inversion makes the table a linear one, with contrast applied to what is read from
  // it; a contrast change therefore keeps the key.
  const ScanCalibration inversion{std::make_shared<NegativeInversion>(), std::nullopt, std::nullopt};
  ScannerSettings contrast = s;
  contrast.negative_contrast = 2.0f;  // applied after the linear table
  EXPECT_EQ(stage10_table_key(contrast, *build_scan_params(inverted, contrast, inversion)),
            stage10_table_key(s, *build_scan_params(inverted, s, inversion)));
}

TEST(ScannerStage, TableAndConversionAgreeAndPublish) {
  RunContext ctx = print_context();
  ctx.slots.scan_analysis = std::make_shared<ScanAnalysisRequest>();
  ImageFrame d(3, 3, 3);
  // The densities cycle through seven steps from 0.1 to 1.9, so neighbouring samples differ and
  // the lookup is tried across a wide range.
  for (std::size_t i = 0; i < d.size(); ++i) d.samples()[i] = 0.1f + 0.3f * static_cast<float>(i % 7);
  ScannerSettings table_on, table_off;
  table_off.lut.enabled = false;
  ScannerStage a(2), b(2);
  a.set_settings(table_on);
  b.set_settings(table_off);
  EXPECT_TRUE(a.prepare(ctx));
  EXPECT_TRUE(b.prepare(ctx));
  ::testing::internal::CaptureStderr();
  auto ta = a.process(ctx, StageFrame(d), 1, {});
  // The second run must find the first one's table: the text captured over both runs has to be
  // exactly one baking message. Preparing the stage happens before the capture, so baking there
  // would leave the text empty.
  auto again = a.process(ctx, StageFrame(d), 1, {});
  const std::string printed = ::testing::internal::GetCapturedStderr();
  auto tb = b.process(ctx, StageFrame(d), 1, {});
  ASSERT_TRUE(ta && tb && again);
  EXPECT_EQ(printed, "[Scan analysis] Baking 36^3 linear-scan LUT for paper name...\n");
  for (std::size_t i = 0; i < d.size(); ++i) {
    const float v = (*ta)->host().samples()[i];
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
    // The table interpolates between its nodes, so it only has to come within 0.01 of the direct
    // conversion.
    EXPECT_NEAR(v, (*tb)->host().samples()[i], 0.01f) << i;
  }
  const auto published = ctx.slots.scan_analysis->latest();
  ASSERT_TRUE(published.input && published.output_luminance && published.output_rgb);
  std::uint32_t total = 0;
  for (auto n : *published.output_luminance) total += n;
  // Three runs have published to this slot, yet the total is the 9 pixels of one frame and not 27:
  // a run replaces the counts and does not add to them.
  EXPECT_EQ(total, 9u);
}

}  // namespace
}  // namespace tintaver::film_simulation

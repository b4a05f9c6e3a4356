// The enlarger projection and stage: dichroic filtration, the clamped filtration sums,
// mid-grey normalisation, preflash, the baked table and its key, the film-offset
// correction and the print diffusion.
#include "film_simulation/stages/enlarger/enlarger_stage.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "film_data/neutral_filters.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/lut.hpp"
#include "film_simulation/spectral_kernels.hpp"
#include "film_simulation/stage_settings.hpp"
#include "film_simulation/upsample.hpp"
#include "support/synthetic_stocks.hpp"

namespace tintaver::film_simulation {
namespace {

using testing::synthetic_stock;

RunContext print_context() {
  RunContext ctx;
  ctx.profiles.film = synthetic_stock("neg", false);
  ctx.profiles.paper = synthetic_stock("paper", true);
  // Stocks the neutral table knows: the print takes their filtration.
  ctx.profiles.film_stock = "kodak_gold_200";
  ctx.profiles.paper_stock = "kodak_supra_endura";
  ctx.um_per_px = 6.0f;
  return ctx;
}

EnlargerSetup setup_of(const EnlargerSettings& s, const RunContext& ctx) {
  return enlarger_setup(s, ctx, neutral_filtration(s, ctx));
}

// The dye densities a mid-grey scene patch develops to on the film.
ImageFrame midgray_densities(const film_data::Profile& film) {
  ImageFrame patch(1, 1, 3, {0.184f, 0.184f, 0.184f});
  auto exposure =
      spectral::spectral_upsample(patch, spectral::upsample_inputs_for(film, "ITU-R BT.2020", false, false));
  EXPECT_TRUE(exposure);
  for (float& v : exposure->samples()) v = v > 0 ? std::log10(v) : -10.0f;
  return apply_density_curves(*exposure, film.data.density_curves, film.data.log_exposure);
}

Result<ImageFrame> project(const ImageFrame& d, const EnlargerSetup& setup, float print_exposure = 1.0f) {
  return compute_print_exposure(d, setup, print_exposure);
}

TEST(EnlargerProjection, FiltrationAndTransmittance) {
  spectral::Spd lamp{};
  for (std::size_t k = 0; k < 81; ++k) lamp[k] = 1.0f + static_cast<float>(k);
  const DichroicFilterSet curves = analytic_dichroic_filters();
  EXPECT_EQ(apply_dichroic_filters(lamp, {0, 0, 0}, curves), lamp);
  const auto full = apply_dichroic_filters(lamp, {10000, 0, 0}, curves);
  EXPECT_NEAR(full[0], lamp[0] * curves[0][0], 1e-4f);

  EXPECT_EQ(transmittance_from_density(0.0f), 1.0f);
  EXPECT_EQ(transmittance_from_density(-1.0f), 1.0f);
  EXPECT_EQ(transmittance_from_density(4.0f), std::pow(10.0f, -4.0f));
  EXPECT_EQ(transmittance_from_density(5.5f), std::pow(10.0f, -5.5f));
  EXPECT_EQ(transmittance_from_density(1.0f / 1024.0f), transmittance_table()[1]);

  EnlargerSettings s;
  const auto f = effective_filtration(s, {-5.0f, 250.0f, 0.0f});
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_EQ(f[1], 200.0f);
}

TEST(EnlargerProjection, MidgrayLandsAtUnitExposure) {
  const RunContext ctx = print_context();
  EnlargerSettings s;
  s.print_exposure_factor.compensate = false;
  EnlargerSetup setup = setup_of(s, ctx);
  const ImageFrame grey = midgray_densities(*ctx.profiles.film);
  auto out = project(grey, setup);
  ASSERT_TRUE(out) << out.message();
  const float mean_log = (out->at(0, 0, 0) + out->at(0, 0, 1) + out->at(0, 0, 2)) / 3.0f;
  EXPECT_NEAR(mean_log, 0.0f, 1e-4f);
  auto doubled = project(grey, setup, 2.0f);
  EXPECT_NEAR(doubled->at(0, 0, 1) - out->at(0, 0, 1), std::log10(2.0f), 1e-5f);

  setup.normalize = false;
  setup.film_offset_ev = 3.0f;  // without either switch the offset has no effect
  EXPECT_EQ(*midgray_factor(setup), 1.0f);
  setup.film.reset();  // and no mid-grey computation runs at all
  EXPECT_EQ(*midgray_factor(setup), 1.0f);

  EnlargerSetup bad = setup_of(s, ctx);
  bad.enlarger_illuminant = "NOPE";
  auto refused = project(grey, bad);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.message().find("Unknown illuminant"), std::string::npos) << refused.message();
}

TEST(EnlargerProjection, PreflashAddsTheSameLightEverywhere) {
  const RunContext ctx = print_context();
  EnlargerSettings s;
  const EnlargerSetup plain = setup_of(s, ctx);
  s.preflash_exposure = 0.05f;
  const EnlargerSetup flashed = setup_of(s, ctx);
  ASSERT_TRUE(flashed.preflash);
  const auto p = preflash_response(flashed, *flashed.preflash);
  ASSERT_TRUE(p);
  ImageFrame d(1, 2, 3, {0.2f, 0.2f, 0.2f, 2.0f, 2.0f, 2.0f});
  const ImageFrame a = *project(d, plain, 1.5f), b = *project(d, flashed, 1.5f);
  for (std::size_t px = 0; px < 2; ++px)
    for (std::size_t c = 0; c < 3; ++c) {
      const float added = std::pow(10.0f, b.at(0, px, c)) - std::pow(10.0f, a.at(0, px, c));
      EXPECT_NEAR(added, (*p)[c] * 1.5f, 1e-3f * std::pow(10.0f, b.at(0, px, c)));
    }
}

// What the device's bake integrates is what the projection integrates: the lamp
// through the filters, the paper's sensitivity, the mid-grey factor, the preflash and
// the print exposure give the projection's log exposures float for float, and a bad
// lamp is refused with the projection's text.
TEST(EnlargerProjection, BakeInputsAreWhatTheProjectionIntegrates) {
  const RunContext ctx = print_context();
  const film_data::Profile& film = *ctx.profiles.film;
  ImageFrame d(1, 4, 3, {0.0f, 0.0f, 0.0f, 0.4f, 0.9f, 1.3f, 2.0f, 1.5f, 1.0f, 3.5f, 3.9f, 4.2f});
  struct Case {
    const char* name;
    float preflash, print_exposure;
  } cases[] = {
      {"plain", 0.0f, 1.0f}, {"a preflash", 0.05f, 1.0f}, {"a longer print with a preflash", 0.05f, 1.7f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnlargerSettings s;
    s.dichroic_m = 12.0f;
    s.preflash_exposure = c.preflash;
    s.preflash_dichroic_y = 10.0f;
    const EnlargerSetup setup = setup_of(s, ctx);
    auto in = enlarger_bake_inputs(setup, c.print_exposure);
    ASSERT_TRUE(in) << in.message();
    EXPECT_EQ(in->print_exposure, c.print_exposure);
    EXPECT_EQ(in->midgray_factor, *midgray_factor(setup));
    const std::array<float, 3> flash =
        setup.preflash ? *preflash_response(setup, *setup.preflash) : std::array<float, 3>{};
    EXPECT_EQ(in->preflash, flash);
    film_data::Array2 paper{81, 3, std::vector<float>(81 * 3)};
    for (std::size_t k = 0; k < 81; ++k)
      for (std::size_t j = 0; j < 3; ++j) paper(k, j) = in->paper[k][j];
    const ImageFrame raw = transmitted_response(
        d, {film.data.channel_density, film.data.base_density, base_density_factor(film)}, in->light, paper,
        in->midgray_factor);
    auto projected = project(d, setup, c.print_exposure);
    ASSERT_TRUE(projected) << projected.message();
    for (std::size_t i = 0; i < d.size(); ++i)
      EXPECT_EQ(std::log10((raw.samples()[i] + in->preflash[i % 3]) * in->print_exposure),
                projected->samples()[i])
          << i;
  }
  EnlargerSetup bad = setup_of(EnlargerSettings{}, ctx);
  bad.enlarger_illuminant = "NOPE";
  auto refused = enlarger_bake_inputs(bad, 1.0f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), project(d, bad).message());
}

TEST(PrintExposureCorrection, IsOneWhenTheTargetIsMidGrey) {
  film_data::Profile paper;
  paper.data.log_exposure = {-3, -2, -1, 0, 1};
  paper.data.density_curves = {5, 3, {0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1.5f, 1.5f, 1.5f, 2, 2, 2}};
  paper.data.base_density = {0, 0, 0};
  EXPECT_NEAR(print_exposure_correction(paper, 1.0f, 0.0f), 1.0f, 1e-6f);
  // A gain of 2 moves the target density up by log10 2; on a slope of 0.5 density per
  // decade that takes 2 log10 2 decades more exposure.
  const float f = print_exposure_correction(paper, 2.0f, 0.0f);
  EXPECT_NEAR(std::log10(f), std::log10(2.0f) / 0.5f, 1e-4f);
}

// The settings of a whole pipeline, as a render hands them to the run, with the
// scanner's edited.
SettingsSnapshot handed_settings(const std::function<void(ScannerSettings&)>& edit) {
  auto list = std::make_shared<SettingsList>(new_pipeline_settings());
  for (auto& record : *list)
    if (auto* scanner = record->as_mut<ScannerSettings>()) edit(*scanner);
  return list;
}

TEST(EnlargerStage, NeutralFiltrationFromTheTableOrTheSceneBalance) {
  const EnlargerSettings s;
  const Filtration table =
      film_data::neutral_filters_for("kodak_supra_endura", s.enlarger_illuminant, "kodak_gold_200");
  const Filtration balanced{11.0f, 22.0f, 3.0f};
  std::vector<std::string> asked;
  const auto balance = [&](const std::string& lamp, const std::string& scene) {
    asked.push_back(lamp + "/" + scene);
    return balanced;
  };
  const struct {
    bool stocks, scene, no_print;
    Filtration expected;
  } cases[] = {
      {true, false, false, table},                // a print without a scene light: the table's
      {true, true, false, balanced},              // a print under a scene light: the balance
      {true, true, true, table},                  // the film scanned itself: the table's
      {false, false, false, {0.0f, 0.0f, 0.0f}},  // a run that names no stocks: none
  };
  for (const auto& c : cases) {
    RunContext ctx = print_context();
    if (!c.stocks) ctx.profiles.film_stock = ctx.profiles.paper_stock = "";
    if (c.scene) ctx.scene_illuminant = "BB3200";
    ctx.profiles.no_print = c.no_print;
    ctx.scene_light_balance = balance;
    EXPECT_EQ(neutral_filtration(s, ctx), c.expected) << c.stocks << c.scene << c.no_print;
  }
  EXPECT_EQ(asked, std::vector<std::string>{"TH-KG3-L/BB3200"});
}

// The scanner's black and white targets move the print exposure the enlarger prints
// with, and with it the key of the enlarger's output; the settings it was handed stay.
TEST(EnlargerStage, ThePrintsPointsMoveItsExposureAndKey) {
  ImageFrame d(1, 2, 3, {0.3f, 0.4f, 0.5f, 1.5f, 1.4f, 1.3f});
  EnlargerSettings s;
  s.lut.enabled = false;
  const auto printed = [&](const std::function<void(ScannerSettings&)>& edit) {
    RunContext ctx = print_context();
    ctx.settings = handed_settings(edit);
    EnlargerStage stage(1);
    stage.set_settings(s);
    EXPECT_TRUE(stage.prepare(ctx));
    auto out = stage.process(ctx, StageFrame(d), 1, {});
    EXPECT_TRUE(out) << out.message();
    EXPECT_EQ(stage.settings().print_exposure, s.print_exposure);
    return std::pair{stage.chain_key(1), out ? (*out)->host() : ImageFrame()};
  };
  const auto plain = printed([](ScannerSettings&) {});
  const auto black = printed([](ScannerSettings& t) {
    t.correct_black = true;
    t.reference_black = 0.1f;
  });
  const auto white = printed([](ScannerSettings& t) {
    t.correct_white = true;
    t.reference_white = 0.8f;
  });
  EXPECT_EQ(plain.first, s.chain_key(1));
  EXPECT_NE(black.first, plain.first);
  EXPECT_NE(white.first, plain.first);
  EXPECT_NE(black.first, white.first);

  // The exposure is the print exposure times the factor of the print's points.
  RunContext ctx = print_context();
  ScannerSettings targets;
  targets.correct_black = true;
  targets.reference_black = 0.1f;
  const auto points = print_points(setup_of(s, ctx), ctx.profiles, targets);
  ASSERT_TRUE(points) << points.message();
  EXPECT_NE(points->exposure_factor, 1.0f);
  auto expected = project(d, setup_of(s, ctx), s.print_exposure * points->exposure_factor);
  ASSERT_TRUE(expected);
  EXPECT_EQ(black.second, *expected);
  EXPECT_NE(plain.second, *expected);
}

TEST(EnlargerStage, TableKeyCoversTheContentOnly) {
  const RunContext ctx = print_context();
  EnlargerSettings s;
  const auto f = effective_filtration(s, neutral_filtration(s, ctx));
  const std::uint64_t key = enlarger_table_key(ctx, s, f);
  EnlargerSettings trilinear = s;
  trilinear.lut.interpolation = LutInterpolation::Trilinear;
  trilinear.lut.enabled = false;
  EXPECT_EQ(enlarger_table_key(ctx, trilinear, f), key);
  EXPECT_NE(trilinear.chain_key(1), s.chain_key(1));
  EnlargerSettings flash = s;
  flash.preflash_dichroic_y = 5.0f;
  EXPECT_NE(enlarger_table_key(ctx, flash, f), key);
  RunContext other_paper = ctx;
  other_paper.profiles.paper = synthetic_stock("paper2", true);
  EXPECT_NE(enlarger_table_key(other_paper, s, f), key);
}

TEST(EnlargerStage, TablePathFollowsTheProjection) {
  RunContext ctx = print_context();
  ImageFrame d(2, 3, 3,
               {0.3f, 0.4f, 0.5f, 1.0f, 1.0f, 1.0f, 2.0f, 1.5f, 1.0f, 0.8f, 0.7f, 0.6f, 0.1f, 0.1f, 0.1f,
                2.5f, 2.5f, 2.5f});
  EnlargerSettings s;
  s.lut.resolution = LutResolution::Medium;
  EnlargerStage stage(2);
  stage.set_settings(s);
  // The bake starts, and is told, when the run is prepared.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(stage.prepare(ctx));
  auto table = stage.process(ctx, StageFrame(d), 1, {});
  const std::string first = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(table) << table.message();
  EXPECT_EQ(first, "[Stage 8 LUT] Generating 36³ LUT for neg name/paper name (one-time)...\n");

  s.lut.interpolation = LutInterpolation::Trilinear;  // no rebake
  stage.set_settings(s);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(stage.prepare(ctx));
  auto trilinear = stage.process(ctx, StageFrame(d), 1, {});
  ASSERT_TRUE(trilinear);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  const auto direct = project(d, setup_of(s, ctx));
  for (std::size_t i = 0; i < d.size(); ++i)
    EXPECT_NEAR((*table)->host().samples()[i], direct->samples()[i], 0.02f) << i;

  // A film offset beyond 0.001 EV shifts the table's result by log10(g1 / g0).
  ctx.film_offset_ev = 1.0f;
  EXPECT_TRUE(stage.prepare(ctx));
  auto shifted = stage.process(ctx, StageFrame(d), 2, {});
  ASSERT_TRUE(shifted);
  EnlargerSetup at_offset = setup_of(s, ctx), at_zero = at_offset;
  at_zero.film_offset_ev = 0.0f;
  const float expected = std::log10(*midgray_factor(at_offset) / *midgray_factor(at_zero));
  EXPECT_NE(expected, 0.0f);
  for (std::size_t i = 0; i < d.size(); ++i)
    EXPECT_NEAR((*shifted)->host().samples()[i] - (*trilinear)->host().samples()[i], expected, 1e-5f);
}

// The table is baked at the print exposure the run prints with: a new exposure bakes
// a new table, announced once, whose reads are the host bake's at that exposure; a
// repeated one reads the table it baked; at print exposure 0 every exposure is -10.
TEST(EnlargerStage, APrintExposureChangeRebakesTheTableAtThatExposure) {
  const RunContext ctx = print_context();
  ImageFrame d(2, 3, 3,
               {0.3f, 0.4f, 0.5f, 1.0f, 1.0f, 1.0f, 2.0f, 1.5f, 1.0f, 0.8f, 0.7f, 0.6f, 0.1f, 0.1f, 0.1f,
                2.5f, 2.5f, 2.5f});
  EnlargerStage stage(4);
  stage.settings().lut.resolution = LutResolution::Small;
  struct Step {
    float exposure;
    bool bakes;
  } steps[] = {{1.0f, true}, {1.7f, true}, {1.0f, false}, {0.0f, true}};
  std::uint64_t run = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.exposure);
    stage.settings().print_exposure = step.exposure;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(stage.prepare(ctx));
    auto out = stage.process(ctx, StageFrame(d), ++run, {});
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(said,
              step.bakes ? "[Stage 8 LUT] Generating 16³ LUT for neg name/paper name (one-time)...\n" : "");
    const EnlargerSetup setup = setup_of(stage.settings(), ctx);
    auto table = bake_stage5_lut(16, kLargestDensity,
                                 [&](const ImageFrame& grid) { return project(grid, setup, step.exposure); });
    ASSERT_TRUE(table) << table.message();
    EXPECT_EQ((*out)->host(), Lut3D::apply_to_image(d, *table, true));
    if (step.exposure == 0.0f) {
      for (float v : (*out)->host().samples()) EXPECT_EQ(v, -10.0f);
    }
  }
}

TEST(EnlargerStage, RoutesAndPrintDiffusion) {
  EnlargerSettings scan;
  scan.route = NegativeOutput::ScanRaw;
  scan.diffusion.enabled = true;
  RoiContext roi;
  roi.um_per_px = 6.0f;
  EXPECT_TRUE(scan.is_noop());
  EXPECT_EQ(scan.roi_margin(roi), 0.0f);
  EXPECT_EQ(scan.roi_grid(roi), 1u);
  EnlargerSettings print = scan;
  print.route = NegativeOutput::Print;
  EXPECT_GT(print.roi_margin(roi), 0.0f);
  EXPECT_GT(print.roi_grid(roi), 1u);

  RunContext positive = print_context();
  positive.profiles.no_print = true;
  ImageFrame d(2, 2, 3, {0.5f, 0.5f, 0.5f, 1, 1, 1, 2, 2, 2, 3, 3, 3});
  EnlargerStage stage(1);
  EXPECT_TRUE(stage.prepare(positive));
  EXPECT_EQ((*stage.process(positive, StageFrame(d), 1, {}))->host(), d);

  // A uniform negative prints a uniform exposure with or without the diffusion.
  RunContext ctx = print_context();
  ImageFrame flat(24, 24, 3);
  for (float& v : flat.samples()) v = 0.8f;
  EnlargerSettings plain, diffused;
  plain.lut.enabled = diffused.lut.enabled = false;
  diffused.diffusion.enabled = true;
  EnlargerStage a(1), b(1);
  a.set_settings(plain);
  b.set_settings(diffused);
  EXPECT_TRUE(a.prepare(ctx));
  EXPECT_TRUE(b.prepare(ctx));
  const ImageFrame pa = (*a.process(ctx, StageFrame(flat), 1, {}))->host();
  const ImageFrame pb = (*b.process(ctx, StageFrame(flat), 1, {}))->host();
  for (std::size_t i = 0; i < pa.size(); ++i) ASSERT_NEAR(pa.samples()[i], pb.samples()[i], 1e-4f);
}

}  // namespace
}  // namespace tintaver::film_simulation

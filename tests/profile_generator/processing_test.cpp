// The fitting steps on small records whose answer is known.
#include "profile_generator/processing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "film_simulation/density.hpp"
#include "profile_generator/csv_loader.hpp"

namespace tintaver::profile_generator {
namespace {

// Builds density curves from a three-layer model with known parameters, runs single fitting steps
// on them and compares the result with what the construction implies. The steps change the record
// in place, so tests that need the old values copy it first. Rows of NaN stand for unmeasured
// samples: the fit must fill them, while the unmixing must keep them. The later tests use dyes,
// responsivities and lights simple enough to work out the outcome by hand.
ModelParts known_model() {
  ModelParts m;
  for (std::size_t c = 0; c < 3; ++c) {
    m.centers[c] = {-1.0f, 0.0f, 1.2f};
    m.amplitudes[c] = {0.5f, 0.8f, 0.6f};
    m.sigmas[c] = {0.4f, 0.5f, 0.3f};
  }
  return m;
}

// Curves of the known model, measured every other sample from `first` to `last`.
StockProfileData record_with_curves(bool positive, std::size_t first = 60, std::size_t last = 180,
                                    std::size_t step = 2) {
  StockProfileData d;
  d.wavelengths = wavelength_grid();
  d.log_exposure = log_exposure_grid();
  d.log_sensitivity = Matrix(81, 3, 0.0);
  d.dye_density = Matrix(81, 5, 0.0);
  // Starting from NaN leaves each sample not written below marked as unmeasured.
  d.density_curves = Matrix(256, 3, kNaN);
  const film_data::DensityCurvesModel m = density_model(known_model());
  // The defaults fill rows 60, 62 and so on to 180, which is 61 of 256, with gaps between them and
  // at both ends.
  for (std::size_t i = first; i <= last; i += step)
    for (std::size_t c = 0; c < 3; ++c)
      d.density_curves(i, c) =
          film_simulation::eval_density_model(m, c, positive, static_cast<float>(d.log_exposure[i]));
  return d;
}

TEST(DensityModelFit, FitsMeasuredSamplesAndFillsTheGapsWithinBounds) {
  // The second value is the upper amplitude bound for the type. The known amplitudes, 0.5 to 0.8,
  // lie inside both ranges, so the bounds do not hinder a good fit.
  const std::pair<const char*, double> kinds[] = {{"negative", 1.35}, {"positive", 5.0}, {"paper", 5.0}};
  for (const auto& [type, amp_hi] : kinds) {
    StockProfileData d = record_with_curves(std::string(type) == "positive");
    const StockProfileData measured = d;
    std::ostringstream out;
    ASSERT_TRUE(fit_density_curves(d, type, out).ok());
    for (std::size_t i = 0; i < 256; ++i)
      for (std::size_t c = 0; c < 3; ++c) {
        ASSERT_FALSE(std::isnan(d.density_curves(i, c)));
        if (!std::isnan(measured.density_curves(i, c))) {
          // The curve is compared, not the parameters: these are held to their ranges below, since
          // different layers can add up to nearly the same curve.
          EXPECT_NEAR(d.density_curves(i, c), measured.density_curves(i, c), 2e-3) << type << " " << i;
        }
        double sum = 0;
        // The layers lie flat in the order sample, layer, channel: sample 2, layer 1, channel 0 is
        // element (2 * 3 + 1) * 3 + 0 = 21.
        for (std::size_t k = 0; k < 3; ++k) sum += (*d.density_curves_layers)[(i * 3 + k) * 3 + c];
        EXPECT_NEAR(sum, d.density_curves(i, c), 1e-5);
      }
    const auto& m = *d.density_curves_model;
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_GE(m.amplitudes[c][k], 0.2f);
        EXPECT_LE(m.amplitudes[c][k], amp_hi);
        // Rows 60 and 180 are the first and last measured ones, so no centre may drift into the
        // unmeasured ends.
        EXPECT_GE(m.centers[c][k], d.log_exposure[60] - 1e-6);
        EXPECT_LE(m.centers[c][k], d.log_exposure[180] + 1e-6);
      }
    const bool falling = std::string(type) == "positive";
    EXPECT_EQ(d.density_curves(255, 1) < d.density_curves(0, 1), falling) << type;
  }
}

TEST(DensityModelFit, RefusesUnknownTypesAndEmptyChannels) {
  StockProfileData d = record_with_curves(false);
  std::ostringstream out;
  EXPECT_EQ(fit_density_curves(d, "slide", out).message(), "unknown stock type 'slide'");
  for (std::size_t i = 0; i < 256; ++i) d.density_curves(i, 2) = kNaN;
  EXPECT_EQ(fit_density_curves(d, "negative", out).message(),
            "channel 2 has no measured density points to fit");
  // A failed fit must not leave a model behind that covers just some of the channels.
  EXPECT_FALSE(d.density_curves_model.has_value());
}

TEST(MinimaAndAlignment, ZeroMinimaSynthesisedBaseAndStableOrigin) {
  StockProfileData d = record_with_curves(false, 0, 255, 1);
  for (std::size_t i = 0; i < 256; ++i) {
    if (std::isnan(d.density_curves(i, 0))) continue;
    // Three different offsets show which channel's minimum ends up in which part of the base.
    d.density_curves(i, 0) += 0.3;
    d.density_curves(i, 1) += 0.2;
    d.density_curves(i, 2) += 0.1;
  }
  std::ostringstream out;
  density_curve_min_values(d, "paper", out);
  for (std::size_t c = 0; c < 3; ++c) {
    double lo = INFINITY;
    for (std::size_t i = 0; i < 256; ++i)
      if (!std::isnan(d.density_curves(i, c))) lo = std::min(lo, d.density_curves(i, c));
    // Exact equality holds because a minimum subtracted from itself is exactly zero.
    EXPECT_EQ(lo, 0.0);
  }
  // The tolerance leaves room for the small density the model already has at its lowest point.
  EXPECT_NEAR(d.dye_density(0, 3), 0.1, 0.01);   // blue minimum below 445 nm
  EXPECT_NEAR(d.dye_density(80, 3), 0.3, 0.01);  // red minimum above 610 nm
  align_log_exposure(d, "paper", out);
  const auto first = d.log_exposure;
  // A second pass must find the origin already in place and move nothing.
  align_log_exposure(d, "paper", out);
  for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR(d.log_exposure[i], first[i], 1e-12);
}

TEST(CrosstalkUnmixing, IdentityKeepsCurvesNaNRowsAndClipsNegatives) {
  StockProfileData d = record_with_curves(false, 0, 255, 1);
  // Narrow dyes seen by narrow channels: each channel sees only its own dye.
  Matrix r(81, 3, 0.0);
  // Rows 60, 30 and 10 are 680, 530 and 430 nm. With one row per channel and the dyes at the same
  // rows, the mixing matrix is the identity.
  r(60, 0) = 1;
  r(30, 1) = 1;
  r(10, 2) = 1;
  for (std::size_t w = 0; w < 81; ++w) {
    d.dye_density(w, 0) = w == 60 ? 1.0 : 0.0;
    d.dye_density(w, 1) = w == 30 ? 1.0 : 0.0;
    d.dye_density(w, 2) = w == 10 ? 1.0 : 0.0;
  }
  // One missing channel voids the whole row, since each unmixed value draws on all three.
  d.density_curves(100, 1) = kNaN;
  d.density_curves(101, 0) = -0.5;
  const StockProfileData before = d;
  std::ostringstream out;
  ASSERT_TRUE(compute_crosstalk_matrix(d, r, out).ok());
  EXPECT_TRUE(std::isnan(d.density_curves(100, 0)) && std::isnan(d.density_curves(100, 2)));
  EXPECT_EQ(d.density_curves(101, 0), 0.0);
  EXPECT_NEAR(d.density_curves(120, 2), before.density_curves(120, 2), 1e-12);
  // Removing the magenta dye and the green response empties a row and a column of the matrix, so
  // it has no inverse.
  for (std::size_t w = 0; w < 81; ++w) d.dye_density(w, 1) = 0;
  for (std::size_t w = 0; w < 81; ++w) r(w, 1) = 0;
  EXPECT_FALSE(compute_crosstalk_matrix(d, r, out).ok());
}

TEST(SensitivityBalance, EqualisesCollectedExposureAndKeepsRecordOnUnmix) {
  StockProfileData d = record_with_curves(false, 0, 255, 1);
  std::ostringstream out;
  // A slope, a flat line and an offset give the channels clearly unequal exposures to start from.
  for (std::size_t w = 0; w < 81; ++w) {
    d.log_sensitivity(w, 0) = -0.01 * static_cast<double>(w);
    d.log_sensitivity(w, 1) = 0.0;
    d.log_sensitivity(w, 2) = 0.3;
  }
  std::vector<double> illum(81);
  for (std::size_t w = 0; w < 81; ++w) illum[w] = 0.5 + 0.01 * static_cast<double>(w);
  Matrix r(81, 3, 1.0 / 81);
  const StockProfileData before = d;
  unmix_sensitivity(d, r, "negative", 0.2, out);
  // The record is measured throughout; a single NaN would make this exact comparison fail even on
  // unchanged values.
  EXPECT_EQ(d.density_curves.values, before.density_curves.values);
  balance_sensitivity(d, illum, out);
  double e[3] = {0, 0, 0};
  for (std::size_t w = 0; w < 81; ++w)
    for (std::size_t c = 0; c < 3; ++c) e[c] += std::pow(10.0, d.log_sensitivity(w, c)) * illum[w];
  // Collected exposure is the sum of linear sensitivity times light. Green is the reference, and
  // the tolerance is relative to it.
  EXPECT_NEAR(e[0], e[1], 1e-9 * e[1]);
  EXPECT_NEAR(e[2], e[1], 1e-9 * e[1]);
  for (std::size_t i = 0; i < 256; ++i)
    EXPECT_NEAR(d.density_curves(i, 1), before.density_curves(i, 1), 1e-12);
}

TEST(DyeModel, CatmullRomHoldsEndsAndPassesThroughPoints) {
  const std::vector<double> xs = {0, 1, 2, 3}, ys = {0, 1, 4, 9};
  EXPECT_EQ(interp_catmull_rom(xs, ys, -1), 0.0);
  EXPECT_EQ(interp_catmull_rom(xs, ys, 5), 9.0);
  EXPECT_DOUBLE_EQ(interp_catmull_rom(xs, ys, 1), 1.0);
  // The points lie on y = x * x. The uniform Catmull-Rom midpoint is (-0 + 9 * 1 + 9 * 4 - 9) / 16
  // = 2.25, the same as 1.5 squared.
  EXPECT_NEAR(interp_catmull_rom(xs, ys, 1.5), 2.25, 0.2);
}

}  // namespace
}  // namespace tintaver::profile_generator

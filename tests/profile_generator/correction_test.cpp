// The pieces of the gray-ramp correction: the curve correction, the print rig's
// adaptation switch and its refusal of a viewing light it cannot parse.
#include "profile_generator/correction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "film_data/profile_store.hpp"

namespace tintaver::profile_generator {
namespace {

// Applies the curve correction to a copy of a built-in film and compares it sample by sample with
// the untouched profile, then builds print rigs for several viewing lights and passes a made-up
// spectrum through made-up filters. The failure cases check the returned message together with the
// progress text, since callers see both.
TEST(CurveCorrection, ScalesThenMovesEachChannelAlongTheExposureAxis) {
  auto film = film_data::load_profile("kodak_portra_400");
  ASSERT_TRUE(film.ok()) << film.message();
  film_data::Profile p = *film;
  // Red gets a pure scale and blue a pure shift, so each effect can be checked alone.
  apply_curve_correction(p, {2.0f, 1.0f, 1.0f}, {0.0f, 1e-9f, 0.5f});
  const auto& before = film->data.density_curves;
  const auto& after = p.data.density_curves;
  const auto& x = p.data.log_exposure;
  const float step = x[1] - x[0];
  for (std::size_t i = 0; i < before.rows; ++i) {
    EXPECT_EQ(after(i, 0), 2.0f * before(i, 0));
    EXPECT_EQ(after(i, 1), before(i, 1));  // a shift of at most 1e-8 leaves the curve in place
  }
  // The blue curve moves half a decade towards higher exposure.
  const std::size_t k = static_cast<std::size_t>(std::lround(0.5f / step));
  for (std::size_t i = k + 1; i + 1 < before.rows; ++i)
    EXPECT_NEAR(after(i, 2), before(i - k, 2), 0.02f) << i;
  // Nothing lies to the left of the first sample, so it keeps its value instead of becoming a gap.
  EXPECT_EQ(after(0, 2), before(0, 2));
}

TEST(PrintRig, AdaptsUnlessViewedUnderD65AndRefusesUnknownLights) {
  auto film = film_data::load_profile("kodak_portra_400");
  auto paper = film_data::load_profile("kodak_portra_endura");
  ASSERT_TRUE(film.ok() && paper.ok());
  const std::pair<const char*, bool> cases[] = {{"D50", true}, {"K75P", true}, {"D65", false}};
  for (const auto& [light, adapt] : cases) {
    film_data::Profile p = *paper;
    p.info.viewing_illuminant = light;
    auto rig = build_print_rig(*film, p, {0, 0, 0});
    ASSERT_TRUE(rig.ok()) << rig.message();
    EXPECT_EQ(rig->adapt, adapt) << light;
    EXPECT_EQ(rig->print_exposure, 1.0f);
  }
  film_data::Profile p = *paper;
  p.info.viewing_illuminant = "D60";
  EXPECT_FALSE(build_print_rig(*film, p, {0, 0, 0}).ok());
  std::ostringstream out, err;
  // The capitals make this an unknown id, so lookup is case-sensitive. The progress line appears
  // in out although the call fails, because it is written before the failure is returned.
  auto missing = gray_ramp_correction(*film, std::string("Kodak_Portra_Endura"), 1.0f, out, err);
  EXPECT_EQ(missing.message(), "Stock 'Kodak_Portra_Endura' not found");
  EXPECT_EQ(out.str(), "  Correcting negative curves with gray ramp (paper=Kodak_Portra_Endura)...\n");
}

TEST(ApplyDichroicFilters, ZeroValuesLeaveTheLightUnchanged) {
  Spectrum light;
  SpectralTable filters;
  for (std::size_t l = 0; l < 81; ++l) {
    light[l] = 1.0f + 0.01f * static_cast<float>(l);
    filters[l] = {0.1f, 0.5f, 0.9f};
  }
  const Spectrum same = apply_dichroic_filters(light, filters, {0, 0, 0});
  const Spectrum dimmed = apply_dichroic_filters(light, filters, {100, 0, 0});
  for (std::size_t l = 0; l < 81; ++l) {
    EXPECT_EQ(same[l], light[l]);
    // At l = 0 the light of 1.0 drops to 0.19, not to the filter's own 0.1: a value of 100 stops
    // short of the full filter.
    EXPECT_NEAR(dimmed[l], light[l] * (1 - 0.9f * 0.9f), 1e-5f);
  }
}

}  // namespace
}  // namespace tintaver::profile_generator

/*
 * Checks the conversion from RGB to film exposures below the stage level, together with the two
 * pieces it builds on. The film's log sensitivities are first made linear and, if asked, windowed;
 * these are then summed against a spectral grid into a table of exposures, which is shared through
 * a cache. An adaptation surface may bend that table within limits. An illuminant that is not
 * accepted comes back as an error, whereas a wrong channel count or wavelength count ends the
 * process.
 */
#include "film_simulation/upsample.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/profile_fixture.hpp"

namespace tintaver::spectral {
namespace {

using film_simulation::ImageFrame;

// The reference illuminant is taken from the film, so a test that changes it must do so before
// calling this.
UpsampleInputs inputs_for(const film_data::Profile& film, bool compression = false) {
  return upsample_inputs_for(film, "ProPhoto RGB", false, compression);
}

TEST(SpectralUpsample, ReferenceGreyBlackAndLinearity) {
  const auto film = testing::make_test_film();
  for (bool compression : {false, true}) {
    ImageFrame image(1, 4, 3,
                     {0.184f, 0.184f, 0.184f, 0.0f, 0.0f, 0.0f, 0.3f, 0.1f, 0.05f, 0.6f, 0.2f, 0.1f});
    auto out = spectral_upsample(image, inputs_for(film, compression));
    ASSERT_TRUE(out.ok()) << out.message();
    // The value of 1 for grey is asked only without compression. Black, positive responses and
    // linearity must hold in both modes.
    if (!compression) {
      EXPECT_NEAR(out->at(0, 0, 1), 1.0f, 1e-5);
    }
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(out->at(0, 1, c), 0.0f);
      EXPECT_GT(out->at(0, 2, c), 0.0f);
      // The tolerance is relative, 1e-5 of the doubled response, so dim layers are held as tightly
      // as bright ones.
      EXPECT_NEAR(out->at(0, 3, c), 2.0f * out->at(0, 2, c), 1e-5f * out->at(0, 3, c));
    }
  }
}

// Eight combinations of red peak and illuminant must all give 1 in the green layer, so the scaling
// has to be worked out from the film and illuminant in use, not fixed for one pair.
TEST(SpectralUpsample, ReferenceGreyGivesOneForAnyFilmAndIlluminant) {
  for (float red : {600.0f, 650.0f}) {
    for (const char* illuminant : {"D55", "T", "D65", "BB3200"}) {
      auto film = testing::make_test_film(red);
      film.info.reference_illuminant = illuminant;
      ImageFrame grey(1, 1, 3, {0.184f, 0.184f, 0.184f});
      auto out = spectral_upsample(grey, inputs_for(film));
      ASSERT_TRUE(out.ok());
      EXPECT_NEAR(out->at(0, 0, 1), 1.0f, 1e-5) << illuminant;
    }
  }
}

TEST(SpectralUpsample, UnacceptedIlluminantIsReturned) {
  auto film = testing::make_test_film();
  film.info.reference_illuminant = "TH-KG3";
  ImageFrame image(1, 1, 3, {0.5f, 0.5f, 0.5f});
  auto out = spectral_upsample(image, inputs_for(film));
  ASSERT_FALSE(out.ok());
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(out.message().rfind("Unknown illuminant \"TH-KG3\"", 0), 0u);
}

TEST(SpectralUpsampleDeathTest, Preconditions) {
  const auto film = testing::make_test_film();
  EXPECT_DEATH((void)spectral_upsample(ImageFrame(1, 1, 4), inputs_for(film)),
               "RGB image must have 3 channels");
  auto in = inputs_for(film);
  // Only the row count changes and the values stay, so the declared shape is what must be checked.
  in.log_sensitivity.rows = 80;
  EXPECT_DEATH((void)spectral_upsample(ImageFrame(1, 1, 3), in), "Sensitivity must have 81 wavelengths");
}

// The red peak serves to tell films apart in the shared cache. The table tests use 641 and 642,
// and the evicting films 600 to 608, so none of them meets another's entry.
Sensitivity plain_sensitivity(float red_peak) {
  const auto film = testing::make_test_film(red_peak);
  return windowed_sensitivity(film.data.log_sensitivity.values, film.data.wavelengths, std::nullopt, Spd{});
}

TEST(TcExposureTable, PlainSumsAndCache) {
  const Sensitivity s = plain_sensitivity(641.0f);
  const Spd grey{};
  auto table = tc_exposure_table(s, "ProPhoto RGB", "D55", grey, std::nullopt, false, {0.33242f, 0.34743f});
  const GridTable& lut = spectral_lut();
  // Spot checks at a corner, in the interior and near an edge of the grid, whose indices run from
  // 0 to 191.
  for (auto [i, j] : {std::pair{0, 0}, std::pair{60, 100}, std::pair{191, 5}}) {
    float expected = 0.0f;
    // Without a surface, an entry is the bare sum over 81 wavelengths of grid value times
    // sensitivity, here for the third layer. No grey or white scaling is in it.
    for (std::size_t k = 0; k < 81; ++k) expected += lut.cell(i, j)[k] * s[k][2];
    EXPECT_FLOAT_EQ(table->exposures.cell(i, j)[2], expected);
  }
  // The same request shares the table; another colour-space name, illuminant name or
  // compression flag is another key.
  EXPECT_EQ(tc_exposure_table(s, "ProPhoto RGB", "D55", grey, std::nullopt, false, {0.33242f, 0.34743f}),
            table);
  // The white point and sensitivities passed are the same as before, so the name alone must
  // separate the entries.
  EXPECT_NE(tc_exposure_table(s, "sRGB", "D55", grey, std::nullopt, false, {0.33242f, 0.34743f}), table);
  EXPECT_NE(tc_exposure_table(s, "ProPhoto RGB", "D65", grey, std::nullopt, false, {0.33242f, 0.34743f}),
            table);
  // Nine other films evict the first; the holder keeps its copy alive.
  std::vector<SharedTcExposureTable> held;
  for (int f = 0; f < 9; ++f) {
    held.push_back(tc_exposure_table(plain_sensitivity(600.0f + static_cast<float>(f)), "ProPhoto RGB", "D55",
                                     grey, std::nullopt, false, {0.33242f, 0.34743f}));
  }
  // Since the first table is still held, a rebuilt one cannot land at its address. Different
  // pointers therefore prove that the entry was evicted and baked again.
  EXPECT_NE(tc_exposure_table(s, "ProPhoto RGB", "D55", grey, std::nullopt, false, {0.33242f, 0.34743f}),
            table);
}

TEST(TcExposureTable, SurfaceGainIsSoftLimited) {
  const Sensitivity s = plain_sensitivity(642.0f);
  const std::pair<float, float> white = {0.33242f, 0.34743f};
  auto plain = tc_exposure_table(s, "ProPhoto RGB", "D55", Spd{}, std::nullopt, false, white);
  AdaptationSurface zero{};
  auto same = tc_exposure_table(s, "ProPhoto RGB", "D55", Spd{}, zero, false, white);
  // An all-zero surface means a gain of exactly one, so the values must match bit for bit.
  EXPECT_EQ(same->exposures.values, plain->exposures.values);
  AdaptationSurface huge{};
  // A coefficient this large would overflow an exponential gain, so the result depends wholly on
  // the limiter.
  huge[0][1] = 1e6f;  // K
  auto bent = tc_exposure_table(s, "ProPhoto RGB", "D55", Spd{}, huge, false, white);
  for (std::size_t i = 0; i < 192; i += 7) {
    for (std::size_t j = 0; j < 192; j += 7) {
      const float ratio = bent->exposures.cell(i, j)[0] / plain->exposures.cell(i, j)[0];
      // Where the plain exposure is zero the division gives NaN or infinity, which says nothing
      // about the gain, so the cell is skipped.
      if (!std::isfinite(ratio)) continue;
      // The gain stays between a quarter and four times, two stops either way. The factors 0.9999
      // and 1.0001 only leave room for rounding.
      EXPECT_GE(ratio, 0.25f * 0.9999f);
      EXPECT_LE(ratio, 4.0f * 1.0001f);
      // The coefficient was set for the first layer alone, so the second must be untouched.
      EXPECT_EQ(bent->exposures.cell(i, j)[1], plain->exposures.cell(i, j)[1]);
    }
  }
}

TEST(WindowedSensitivity, WideWindowKeepsTheSensitivity) {
  const auto film = testing::make_test_film();
  Spd grey;
  grey.fill(1.0f);
  const Sensitivity plain =
      windowed_sensitivity(film.data.log_sensitivity.values, film.data.wavelengths, std::nullopt, grey);
  const Sensitivity wide = windowed_sensitivity(film.data.log_sensitivity.values, film.data.wavelengths,
                                                AdaptationWindow{100.0f, 1.0f, 1000.0f, 1.0f}, grey);
  for (std::size_t k = 0; k < 81; ++k) {
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(wide[k][c], plain[k][c]);
  }
  // The neutral window the built-in camera films carry passes the grid exactly, so a
  // profile with it develops as one without.
  const Sensitivity neutral = windowed_sensitivity(film.data.log_sensitivity.values, film.data.wavelengths,
                                                   AdaptationWindow{300.0f, 10.0f, 860.0f, 10.0f}, grey);
  for (std::size_t k = 0; k < 81; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(neutral[k][c], plain[k][c]) << k << "," << c;
  // A narrow window reshapes each layer but keeps its grey response.
  const Sensitivity narrow = windowed_sensitivity(film.data.log_sensitivity.values, film.data.wavelengths,
                                                  AdaptationWindow{450.0f, 10.0f, 650.0f, 10.0f}, grey);
  // The grey spectrum is 1 at every wavelength, so a plain sum over a layer is its grey response.
  // With another grey, both sums would need its weights.
  for (int c = 0; c < 3; ++c) {
    float a = 0, b = 0;
    for (std::size_t k = 0; k < 81; ++k) {
      a += plain[k][c];
      b += narrow[k][c];
    }
    // What the window cuts off has to be made up by scaling the rest of the layer, to within 0.01%
    // of the original sum.
    EXPECT_NEAR(b, a, 1e-4f * a);
  }
  // A NaN log value is an unmeasured sample: no sensitivity.
  auto log = film.data.log_sensitivity.values;
  // This changes a copy of the log values. The sample must read as 0, since a NaN let through
  // would spoil every sum over that layer.
  log[0] = NAN;
  EXPECT_EQ(windowed_sensitivity(log, film.data.wavelengths, std::nullopt, grey)[0][0], 0.0f);
}

}  // namespace
}  // namespace tintaver::spectral

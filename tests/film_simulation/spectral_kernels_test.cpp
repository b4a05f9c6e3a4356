/*
 * Checks the spectral kernels on small frames: dye amounts become densities over 81 wavelengths,
 * densities become light, and light is summed into three responses. The early tests compare each
 * step with its formula or a known limit, then the combined kernel is held to the bits of the
 * three separate steps run in sequence. Death tests pass arrays with one wrong dimension and
 * expect the process to stop with a message. The last test covers the midgray factor, mostly by
 * changing one input and comparing the ratio of the results.
 */
#include "film_simulation/spectral_kernels.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "support/profile_fixture.hpp"

namespace tintaver::film_simulation {
namespace {

// Zero-filled, with each pixel's wavelengths side by side, so pixel p starts at sample p *
// channels. Tests pass a count other than 81 to get a wrong or an empty wavelength axis.
PooledArray spectral_buffer(std::size_t h, std::size_t w, std::size_t channels = 81) {
  return {{h, w, channels}, FrameSamples(h * w * channels, 0.0f)};
}

// The table holds 10^-d at 1024 steps per unit of density from 0 to 4, which takes 4 * 1024 + 1 =
// 4097 entries; the extra one is the upper neighbour when interpolating in the last step.
TEST(Transmittance, TableAndBranches) {
  ASSERT_EQ(transmittance_table().size(), 4097u);
  EXPECT_EQ(transmittance_table()[0], 1.0f);
  EXPECT_NEAR(transmittance_table()[4096], 1e-4f, 1e-9f);
  EXPECT_EQ(transmittance_from_density(0.0f), 1.0f);
  // A negative density must not brighten the light, so it is held at full transmittance.
  EXPECT_EQ(transmittance_from_density(-3.0f), 1.0f);
  EXPECT_EQ(transmittance_from_density(4.0f), std::pow(10.0f, -4.0f));
  EXPECT_NEAR(transmittance_from_density(4.0f), 1e-4f, 1e-10f);
  // 3.9999 * 1024 is about 4095.9, so the lookup blends entries 4095 and 4096 with a weight near
  // 0.9. The exact comparison below also fixes the form of the blend.
  const float x = 3.9999f * 1024.0f, frac = x - 4095.0f;
  const auto& t = transmittance_table();
  EXPECT_EQ(transmittance_from_density(3.9999f), t[4095] + (t[4096] - t[4095]) * frac);
  EXPECT_NEAR(transmittance_from_density(1.2345f), std::pow(10.0f, -1.2345f), 1e-6f);
  EXPECT_TRUE(std::isnan(transmittance_from_density(NAN)));
}

TEST(SpectralKernels, DensityLightAndIntegration) {
  const auto film = testing::make_test_film();
  // The first pixel has no dye, so just the base density is left; the second has a NaN in its last
  // dye.
  ImageFrame cmy(1, 2, 3, {0.0f, 0.0f, 0.0f, 1.0f, 0.5f, NAN});
  PooledArray density = spectral_buffer(1, 2);
  cmy_to_spectral_density(cmy, {film.data.channel_density, film.data.base_density, 0.4f}, density);
  const auto& cd = film.data.channel_density;
  // The fixture's base of 0.05 scaled by 0.4 gives the 0.02 used for the light below.
  EXPECT_FLOAT_EQ(density.data[10], 0.05f * 0.4f);
  EXPECT_TRUE(std::isnan(density.data[81 + 40]));  // a NaN dye amount stays NaN here
  ImageFrame finite(1, 1, 3, {1.0f, 0.5f, 0.25f});
  PooledArray one = spectral_buffer(1, 1);
  cmy_to_spectral_density(finite, {cd, film.data.base_density, 1.0f}, one);
  // Compared exactly, so the grouping matters: the dyes are added in channel order and the base
  // last, and another order could round differently.
  EXPECT_EQ(one.data[40], ((1.0f * cd(40, 0) + 0.0f) + 0.5f * cd(40, 1)) + 0.25f * cd(40, 2) + 0.05f);
  std::vector<float> light(81, 2.0f);
  PooledArray transmitted = spectral_buffer(1, 2);
  density_to_light(density, light, transmitted);
  EXPECT_FLOAT_EQ(transmitted.data[10], 2.0f * transmittance_from_density(0.02f));
  for (std::size_t k = 0; k < 81; ++k) EXPECT_EQ(transmitted.data[81 + k], 0.0f);  // NaN density: no light
  // Responses of 1 reduce the integral to a plain sum of the light, which the last argument then
  // scales.
  film_data::Array2 responses{81, 3, std::vector<float>(243, 1.0f)};
  const ImageFrame sums = integrate_spectrum(transmitted, responses, 0.5f);
  float expected = 0.0f;
  for (std::size_t k = 0; k < 81; ++k) expected += transmitted.data[k];
  EXPECT_FLOAT_EQ(sums.at(0, 0, 2), expected * 0.5f);
  EXPECT_EQ(integrate_spectrum(transmitted, responses, 0.0f).at(0, 0, 0), 0.0f);
  // With no wavelengths the sum is empty, so the result must be 0.
  const ImageFrame none = integrate_spectrum(spectral_buffer(1, 2, 0), film_data::Array2{0, 3, {}}, 1.0f);
  EXPECT_EQ(none.at(0, 1, 1), 0.0f);
}

// The light through the dyes onto the responses, a pixel at a time (eight side by side
// where the processor allows), gives the floats of the three frame-wide steps: rows
// of eight and fewer pixels, densities inside the transmittance table and at or past
// its ends, NaN dye amounts, three and four channels.
TEST(SpectralKernels, TransmittedResponseIsTheThreeStepsBitForBit) {
  const auto film = testing::make_test_film();
  const DyeDensities dyes{film.data.channel_density, film.data.base_density, 0.4f};
  std::vector<float> source(81), rows(243);
  for (std::size_t k = 0; k < 81; ++k) {
    source[k] = 0.5f + 0.01f * static_cast<float>(k);
    // Column c is the same wave shifted by 7 * c wavelengths, so mixing up two channels changes
    // the result; adding 1.1 keeps each response above 0.
    for (std::size_t c = 0; c < 3; ++c)
      rows[3 * k + c] = std::sin(0.1f * static_cast<float>(k + 7 * c)) + 1.1f;
  }
  const film_data::Array2 responses{81, 3, rows};
  const float amounts[] = {0.3f, 1.1f, 0.02f, 2.5f, -0.5f, 9.0f, 0.0f, NAN, 1.7f, 0.6f, 40.0f, -30.0f, 0.9f};
  for (const std::size_t channels : {std::size_t{3}, std::size_t{4}}) {
    // 21 pixels make two groups of eight with five left over; 5 pixels do not fill a group.
    for (const std::size_t width : {std::size_t{21}, std::size_t{5}}) {
      ImageFrame cmy(3, width, channels);
      // Stepping by 5 through the 13 amounts mixes ordinary and extreme values, and i / 7 shifts
      // the pattern every seven samples: i = 6 picks entry 4, i = 7 picks entry 10.
      for (std::size_t i = 0; i < cmy.size(); ++i)
        cmy.data()[i] = amounts[(i * 5 + i / 7) % std::size(amounts)];
      // The middle row is overwritten with dye amounts from 0.2 to 0.6; a fourth channel keeps its
      // mixed value.
      for (std::size_t p = 0; p < cmy.height() * width; ++p) {
        // A row of pixels all inside the table, so that eight of them are read together.
        if (p / width == 1)
          for (std::size_t c = 0; c < 3; ++c)
            cmy.data()[p * channels + c] = 0.2f + 0.05f * static_cast<float>(p % 9);
      }
      PooledArray density = spectral_buffer(cmy.height(), width),
                  light = spectral_buffer(cmy.height(), width);
      cmy_to_spectral_density(cmy, dyes, density);
      density_to_light(density, source, light);
      const ImageFrame expected = integrate_spectrum(light, responses, 0.75f);
      const ImageFrame got = transmitted_response(cmy, dyes, source, responses, 0.75f);
      ASSERT_EQ(got.size(), expected.size());
      // Comparing bits rather than floats lets identical NaNs match and tells 0 from -0.
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.data()[i]),
                  std::bit_cast<std::uint32_t>(expected.data()[i]))
            << channels << " channels, " << width << " wide, sample " << i;
    }
  }
}

TEST(SpectralKernelsDeathTest, ShapeChecks) {
  const auto film = testing::make_test_film();
  ImageFrame cmy(2, 3, 3);
  // One wavelength short; the other arguments fit, so the buffer check is the one that must fire.
  PooledArray wrong = spectral_buffer(2, 3, 80);
  EXPECT_DEATH(cmy_to_spectral_density(cmy, {film.data.channel_density, film.data.base_density, 1.0f}, wrong),
               "Output buffer size mismatch: expected 2×3×81, got \\(2, 3, 80\\)");
  // The 240 values agree with 80 by 3, so just the wavelength count is wrong.
  film_data::Array2 short_dyes{80, 3, std::vector<float>(240)};
  PooledArray out = spectral_buffer(2, 3);
  EXPECT_DEATH(cmy_to_spectral_density(cmy, {short_dyes, film.data.base_density, 1.0f}, out),
               "Channel density must be 81 wavelengths by CMY");
  EXPECT_DEATH(integrate_spectrum(out, film_data::Array2{80, 3, std::vector<float>(240)}, 1.0f),
               "CMFs must have same number of wavelengths as light");
  EXPECT_DEATH(integrate_spectrum(out, film_data::Array2{81, 2, std::vector<float>(162)}, 1.0f),
               "CMFs must have 3 columns");
}

// The result keeps a pointer to film, which must outlive it. One level over the whole table gives
// the three paper layers equal exposures, so their geometric mean follows paper_level.
MidgrayParams midgray_params(const film_data::Profile& film, float paper_level) {
  MidgrayParams p;
  p.film = &film;
  p.enlarger_illuminant = "TH-KG3-L";
  for (auto& row : p.paper_sensitivity) row = {paper_level, paper_level, paper_level};
  return p;
}

TEST(MidgrayFactor, ReciprocalOfTheGeometricMean) {
  const auto film = testing::make_test_film();
  auto factor = compute_midgray_factor(midgray_params(film, 1.0f), 0.0f);
  ASSERT_TRUE(factor.ok()) << factor.message();
  EXPECT_GT(*factor, 0.0f);
  // Paper ten times as sensitive needs a tenth of the exposure.
  auto tenfold = compute_midgray_factor(midgray_params(film, 10.0f), 0.0f);
  EXPECT_NEAR(*tenfold, *factor / 10.0f, 1e-4f * *factor);
  // A blind paper counts each exposure as 1e-10.
  auto blind = compute_midgray_factor(midgray_params(film, 0.0f), 0.0f);
  // Floats near 1e10 lie 1024 apart, so the tolerance of 1e4 allows about ten steps of rounding.
  EXPECT_NEAR(*blind, 1e10f, 1e4f);
  // A patch of 0 reaches the curves as -10 and still gives a factor.
  EXPECT_TRUE(compute_midgray_factor(midgray_params(film, 1.0f), -INFINITY).ok());
  // An infinite exposure must come back as an error naming the three values, not as a factor of 0.
  auto infinite = compute_midgray_factor(midgray_params(film, INFINITY), 0.0f);
  ASSERT_FALSE(infinite.ok());
  EXPECT_EQ(infinite.message(),
            "the midgray patch reaches the paper at [inf, inf, inf], which has no usable GeometricMean");
  auto lamp = midgray_params(film, 1.0f);
  lamp.enlarger_illuminant = "TH-KG3";
  // rfind with position 0 is a prefix test, so the message may go on after the name.
  EXPECT_EQ(compute_midgray_factor(lamp, 0.0f).message().rfind("Unknown illuminant \"TH-KG3\"", 0), 0u);
  // The filters' light is what reaches the paper.
  auto filtered = midgray_params(film, 1.0f);
  // Half the light gives half the exposure, so the reciprocal doubles.
  filtered.filter_light = [](const spectral::Spd& s) {
    spectral::Spd out = s;
    for (float& v : out) v *= 0.5f;
    return out;
  };
  EXPECT_NEAR(*compute_midgray_factor(filtered, 0.0f), 2.0f * *factor, 1e-4f * *factor);
}

}  // namespace
}  // namespace tintaver::film_simulation

// The white-balance picker's measurement: medians of the sampled disc and the gains
// that neutralise it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/wb_picker.hpp"
#include "look/develop_state.hpp"
#include "raw/raw_processing.hpp"
#include "spectral/white_balance.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver::app {
namespace {

TEST(WbPicker, GainsAreScaledToTheLargestAllowed) {
  const Rgb g = gains_from_sample({0.2f, 0.4f, 0.1f});  // raw gains 2, 1, 4
  EXPECT_FLOAT_EQ(g[0], 1.5f);
  EXPECT_FLOAT_EQ(g[1], 0.75f);
  EXPECT_FLOAT_EQ(g[2], 3.0f);
  const Rgb missing = gains_from_sample({0.5f, 0.5f, 0.0001f});  // counts as missing: 3, before scaling
  EXPECT_FLOAT_EQ(missing[2], 3.0f);
  EXPECT_FLOAT_EQ(missing[0], 1.0f);
  const Rgb dark = gains_from_sample({0.0005f, std::nanf(""), -1.0f});
  EXPECT_EQ(dark, (Rgb{1, 1, 1}));
}

TEST(WbPicker, MediansOfTheDisc) {
  // A 4 x 1 picture whose red rises along the row.
  const std::vector<float> row{0.1f, 0, 0, 0.2f, 0, 0, 0.3f, 0, 0, 0.9f, 1, 1};
  // Radius 0 on the last column: that pixel alone.
  EXPECT_EQ(sample_patch_median(row, 4, 1, 3, 0, 0), (Rgb{0.9f, 1, 1}));
  // Radius 1 about column 1 takes three pixels; about column 3 two, whose mean is the median.
  EXPECT_FLOAT_EQ((*sample_patch_median(row, 4, 1, 1, 0, 1))[0], 0.2f);
  EXPECT_FLOAT_EQ((*sample_patch_median(row, 4, 1, 3, 0, 1))[0], 0.6f);
  EXPECT_FALSE(sample_patch_median(std::vector<float>(5), 4, 1, 0, 0, 1));  // not a float RGB picture

  // A click on a grey-tinted picture sets a temperature and tint with unit ratios.
  std::vector<float> tinted(10 * 10 * 3);
  for (std::size_t i = 0; i < tinted.size(); i += 3) tinted[i] = 0.4f, tinted[i + 1] = 0.3f, tinted[i + 2] = 0.2f;
  const auto wb = pick_white_balance(tinted, 10, 10, {0, 0, 10, 10}, {0.5f, 0.5f}, 10.0f);
  ASSERT_TRUE(wb);
  EXPECT_EQ(wb->red, 1.0f);
  EXPECT_NE(wb->temperature_k, look::WhiteBalanceParams{}.temperature_k);
  EXPECT_FALSE(pick_white_balance(tinted, 10, 10, {0, 0, 0, 0}, {0.5f, 0.5f}, 1.0f));
}

// The gains a picked balance applies: the temperature and tint's, times the channel
// multipliers.
Rgb applied_gains(const look::WhiteBalanceParams& wb) {
  const auto g = spectral::white_balance_gains(wb.temperature_k, wb.tint);
  return {g[0] * wb.red, g[1] * wb.green, g[2] * wb.blue};
}

// The largest channel over the smallest: 1 for a neutral.
float spread(const Rgb& v) { return std::max({v[0], v[1], v[2]}) / std::min({v[0], v[1], v[2]}); }

// Lights the temperature and tint reach, and lights beyond them (a candle below
// 1800 K, a green-tinted lamp beyond the tint's reach): the sample comes out neutral
// under the balance the click sets, with unit channel multipliers where the range
// reaches the light.
TEST(WbPicker, TheSampledColourComesOutNeutralUnderEveryLight) {
  struct Case {
    const char* light;
    Rgb sample;
    bool reached;
  };
  for (const Case& c : {Case{"daylight", {0.42f, 0.40f, 0.37f}, true}, Case{"tungsten", {0.24f, 0.136f, 0.036f}, true},
                        Case{"candle", {1.0f, 0.5f, 0.07f}, false}, Case{"green lamp", {0.3f, 0.6f, 0.3f}, false}}) {
    SCOPED_TRACE(c.light);
    std::vector<float> flat(8 * 8 * 3);
    for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = c.sample[i % 3];
    const auto wb = pick_white_balance(flat, 8, 8, {0, 0, 8, 8}, {0.5f, 0.5f}, 10.0f);
    ASSERT_TRUE(wb);
    const Rgb g = applied_gains(*wb);
    EXPECT_LT(spread({c.sample[0] * g[0], c.sample[1] * g[1], c.sample[2] * g[2]}), 1.001f);
    if (c.reached) {
      EXPECT_EQ((Rgb{wb->red, wb->green, wb->blue}), (Rgb{1, 1, 1}));
    }
  }
}

// The test raw's tungsten-lit wall, clicked with the picker's own radius: the disc it
// samples comes out neutral under the balance it sets. A single pixel, which a radius
// of 0 samples, is that pixel's noise, and leaves the wall around it blue.
TEST(WbPicker, TheSampledWallOfTheTestRawComesOutNeutral) {
  const look::DevelopState look = look::default_settings_snapshot();
  const auto loaded = raw_processing::load_picture(
      testing::camera_raw_file(), raw_processing::load_options(look.modules.input),
      raw_processing::DevelopParams{look.modules.denoise, look.modules.capture_sharpen}, std::nullopt);
  ASSERT_TRUE(loaded) << loaded.message();
  const auto& picture = *loaded->image;
  const std::uint32_t w = picture.width(), h = picture.height();
  const auto& rgb = picture.host();
  // A plain stretch of the wall right of the tree, lit by the lamps.
  const std::uint32_t x = 2081, y = 1001;
  const auto wb = pick_white_balance(rgb, w, h, {0, 0, w, h}, {float(x) / float(w), float(y) / float(h)},
                                     kPickRadiusPercent);
  ASSERT_TRUE(wb);
  EXPECT_LT(wb->temperature_k, 2600.0f);
  const Rgb g = applied_gains(*wb);
  const float r = kPickRadiusPercent / 100.0f * float(w);
  ASSERT_GE(r, 5.0f);
  Rgb mean{};
  std::size_t n = 0;
  for (std::uint32_t i = y - std::uint32_t(r); i <= y + std::uint32_t(r); ++i)
    for (std::uint32_t j = x - std::uint32_t(r); j <= x + std::uint32_t(r); ++j) {
      const float di = float(i) - float(y), dj = float(j) - float(x);
      if (di * di + dj * dj > r * r) continue;
      for (int c = 0; c < 3; ++c) mean[c] += rgb[(std::size_t(i) * w + j) * 3 + c] * g[c];
      ++n;
    }
  // The medians the picker balances and the disc's mean differ by the wall's grain:
  // 1.5 % between the channels is a chroma of about 1 in the print.
  EXPECT_LT(spread(mean), 1.015f) << n << " pixels, mean " << mean[0] / n << " " << mean[1] / n << " " << mean[2] / n;
}

}  // namespace
}  // namespace tintaver::app

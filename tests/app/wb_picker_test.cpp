// The white-balance picker's measurement: medians of the sampled disc and the gains
// that neutralise it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/wb_picker.hpp"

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

}  // namespace
}  // namespace tintaver::app

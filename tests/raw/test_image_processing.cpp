/*
 * Pins exact output values for the conversion of float frames to bytes and for the two calibration
 * patterns. The byte tests use tiny hand-made inputs with out-of-range, NaN and missing data. The
 * pattern tests build each whole picture once and read single pixels from it through a shared row
 * and column lookup.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "calibration_pattern.hpp"
#include "image_processing.hpp"

namespace tintaver {
namespace {

TEST(ImageProcessing, QuantisingTruncates) {
  struct Case {
    float v;
    std::uint8_t level;
  };
  // Scaling by 255 and dropping the fraction gives 254 for 0.999 (254.745) and 127 for 0.5
  // (127.5), where rounding would give 255 and 128.
  for (const Case& c : {Case{0.999f, 254}, Case{1.0f, 255}, Case{7.0f, 255}, Case{-0.5f, 0}, Case{std::nanf(""), 0},
                        Case{0.5f, 127}})
    EXPECT_EQ(image_processing::channel_to_u8(c.v), c.level) << c.v;
  film_simulation::ImageFrame f(1, 2, 3, {0.999f, 0.0f, 1.0f, std::nanf(""), 0.5f, -1.0f});
  auto bytes = image_processing::quantise_to_bytes(film_simulation::StageFrame(f));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{254, 0, 255, 255, 0, 127, 0, 255}));
}

// Four pixels are asked for but the input holds three, so the last three output bytes stay 0.
TEST(ImageProcessing, RgbRepackDropsAlphaAndLeavesMissingPixelsBlack) {
  const std::vector<std::uint8_t> rgba{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255};
  EXPECT_EQ(image_processing::to_rgb_image(rgba, 2, 2), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
}

// Rows are stored one after another, three floats to a pixel; the indices are not checked against
// the picture's size.
std::array<float, 3> at(const std::vector<float>& img, std::size_t row, std::size_t col) {
  const std::size_t i = (row * calibration_pattern::kWidth + col) * 3;
  return {img[i], img[i + 1], img[i + 2]};
}

TEST(CalibrationPattern, RampsAndStepsHoldTheirLevels) {
  const auto ramps = calibration_pattern::calibration_ramps_pattern();
  ASSERT_EQ(ramps.size(), 2880000u);
  EXPECT_EQ(at(ramps, 0, 1199), (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(at(ramps, 350, 1199), (std::array<float, 3>{1, 0.6f, 0.3f}));
  EXPECT_EQ(at(ramps, 420, 1195), (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(at(ramps, 540, 109 * 5 + 3), (std::array<float, 3>{0.5f, 0, 0}));
  EXPECT_EQ(at(ramps, 700, 109 * 4), (std::array<float, 3>{0.184f, 0.184f, 0.184f}));
  for (std::size_t c = 0; c < calibration_pattern::kWidth; c += 97) EXPECT_EQ(at(ramps, 799, c), (std::array<float, 3>{}));
  const auto steps = calibration_pattern::calibration_steps_pattern();
  EXPECT_EQ(at(steps, 300, 1145), (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(at(steps, 300, 57 * 10), (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
  // Columns 1, 5 and 9 hold 0.184 divided by 4, unchanged and times 4: two stops for every four
  // patches.
  EXPECT_NEAR(at(steps, 600, 109 * 1)[0], 0.046f, 1e-6f);
  EXPECT_NEAR(at(steps, 600, 109 * 5)[0], 0.184f, 1e-6f);
  EXPECT_NEAR(at(steps, 600, 109 * 9)[0], 0.736f, 1e-5f);
  EXPECT_EQ(at(steps, 799, 1199)[0], 1.0f);
  EXPECT_EQ(at(steps, 700, 109 * 3)[0], 0.1656f);
}

}  // namespace
}  // namespace tintaver

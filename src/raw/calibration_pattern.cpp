/*
 * Paints two synthetic test pictures as interleaved float RGB held in one vector. Each picture
 * starts black and is covered from top to bottom in horizontal bands, either ramps drawn one
 * column at a time or rows of flat patches. Both kinds end in the same rectangle fill, and a patch
 * row takes its colours from a function of the patch index.
 */
#include "raw/calibration_pattern.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tintaver::calibration_pattern {

namespace {

using Rgb = std::array<float, 3>;

// Row and column ends are exclusive and nothing is bounds-checked, so callers must stay within
// kHeight and kWidth.
void fill(std::vector<float>& img, std::size_t row0, std::size_t row1, std::size_t col0, std::size_t col1,
          Rgb rgb) {
  for (std::size_t r = row0; r < row1; ++r)
    for (std::size_t c = col0; c < col1; ++c)
      std::copy(rgb.begin(), rgb.end(), img.begin() + static_cast<std::ptrdiff_t>((r * kWidth + c) * 3));
}

// Columns of patch j of `count` patches `span` wide; the last runs to the edge.
std::array<std::size_t, 2> patch_columns(std::size_t j, std::size_t count, std::size_t span) {
  // Stretching the last patch absorbs the division remainder: 11 patches of 109 columns cover
  // 1199, so patch 10 runs from 1090 to 1200.
  return {span * j, j + 1 == count ? kWidth : span * j + span};
}

void patches(std::vector<float>& img, std::size_t row0, std::size_t row1, std::size_t count, std::size_t span,
             auto colour_of) {
  for (std::size_t j = 0; j < count; ++j) {
    const auto [c0, c1] = patch_columns(j, count, span);
    fill(img, row0, row1, c0, c1, colour_of(j));
  }
}

float ramp(std::size_t x) {
  // Dividing by the last column index, not the width, makes column 0 exactly 0 and column 1199
  // exactly 1.
  return static_cast<float>(x) / 1199.0f;
}

Rgb grey(float v) {
  return {v, v, v};
}

}  // namespace

std::vector<float> calibration_ramps_pattern() {
  std::vector<float> img(kWidth * kHeight * 3, 0.0f);
  for (std::size_t band = 0; band < 8; ++band)
    for (std::size_t x = 0; x < kWidth; ++x) {
      const float h = ramp(x);
      const std::array<Rgb, 8> bands{Rgb{h, h, h}, Rgb{h, 0, 0}, Rgb{0, h, 0}, Rgb{0, 0, h},
                                     Rgb{0, h, h}, Rgb{h, 0, h}, Rgb{h, h, 0}, Rgb{h, 0.6f * h, 0.3f * h}};
      fill(img, band * 50, band * 50 + 50, x, x + 1, bands[band]);
    }
  patches(img, 400, 533, 11, 109, [](std::size_t j) { return grey(static_cast<float>(j) / 10.0f); });
  patches(img, 533, 666, 11, 109, [](std::size_t j) {
    const float e = static_cast<float>(j) / 10.0f;
    const std::array<Rgb, 4> kinds{Rgb{e, e, e}, Rgb{e, 0, 0}, Rgb{0, e, 0}, Rgb{0, 0, e}};
    // Colour kind and level advance together, so patch 5 is red at 0.5 and patch 10 green at 1.0.
    return kinds[j % 4];
  });
  constexpr std::array<float, 11> kLevels{0.0f,   0.046f, 0.092f, 0.138f, 0.184f, 0.276f,
                                          0.368f, 0.552f, 0.5f,   0.75f,  1.0f};
  patches(img, 666, 799, 11, 109, [&](std::size_t j) { return grey(kLevels[j]); });
  return img;
}

std::vector<float> calibration_steps_pattern() {
  std::vector<float> img(kWidth * kHeight * 3, 0.0f);
  for (std::size_t x = 0; x < kWidth; ++x) fill(img, 0, 266, x, x + 1, grey(ramp(x)));
  patches(img, 266, 532, 21, 57, [](std::size_t l) { return grey(static_cast<float>(l) / 20.0f); });
  patches(img, 532, 666, 11, 109, [](std::size_t j) {
    if (j == 0) return grey(0.0f);
    if (j == 10) return grey(1.0f);
    float step = 1.0f;
    const int power = static_cast<int>(j) - 5;
    // Patches 1 to 9 go in half stops around 0.184: patch 1 has power -4, giving a step of about
    // 4, inverted to 0.25 and a grey of 0.046.
    for (int i = 0; i < std::abs(power); ++i) step *= 1.4142135f;
    if (power < 0) step = 1.0f / step;
    return grey(std::min(0.184f * step, 1.0f));
  });
  constexpr std::array<float, 11> kLevels{0.0f,    0.092f, 0.138f, 0.1656f, 0.184f, 0.184f,
                                          0.2024f, 0.23f,  0.276f, 0.368f,  1.0f};
  patches(img, 666, 800, 11, 109, [&](std::size_t j) { return grey(std::clamp(kLevels[j], 0.0f, 1.0f)); });
  return img;
}

}  // namespace tintaver::calibration_pattern

// The white-balance picker's measurement: medians of the sampled disc and the gains
// that neutralise it.
#include "app/wb_picker.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "look/develop_state.hpp"
#include "raw/imageload.hpp"
#include "raw/raw_processing.hpp"
#include "spectral/white_balance.hpp"
#include "support/cielab.hpp"
#include "support/cli_fixture.hpp"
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
  for (std::size_t i = 0; i < tinted.size(); i += 3)
    tinted[i] = 0.4f, tinted[i + 1] = 0.3f, tinted[i + 2] = 0.2f;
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
float spread(const Rgb& v) {
  return std::max({v[0], v[1], v[2]}) / std::min({v[0], v[1], v[2]});
}

// Lights the temperature and tint reach, and lights beyond them (a candle below
// 1800 K, a green-tinted lamp beyond the tint's reach): the sample comes out neutral
// under the balance the click sets, with unit channel multipliers where the range
// reaches the light and, beyond it, multipliers the log names.
TEST(WbPicker, TheSampledColourComesOutNeutralUnderEveryLight) {
  struct Case {
    const char* light;
    Rgb sample;
    bool reached;
  };
  for (const Case& c :
       {Case{"daylight", {0.42f, 0.40f, 0.37f}, true}, Case{"tungsten", {0.24f, 0.136f, 0.036f}, true},
        Case{"candle", {1.0f, 0.5f, 0.07f}, false}, Case{"green lamp", {0.3f, 0.6f, 0.3f}, false}}) {
    SCOPED_TRACE(c.light);
    std::vector<float> flat(8 * 8 * 3);
    for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = c.sample[i % 3];
    ::testing::internal::CaptureStderr();
    const auto wb = pick_white_balance(flat, 8, 8, {0, 0, 8, 8}, {0.5f, 0.5f}, 10.0f);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(wb);
    const Rgb g = applied_gains(*wb);
    EXPECT_LT(spread({c.sample[0] * g[0], c.sample[1] * g[1], c.sample[2] * g[2]}), 1.001f);
    // The log names every part of the balance it set: the multipliers too, when
    // they carry some of it.
    const std::string multipliers = fmt::format(
        "[WB Picker] Light beyond the temperature and tint: channel multipliers R={:.3f}, G={:.3f}, "
        "B={:.3f}\n",
        wb->red, wb->green, wb->blue);
    EXPECT_EQ(log.find(multipliers) != std::string::npos, !c.reached) << log;
    if (c.reached) {
      EXPECT_EQ((Rgb{wb->red, wb->green, wb->blue}), (Rgb{1, 1, 1}));
    }
  }
}

// The picture as the look's defaults load it.
raw_processing::LoadedPicture load_test_raw() {
  const look::DevelopState look = look::default_settings_snapshot();
  auto loaded = raw_processing::load_picture(
      testing::camera_raw_file(), raw_processing::load_options(look.modules.input),
      raw_processing::DevelopParams{look.modules.denoise, look.modules.capture_sharpen}, std::nullopt);
  EXPECT_TRUE(loaded) << loaded.message();
  return loaded ? std::move(*loaded) : raw_processing::LoadedPicture{};
}

// A tungsten-lit surface of the test raw (the matte ornament right of the tree),
// clicked with the picker's own radius: the disc it samples comes out neutral under
// the balance it sets. A single pixel, which a radius of 0 samples, is that pixel's
// noise, and leaves the surface around it blue.
TEST(WbPicker, TheSampledWallOfTheTestRawComesOutNeutral) {
  const raw_processing::LoadedPicture loaded = load_test_raw();
  ASSERT_TRUE(loaded.image);
  const auto& picture = *loaded.image;
  const std::uint32_t w = picture.width(), h = picture.height();
  const auto& rgb = picture.host();
  // The lower half of the ornament, lit by the lamps.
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
  EXPECT_LT(spread(mean), 1.015f) << n << " pixels, mean " << mean[0] / n << " " << mean[1] / n << " "
                                  << mean[2] / n;
}

class WbPickerPrint : public CliFixture {};

// The user's road on the test raw: a click on the white wall right of the tree sets the
// balance, and the print shows the wall white and the silver garland at the top of
// the tree, whose metal mirrors the lamps, grey (the brightest tenth of its unclipped
// pixels). LibRaw's own development with the camera's white, a grey world for this
// file, prints the garland (80, -3.7, +6.5).
TEST_F(WbPickerPrint, AWallPickedInTheTestRawPrintsTheWallWhiteAndTheSilverGarlandGrey) {
  const raw_processing::LoadedPicture loaded = load_test_raw();
  ASSERT_TRUE(loaded.image);
  const auto& picture = *loaded.image;
  const std::uint32_t w = picture.width(), h = picture.height();
  const std::uint32_t x = 2150, y = 660;  // the wall between the tree and the candle
  const auto wb = pick_white_balance(picture.host(), w, h, {0, 0, w, h},
                                     {float(x) / float(w), float(y) / float(h)}, kPickRadiusPercent);
  ASSERT_TRUE(wb);
  const CliRun r = run({"--render", testing::camera_raw_file().string(), "print.png", "--set",
                        fmt::format("white_balance_temperature={}", wb->temperature_k), "--set",
                        fmt::format("white_balance_tint={}", wb->tint), "--set",
                        fmt::format("white_balance_red={}", wb->red), "--set",
                        fmt::format("white_balance_green={}", wb->green), "--set",
                        fmt::format("white_balance_blue={}", wb->blue)});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto print = imageload::read_still(dir_ / "print.png");
  ASSERT_TRUE(print) << print.message();
  ASSERT_EQ(print->width, w);
  const auto lab_at = [&](std::uint32_t px, std::uint32_t py) {
    return testing::lab_from_srgb_code({print->samples[(std::size_t(py) * w + px) * 3],
                                        print->samples[(std::size_t(py) * w + px) * 3 + 1],
                                        print->samples[(std::size_t(py) * w + px) * 3 + 2]});
  };
  // The wall: the mean Lab of the disc the picker sampled, measured (79.0, +1.7, -1.5):
  // neutral in the developed picture, and printed with the print's own grey balance at
  // that lightness.
  testing::Lab wall{};
  const int radius = int(kPickRadiusPercent / 100.0f * float(w));
  int n = 0;
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dx * dx + dy * dy > radius * radius || x + dx >= w) continue;
      const testing::Lab p = lab_at(x + dx, y + dy);
      wall.l += p.l, wall.a += p.a, wall.b += p.b, ++n;
    }
  wall.l /= n, wall.a /= n, wall.b /= n;
  EXPECT_LT(wall.chroma(), 3.0) << "wall (" << wall.l << ", " << wall.a << ", " << wall.b << ")";
  // The garland: two stretches of it, measured C* 0.6 and 0.6.
  struct Stretch {
    std::uint32_t x0, y0, x1, y1;
  };
  for (const Stretch& s : {Stretch{1500, 380, 1950, 560}, Stretch{1750, 300, 2000, 420}}) {
    std::vector<testing::Lab> pixels;
    for (std::uint32_t py = s.y0; py < s.y1; ++py)
      for (std::uint32_t px = s.x0; px < s.x1; ++px) {
        const float* code = &print->samples[(std::size_t(py) * w + px) * 3];
        if (std::max({code[0], code[1], code[2]}) < 250.0f / 255.0f) pixels.push_back(lab_at(px, py));
      }
    ASSERT_GT(pixels.size(), 1000u);
    std::sort(pixels.begin(), pixels.end(),
              [](const testing::Lab& p, const testing::Lab& q) { return p.l > q.l; });
    pixels.resize(pixels.size() / 10);
    testing::Lab metal{};
    for (const auto& p : pixels) metal.l += p.l, metal.a += p.a, metal.b += p.b;
    metal.l /= double(pixels.size()), metal.a /= double(pixels.size()), metal.b /= double(pixels.size());
    EXPECT_LT(metal.chroma(), 2.0) << "garland at " << s.x0 << "," << s.y0 << ": (" << metal.l << ", "
                                   << metal.a << ", " << metal.b << ")";
  }
}

}  // namespace
}  // namespace tintaver::app

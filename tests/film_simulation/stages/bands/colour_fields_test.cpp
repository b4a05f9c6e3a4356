#include "film_simulation/stages/bands/colour_fields.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "film_simulation/oklab.hpp"
#include "film_simulation/stages/bands/inspect.hpp"

namespace tintaver::film_simulation {
namespace {

TEST(DisplayOklab, MidGreyAndRoundTrip) {
  const Lab grey = display_encode({0.184f, 0.184f, 0.184f});
  EXPECT_NEAR(grey[0], std::cbrt(srgb_oetf(0.18f)), 1e-5);
  EXPECT_NEAR(grey[1], 0.0f, 1e-6);
  EXPECT_NEAR(grey[2], 0.0f, 1e-6);
  for (const Rgb x : {Rgb{0.05f, 0.2f, 0.4f}, Rgb{0.9f, 0.3f, 0.01f}, Rgb{0.184f, 0.184f, 0.184f}}) {
    const Rgb back = display_decode(display_encode(x));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], x[c], 2e-4f * std::max(x[c], 0.05f)) << c;
  }
  const Rgb negative = display_decode(display_encode({-1.0f, NAN, 0.2f}));
  EXPECT_NEAR(negative[0], 0.0f, 1e-4);
  EXPECT_NEAR(negative[1], 0.0f, 1e-4);
}

TEST(DisplayOklab, SrgbBinTables) {
  const SrgbBinTables& t = srgb_bin_tables();
  EXPECT_EQ(t.edges[0], 0.0f);
  for (int c = 1; c < 256; ++c) {
    ASSERT_GT(t.edges[c], t.edges[c - 1]);
    ASSERT_EQ(srgb_bin(t.edges[c]), c);
    ASSERT_EQ(srgb_bin(std::nextafter(t.edges[c], 0.0f)), c - 1);
  }
  for (float v : {0.0f, 1e-5f, 0.01f, 0.18f, 0.5f, 0.99f, 1.0f}) EXPECT_EQ(t.bin(v), srgb_bin(v)) << v;
  EXPECT_FLOAT_EQ(srgb_decode_table()[4095], 1.0f);
}

selective::Band rotating_band(float degrees) {
  selective::Band b;
  b.qualifier.hue.reset();
  b.qualifier.chroma.enabled = false;
  b.hue.v0 = b.hue.v1 = degrees;
  return b;
}

TEST(SelectiveField, BandsAddAndGreysKeepNoColour) {
  const selective::Band one = rotating_band(30);
  const ColourField single = fill_selective_field_rows({&one});
  const ColourField twice = fill_selective_field_rows({&one, &one});
  for (std::size_t i = 0; i < single.size(); i += 997) EXPECT_EQ(twice[i], 2 * single[i]);

  const ColourField zero = fill_selective_field_rows({});
  const Rgb px{0.3f, 0.1f, 0.05f};
  EXPECT_EQ(selective::apply(px, zero), px);  // bit for bit, no round trip

  // A rotation by 350 degrees equals one by -10; a grey stays grey whatever the rotation.
  const selective::Band minus = rotating_band(-10), wrap = rotating_band(350);
  const Rgb a = selective::apply(px, fill_selective_field_rows({&minus}));
  const Rgb b = selective::apply(px, fill_selective_field_rows({&wrap}));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-4);
  const Rgb grey = selective::apply({0.184f, 0.184f, 0.184f}, single);
  const Lab g = display_encode(grey);
  EXPECT_NEAR(std::hypot(g[1], g[2]), 0.0f, 1e-4);

  // A chroma gain of -1 turns the claimed colours grey.
  selective::Band desaturate = rotating_band(0);
  desaturate.chroma.v0 = desaturate.chroma.v1 = -1.5f;
  const Lab d = display_encode(selective::apply(px, fill_selective_field_rows({&desaturate})));
  EXPECT_NEAR(std::hypot(d[1], d[2]), 0.0f, 2e-3);
}

TEST(SelectiveField, InvertedBandThatClaimsEverythingDoesNothing) {
  selective::Band b = rotating_band(40);
  b.qualifier.lightness.enabled = false;
  b.qualifier.invert = true;
  const ColourField f = fill_selective_field_rows({&b});
  EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](float v) { return v == 0.0f; }));
}

TEST(ColorizeField, DefaultBandTintsGreysTowardItsHue) {
  const colorize::Band band;
  const ColourField f = fill_colorize_field_rows({&band});
  for (float level : {0.02f, 0.184f, 0.8f}) {
    const Lab lab = display_encode(colorize::apply({level, level, level}, f));
    const float C = std::hypot(lab[1], lab[2]);
    EXPECT_NEAR(hue_degrees(lab[1], lab[2]), 250.0f, 0.5f) << level;
    EXPECT_GT(C, 0.04f);
    EXPECT_LT(C, 0.0501f);
  }
  // A saturated colour whose surrounding nodes lie outside the chroma window passes
  // bit for bit.
  const Rgb red{0.6f, 0.02f, 0.02f};
  EXPECT_EQ(colorize::apply(red, f), red);

  colorize::Band opposite;
  opposite.target_hue_deg = 70.0f;
  const ColourField cancel = fill_colorize_field_rows({&band, &opposite});
  EXPECT_NEAR(colorize_sample_grid(cancel, display_encode({0.184f, 0.184f, 0.184f}))[0], 0.0f, 1e-6);
}

TEST(Inspection, PickTakesTheMedianUnderTheBrush) {
  ImageFrame f(10, 10, 3);
  for (std::size_t r = 0; r < 10; ++r)
    for (std::size_t c = 0; c < 10; ++c)
      for (int k = 0; k < 3; ++k) f.at(r, c, k) = static_cast<float>(c) / 10.0f;
  // The pixel centres at columns 4 and 5 of row 4 lie under a brush between them:
  // the median of an even count is the upper middle value.
  const auto picked = pick_colour({0.5f, 0.45f, 0.051f}, f);
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, display_encode({0.5f, 0.5f, 0.5f}));
  EXPECT_FALSE(pick_colour({3.0f, 3.0f, 0.1f}, f));  // wholly outside
  EXPECT_FALSE(pick_colour({0.5f, 0.5f, 0.0f}, f));  // no pixel centre at the pick centre
  EXPECT_FALSE(pick_colour({NAN, 0.5f, 0.1f}, f));
  EXPECT_TRUE(pick_colour({0.55f, 0.55f, 0.0f}, f));  // radius 0 on a pixel centre
}

TEST(Inspection, MaskStrideAndHistograms) {
  struct Case {
    std::size_t rows, cols;
    std::uint64_t resolution, mask_cols, mask_rows;
  };
  // The large cases only check the arithmetic on a frame of one row or column.
  for (const Case c :
       {Case{4, 6, 288, 6, 4}, Case{1, 6000, 288, 286, 1}, Case{1, 6000, 256, 250, 1}, Case{5, 7, 0, 1, 1}}) {
    const MaskSamples m = sample_mask(ImageFrame(c.rows, c.cols, 3), c.resolution);
    EXPECT_EQ(m.columns, c.mask_cols) << c.cols << " " << c.resolution;
    EXPECT_EQ(m.rows, c.mask_rows);
  }
  MaskSink sink;
  EXPECT_FALSE(sink.latest());
  std::vector<Lab> samples(5000, Lab{0.5f, 0.0f, 0.0f});
  samples[0] = {0.9f, 0.1f, 0.05f};
  sink.put(samples, 100, 50);
  const auto data = sink.latest();
  ASSERT_TRUE(data);
  EXPECT_EQ(*std::max_element(data->lightness.begin(), data->lightness.end()), 1.0f);
  EXPECT_EQ(*std::max_element(data->hue_chroma.begin(), data->hue_chroma.end()), 1.0f);
  EXPECT_EQ(data->hue_chroma[0], 1.0f);  // grey samples land in cell (0, 0)
  EXPECT_GT(data->hue[10], 0.0f);        // only the one coloured sample weighs on hue
  MaskData empty;
  fill_histograms(empty);
  EXPECT_TRUE(std::all_of(empty.chroma.begin(), empty.chroma.end(), [](float v) { return v == 0.0f; }));
}

}  // namespace
}  // namespace tintaver::film_simulation

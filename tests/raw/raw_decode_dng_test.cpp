#include <fmt/format.h>
#include <gtest/gtest.h>

#include <utility>
#include <variant>

#include "raw/imageload.hpp"
#include "raw/librawload.hpp"
#include "raw/raw_decode.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

using gpu::HighlightHandling;
using testing::DngSpec;

std::vector<std::uint8_t> dng_bytes(const DngSpec& spec, const std::string& name) {
  const auto path = testing::scratch_dir("dng") / name;
  testing::write_dng(path, spec);
  return testing::read_bytes(path);
}

raw_decode::DecodedRaw own_decode(const std::vector<std::uint8_t>& bytes,
                                  HighlightHandling highlights = HighlightHandling::Clip, bool half = false) {
  auto result = raw_decode::decode_raw(bytes, highlights, half, look::DemosaicParams{});
  if (auto* reason = std::get_if<std::string>(&result)) ADD_FAILURE() << "declined: " << *reason;
  return std::get<raw_decode::DecodedRaw>(std::move(result));
}

TEST(DngDecode, ProbeReadsTheSyntheticCamera) {
  DngSpec spec;
  const auto bytes = dng_bytes(spec, "probe.dng");
  auto facts = librawload::libraw_facts(bytes, {});
  ASSERT_TRUE(facts) << facts.message();
  EXPECT_EQ(facts->width, 40u);
  EXPECT_EQ(facts->height, 32u);
  EXPECT_EQ(facts->cfa, cfa::kRggb);
  EXPECT_EQ(facts->mosaic_code, 5);
  ASSERT_TRUE(facts->colour);
  // The camera space is linear sRGB, so the daylight multipliers are all one.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(facts->colour->pre_mul[c] / facts->colour->pre_mul[1], 1.0f, 2e-3f);
}

// A mosaic lit only at the red photosites decodes red-dominant whatever the pattern,
// also inside a visible area with margins. (LibRaw moves odd DNG margins to even
// ones, so the pattern shift of odd crops is covered by the recentring tests.)
TEST(DngDecode, RedPhotositesComeOutRedForEveryPatternAndCrop) {
  struct Case {
    const char* pattern;
    std::optional<std::array<std::uint32_t, 4>> area;
  };
  for (const Case& c : {Case{"RGGB", {}}, Case{"BGGR", {}}, Case{"GRBG", {}}, Case{"GBRG", {}},
                        Case{"RGGB", std::array<std::uint32_t, 4>{2, 2, 32, 38}},
                        Case{"GBRG", std::array<std::uint32_t, 4>{0, 2, 30, 40}}}) {
    SCOPED_TRACE(std::string(c.pattern) + (c.area ? " cropped" : ""));
    DngSpec spec;
    spec.pattern = c.pattern;
    spec.active_area = c.area;
    spec.samples = testing::one_colour_mosaic(spec, 0, 4000, 0);
    const auto decoded = own_decode(dng_bytes(spec, "red.dng"));
    const auto& pic = decoded.picture;
    const std::size_t mid = (pic.height / 2 * pic.width + pic.width / 2) * 3;
    EXPECT_GT(pic.pixels[mid + 0], 0.5f);
    EXPECT_LT(pic.pixels[mid + 1], 0.2f);
    EXPECT_LT(pic.pixels[mid + 2], 0.05f);
    EXPECT_EQ(decoded.mosaic_code, 1);
  }
}

TEST(DngDecode, BlackAndWhiteLevelsNormaliseTheSamples) {
  DngSpec spec;
  spec.black = 256.0f;
  spec.white = 4352;
  spec.fill = 256 + 2048;  // half way between black and white
  const auto decoded = own_decode(dng_bytes(spec, "levels.dng"));
  for (std::size_t i = 0; i < decoded.picture.pixels.size(); ++i)
    ASSERT_NEAR(decoded.picture.pixels[i], 0.5f, 2e-3f) << i;
}

// The decode measures its mosaic in one pass: the highlight ceiling takes the largest
// sample as the white where the sensor saturates early (a flat plane at 3500 of 4095
// decodes as the one at 4095, while 3000 lies below the ceiling's threshold and keeps
// the nominal white), and the capture radius is the one the estimate alone gives.
TEST(DngDecode, TheMosaicIsMeasuredAsItsStepsAloneMeasureIt) {
  const auto flat = [](std::uint16_t fill) {
    DngSpec spec;
    spec.fill = fill;
    return spec;
  };
  const auto at_white = own_decode(dng_bytes(flat(4095), "white.dng"));
  EXPECT_EQ(own_decode(dng_bytes(flat(3500), "early.dng")).picture.pixels, at_white.picture.pixels);
  const auto below = own_decode(dng_bytes(flat(3000), "below.dng")).picture.pixels;
  ASSERT_FALSE(below.empty());
  EXPECT_NEAR(below[0] / at_white.picture.pixels[0], 3000.0f / 4095.0f, 1e-4f);

  struct Case {
    const char* name;
    float step;  // the right half's samples over the left half's, in the lower rows
  };
  for (const Case& c : {Case{"flat", 1.0f}, Case{"slight step", 1.01f}, Case{"hard step", 8.0f}}) {
    SCOPED_TRACE(c.name);
    DngSpec spec;
    spec.samples.assign(std::size_t{spec.width} * spec.height, 200);
    for (std::size_t r = spec.height - 12; r < spec.height; ++r)
      for (std::size_t col = spec.width / 2; col < spec.width; ++col)
        spec.samples[r * spec.width + col] = static_cast<std::uint16_t>(200.0f * c.step);
    const auto alone =
        librawload::estimate_capture_radius(spec.samples, spec.width, 0, 0, spec.width, spec.height,
                                            cfa::kRggb, spec.black, static_cast<float>(spec.white));
    EXPECT_EQ(own_decode(dng_bytes(spec, "edge.dng")).capture_radius, alone);
    EXPECT_EQ(alone.has_value(), c.step > 1.0f);
  }
}

// A mosaic read where its samples lie in the file (whole rows: the plane, or an
// active area below a top margin) decodes as the same samples copied out of a
// big-endian file do, and the mosaic the reader gives borrows them only then.
TEST(DngDecode, SamplesReadWhereTheyLieDecodeAsCopiedOnes) {
  for (const auto& area :
       {std::optional<std::array<std::uint32_t, 4>>{},
        std::optional<std::array<std::uint32_t, 4>>{std::array<std::uint32_t, 4>{4, 0, 32, 40}},
        std::optional<std::array<std::uint32_t, 4>>{std::array<std::uint32_t, 4>{2, 2, 32, 38}}}) {
    SCOPED_TRACE(area ? fmt::format("area from row {}, column {}", (*area)[0], (*area)[1]) : "the plane");
    DngSpec spec;
    spec.active_area = area;
    for (std::uint32_t i = 0; i < spec.width * spec.height; ++i)
      spec.samples.push_back(static_cast<std::uint16_t>(200 + 53 * i % 3000));
    DngSpec big = spec;
    big.big_endian = true;
    const auto bytes = dng_bytes(spec, "lying.dng");
    const auto facts = librawload::libraw_facts(bytes, {});
    ASSERT_TRUE(facts) << facts.message();
    auto read = raw_decode::read_mosaic(
        bytes, {facts->top_margin, facts->left_margin, facts->width, facts->height}, facts->mosaic_code);
    ASSERT_TRUE(std::holds_alternative<cfa::RawMosaic>(read));
    const auto& mosaic = std::get<cfa::RawMosaic>(read);
    EXPECT_EQ(!mosaic.borrowed.empty(), facts->left_margin == 0);
    EXPECT_EQ(mosaic.codes().size(), std::size_t{facts->width} * facts->height);
    const auto copied = own_decode(dng_bytes(big, "copied.dng"), HighlightHandling::Inpaint);
    EXPECT_EQ(own_decode(bytes, HighlightHandling::Inpaint).picture.pixels, copied.picture.pixels);
  }
}

TEST(DngDecode, OrientationSixTurnsThePictureUpright) {
  DngSpec spec;
  spec.width = 48;
  spec.height = 32;
  spec.orientation = 6;
  // Light only the left third of the sensor: after a quarter turn clockwise it is the top third.
  spec.samples.assign(48 * 32, 0);
  for (std::uint32_t r = 0; r < 32; ++r)
    for (std::uint32_t c = 0; c < 16; ++c) spec.samples[r * 48 + c] = 3000;
  const auto decoded = own_decode(dng_bytes(spec, "turned.dng"));
  EXPECT_EQ(decoded.facts.flip, 6);
  ASSERT_EQ(decoded.picture.width, 32u);
  ASSERT_EQ(decoded.picture.height, 48u);
  auto at = [&](std::size_t row, std::size_t col) {
    return decoded.picture.pixels[(row * 32 + col) * 3 + 1];
  };
  EXPECT_GT(at(4, 16), 0.5f);
  EXPECT_LT(at(44, 16), 0.01f);
}

TEST(DngDecode, HalfSizeMergesCells) {
  DngSpec spec;
  spec.width = 41;
  spec.height = 31;
  const auto decoded = own_decode(dng_bytes(spec, "half.dng"), HighlightHandling::Clip, true);
  EXPECT_EQ(decoded.picture.width, 21u);
  EXPECT_EQ(decoded.picture.height, 16u);
  EXPECT_EQ(decoded.mosaic_code, 255);
}

TEST(DngDecode, ExplicitAlgorithmsAndLibRawControlsDecline) {
  const auto bytes = dng_bytes(DngSpec{}, "decline.dng");
  struct Case {
    look::DemosaicParams params;
    const char* reason;
  };
  look::DemosaicParams vng, ceiling, ca, fbdd;
  vng.algorithm = look::Demosaic::Vng;
  ceiling.highlight_ceiling = 0.7f;
  ca.ca_red = std::numeric_limits<float>::quiet_NaN();
  fbdd.fbdd = look::FbddNoise::Light;
  for (const Case& c : {Case{vng, "an explicitly chosen algorithm is LibRaw's"},
                        Case{ceiling, "a LibRaw decode control is away from its default"},
                        Case{ca, "a LibRaw decode control is away from its default"},
                        Case{fbdd, "a LibRaw decode control is away from its default"}}) {
    auto result = raw_decode::decode_raw(bytes, HighlightHandling::Clip, false, c.params);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), c.reason);
  }
  look::DemosaicParams rcd;
  rcd.algorithm = look::Demosaic::Rcd;
  EXPECT_TRUE(std::holds_alternative<raw_decode::DecodedRaw>(
      raw_decode::decode_raw(bytes, HighlightHandling::Clip, false, rcd)));
}

// The device is asked for once, when the mosaic has been read and the demosaic is
// next; a decode declined before that never asks for it. A source that gives no
// device leaves the decode on the host, as without one, whether the device was still
// pending when the decode got there (the host's balanced plane made meanwhile) or not.
TEST(DngDecode, TheDeviceIsAskedForOnlyOnceTheMosaicIsRead) {
  DngSpec spec;
  spec.samples = testing::one_colour_mosaic(spec, 1, 3000, 900);
  const auto bytes = dng_bytes(spec, "asked.dng");
  const auto alone = own_decode(bytes, HighlightHandling::Inpaint);
  int asked = 0;
  for (const bool pending : {false, true}) {
    SCOPED_TRACE(pending ? "pending" : "settled");
    asked = 0;
    const raw_decode::DeviceSource none{[&]() -> gpu::GpuContext* {
                                          ++asked;
                                          return nullptr;
                                        },
                                        [pending] { return pending; }};
    auto decoded =
        raw_decode::decode_raw(bytes, HighlightHandling::Inpaint, false, look::DemosaicParams{}, none);
    ASSERT_TRUE(std::holds_alternative<raw_decode::DecodedRaw>(decoded));
    EXPECT_EQ(asked, 1);
    const auto& raw = std::get<raw_decode::DecodedRaw>(decoded);
    EXPECT_EQ(raw.picture.pixels, alone.picture.pixels);
    EXPECT_EQ(raw.capture_radius, alone.capture_radius);
  }
  look::DemosaicParams vng;
  vng.algorithm = look::Demosaic::Vng;
  const std::vector<std::uint8_t> garbage(100, 7);
  const raw_decode::DeviceSource counted{[&]() -> gpu::GpuContext* {
                                           ++asked;
                                           return nullptr;
                                         },
                                         [] { return true; }};
  for (const auto& [file, params] : {std::pair{bytes, vng}, std::pair{garbage, look::DemosaicParams{}}}) {
    asked = 0;
    EXPECT_TRUE(std::holds_alternative<std::string>(
        raw_decode::decode_raw(file, HighlightHandling::Clip, false, params, counted)));
    EXPECT_EQ(asked, 0);
  }
}

TEST(DngDecode, UnreadableFilesDeclineWithTheProbeError) {
  auto bytes = dng_bytes(DngSpec{}, "cut.dng");
  const std::vector<std::uint8_t> garbage(100, 7);
  auto result = raw_decode::decode_raw(garbage, HighlightHandling::Clip, false, {});
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result).rfind("the file's facts could not be read: ", 0), 0u);
  auto lib =
      librawload::libraw_decode(garbage, HighlightHandling::Clip, false, {}, look::Interpolation::Draft);
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.message().rfind("libraw_open_buffer failed: ", 0), 0u);
  EXPECT_FALSE(librawload::libraw_shot_facts(garbage));
  // A file cut in half is refused or decoded, never read past its end.
  bytes.resize(bytes.size() / 2);
  auto cut = raw_decode::decode_raw(bytes, HighlightHandling::Clip, false, {});
  if (auto* reason = std::get_if<std::string>(&cut)) {
    EXPECT_FALSE(reason->empty());
  }
}

TEST(DngDecode, LibRawProcessingOfTheSameFileAgrees) {
  DngSpec spec;
  spec.fill = 1000;
  const auto bytes = dng_bytes(spec, "agree.dng");
  auto lib = librawload::libraw_decode(bytes, HighlightHandling::Clip, false, {}, look::Interpolation::Draft);
  ASSERT_TRUE(lib) << lib.message();
  const auto own = own_decode(bytes);
  ASSERT_EQ(lib->width, own.picture.width);
  ASSERT_EQ(lib->height, own.picture.height);
  const std::size_t mid = (lib->height / 2 * lib->width + lib->width / 2) * 3;
  // Both develop with the daylight multipliers into the same space; LibRaw's
  // integer pipeline rounds, so they agree to within a few levels.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(lib->pixels[mid + c], own.picture.pixels[mid + c], 0.01f) << c;
}

// An action camera's daylight shot of a blown sky over grey ground: a sensor with
// weak red and blue (daylight multipliers 2 and 1.54), the sky from 1.5 to 4 times
// green's saturation, so its lower part is blown in green alone and its top in every
// colour. Some sensors saturate below the white level their files state; LibRaw then
// takes the data's own maximum as the white, and so must the own decoder, or blown
// green stays below red and blue and the sky prints pink.
TEST(DngDecode, ABlownSkyDevelopsNeutral) {
  const std::array<float, 3> sensitivity{0.5f, 1.0f, 0.65f};
  for (std::uint16_t saturation : {std::uint16_t{4095}, std::uint16_t{3890}})
    for (HighlightHandling highlights :
         {HighlightHandling::Clip, HighlightHandling::Blend, HighlightHandling::Inpaint}) {
      SCOPED_TRACE(::testing::Message()
                   << "saturation " << saturation << ", highlights " << static_cast<int>(highlights));
      DngSpec spec;
      spec.width = 64;
      spec.height = 64;
      spec.sensitivity = sensitivity;
      spec.as_shot_neutral = sensitivity;
      spec.samples.resize(64 * 64);
      for (std::uint32_t r = 0; r < 64; ++r)
        for (std::uint32_t c = 0; c < 64; ++c) {
          const float light = r < 40 ? 4.0f - 2.5f * static_cast<float>(r) / 40.0f : 0.2f;
          const float response = light * sensitivity[cfa::colour_at(cfa::kRggb, r, c)] * 4095.0f;
          spec.samples[r * 64 + c] =
              static_cast<std::uint16_t>(std::min(response, static_cast<float>(saturation)));
        }
      const auto decoded = own_decode(dng_bytes(spec, "sky.dng"), highlights);
      const auto& pic = decoded.picture;
      float worst_green = 0.0f, worst_spread = 0.0f;
      for (std::size_t r = 6; r < 34; ++r)
        for (std::size_t c = 6; c < 58; ++c) {
          const float* px = &pic.pixels[(r * 64 + c) * 3];
          const float lo = std::min({px[0], px[1], px[2]}), hi = std::max({px[0], px[1], px[2]});
          worst_green = std::max(worst_green, std::min(px[0], px[2]) - px[1]);
          worst_spread = std::max(worst_spread, (hi - lo) / hi);
        }
      EXPECT_LT(worst_green, 0.01f);
      EXPECT_LT(worst_spread, 0.03f);
      // The ground keeps its grey, a fifth of green's saturation.
      const float* ground = &pic.pixels[(52 * 64 + 32) * 3];
      const float level = highlights == HighlightHandling::Clip ? 0.2f : 0.2f * 0.5f * 2.05f;
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(ground[k], level * (saturation == 4095 ? 1.0f : 4095.0f / 3890.0f), 0.01f) << k;
    }
}

TEST(DngDecode, EmbeddedPreviewIsFound) {
  DngSpec spec;
  spec.preview_jpeg = testing::flat_jpeg(16, 8, {200, 40, 40});
  spec.preview_width = 16;
  spec.preview_height = 8;
  auto thumb = librawload::libraw_thumbnail(dng_bytes(spec, "preview.dng"));
  ASSERT_TRUE(thumb) << thumb.message();
  ASSERT_TRUE(*thumb);
  auto jpeg = imageload::decode_jpeg((*thumb)->jpeg);
  ASSERT_TRUE(jpeg) << jpeg.message();
  EXPECT_EQ(jpeg->width, 16u);
  EXPECT_EQ(jpeg->height, 8u);
  EXPECT_NEAR(jpeg->bytes[0], 200, 4);
  EXPECT_NEAR(jpeg->bytes[1], 40, 4);
  auto none = librawload::libraw_thumbnail(dng_bytes(DngSpec{}, "nopreview.dng"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace tintaver

#include <gtest/gtest.h>

#include <variant>

#include "support/raw_fixtures.hpp"
#include "raw/imageload.hpp"
#include "raw/librawload.hpp"
#include "raw/raw_decode.hpp"

namespace tintaver {
namespace {

using testing::DngSpec;

std::vector<std::uint8_t> dng_bytes(const DngSpec& spec, const std::string& name) {
  const auto path = testing::scratch_dir("dng") / name;
  testing::write_dng(path, spec);
  return testing::read_bytes(path);
}

raw_decode::DecodedRaw own_decode(const std::vector<std::uint8_t>& bytes, std::uint8_t highlights = 0,
                                  bool half = false) {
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
  for (std::size_t i = 0; i < decoded.picture.pixels.size(); ++i) ASSERT_NEAR(decoded.picture.pixels[i], 0.5f, 2e-3f) << i;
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
  auto at = [&](std::size_t row, std::size_t col) { return decoded.picture.pixels[(row * 32 + col) * 3 + 1]; };
  EXPECT_GT(at(4, 16), 0.5f);
  EXPECT_LT(at(44, 16), 0.01f);
}

TEST(DngDecode, HalfSizeMergesCells) {
  DngSpec spec;
  spec.width = 41;
  spec.height = 31;
  const auto decoded = own_decode(dng_bytes(spec, "half.dng"), 0, true);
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
    auto result = raw_decode::decode_raw(bytes, 0, false, c.params);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), c.reason);
  }
  look::DemosaicParams rcd;
  rcd.algorithm = look::Demosaic::Rcd;
  EXPECT_TRUE(std::holds_alternative<raw_decode::DecodedRaw>(raw_decode::decode_raw(bytes, 0, false, rcd)));
}

TEST(DngDecode, UnreadableFilesDeclineWithTheProbeError) {
  auto bytes = dng_bytes(DngSpec{}, "cut.dng");
  const std::vector<std::uint8_t> garbage(100, 7);
  auto result = raw_decode::decode_raw(garbage, 0, false, {});
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result).rfind("the file's facts could not be read: ", 0), 0u);
  auto lib = librawload::libraw_decode(garbage, 0, false, {}, look::Interpolation::Draft);
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.message().rfind("libraw_open_buffer failed: ", 0), 0u);
  EXPECT_FALSE(librawload::libraw_shot_facts(garbage));
  // A file cut in half is refused or decoded, never read past its end.
  bytes.resize(bytes.size() / 2);
  auto cut = raw_decode::decode_raw(bytes, 0, false, {});
  if (auto* reason = std::get_if<std::string>(&cut)) {
    EXPECT_FALSE(reason->empty());
  }
}

TEST(DngDecode, LibRawProcessingOfTheSameFileAgrees) {
  DngSpec spec;
  spec.fill = 1000;
  const auto bytes = dng_bytes(spec, "agree.dng");
  auto lib = librawload::libraw_decode(bytes, 0, false, {}, look::Interpolation::Draft);
  ASSERT_TRUE(lib) << lib.message();
  const auto own = own_decode(bytes);
  ASSERT_EQ(lib->width, own.picture.width);
  ASSERT_EQ(lib->height, own.picture.height);
  const std::size_t mid = (lib->height / 2 * lib->width + lib->width / 2) * 3;
  // Both develop with the daylight multipliers into the same space; LibRaw's
  // integer pipeline rounds, so they agree to within a few levels.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(lib->pixels[mid + c], own.picture.pixels[mid + c], 0.01f) << c;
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

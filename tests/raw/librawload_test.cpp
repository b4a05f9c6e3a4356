#include "raw/librawload.hpp"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "raw/raw_decode.hpp"
#include "spectral/white_balance.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver {
namespace {

using gpu::HighlightHandling;

TEST(LibRawLoad, AsShotGainsFixTheMissingMultipliers) {
  librawload::CameraColour c;
  c.colors = 3;
  c.pre_mul = {2.0f, 1.0f, 1.5f, 0.0f};
  c.cam_mul = {2.0f, 1.0f, 1.5f, 0.0f};  // the fourth entry takes the second's place
  for (int r = 0; r < 3; ++r) c.rgb_cam[r][r] = 1.0f;
  // As-shot equals daylight: d = 1 everywhere, so the white is W x (1,1,1) = row sums.
  const auto clip = *librawload::as_shot_gains(c, HighlightHandling::Clip);
  const auto blend = *librawload::as_shot_gains(c, HighlightHandling::Blend);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(clip[k], 1.0f, 1e-5f);   // smallest over smallest
    EXPECT_NEAR(blend[k], 1.0f, 1e-5f);  // largest over largest
  }
  c.cam_mul = {1.0f, 1.0f, 1.0f, 0.0f};
  const auto warm = *librawload::as_shot_gains(c, HighlightHandling::Clip);
  EXPECT_LT(warm[0], warm[2]);  // a redder camera white needs less red gain
  // A camera matrix that sends the white to zero gives no gains rather than infinite ones.
  librawload::CameraColour dark = c;
  dark.rgb_cam = {};
  EXPECT_FALSE(librawload::as_shot_gains(dark, HighlightHandling::Clip));
  EXPECT_TRUE(librawload::colour_is_valid(c));
  c.cam_mul[2] = 0.0f;
  EXPECT_FALSE(librawload::colour_is_valid(c));
}

TEST(LibRawLoad, ProcessingParametersFollowTheDemosaicControls) {
  look::DemosaicParams p;
  p.wavelet_threshold = 40.0f;
  struct Case {
    look::Demosaic algorithm;
    look::Interpolation interpolation;
    unsigned filters;
    int quality;
    float threshold;
  };
  using D = look::Demosaic;
  using I = look::Interpolation;
  for (const Case& c :
       {Case{D::Rcd, I::Full, 0x94949494, 3, 40.0f}, Case{D::Auto, I::Full, 0x94949494, -1, 40.0f},
        Case{D::Auto, I::Draft, 9, 0, 40.0f}, Case{D::Auto, I::Full, 9, -1, 40.0f},
        Case{D::Dcb, I::Draft, 9, 4, 40.0f}, Case{D::Dht, I::Full, 0x94949494, 11, 0.0f},
        Case{D::Aahd, I::Full, 0x94949494, 12, 0.0f}}) {
    p.algorithm = c.algorithm;
    const auto params =
        librawload::processing_params(HighlightHandling::Blend, p, c.interpolation, c.filters);
    EXPECT_EQ(params.user_qual, c.quality) << int(c.algorithm);
    EXPECT_EQ(params.threshold, c.threshold) << int(c.algorithm);
    EXPECT_EQ(params.highlight, 2);
  }
  p.median_passes = std::numeric_limits<float>::quiet_NaN();
  p.dcb_iterations = 1e30f;
  const auto odd = librawload::processing_params(HighlightHandling::Inpaint, p, I::Full, 0);
  EXPECT_EQ(odd.med_passes, 0);
  EXPECT_EQ(odd.dcb_iterations, std::numeric_limits<int>::max());
  EXPECT_EQ(odd.highlight, 3);
}

TEST(LibRawLoad, OrientationSixMapsTheFirstPixelToTheLastSourceRow) {
  const librawload::Orientation o{6, 6000, 4000};
  EXPECT_EQ(o.out_width(), 4000u);
  EXPECT_EQ(o.out_height(), 6000u);
  EXPECT_EQ(o.index(0, 0), 6000u * 3999u);
  const librawload::Orientation half{3, 6000, 4000};
  EXPECT_EQ(half.index(0, 0), 6000u * 4000u - 1u);
}

// Every orientation's output index of a source pixel is where its index() reads that
// pixel from, and the output indices of the source pixels cover the output once.
TEST(LibRawLoad, OutputIndexIsWhereTheOrientationPutsASourcePixel) {
  const std::size_t w = 5, h = 3;
  for (int flip = 0; flip < 8; ++flip) {
    const librawload::Orientation o{flip, w, h};
    std::vector<int> hits(w * h, 0);
    for (std::size_t row = 0; row < o.out_height(); ++row)
      for (std::size_t col = 0; col < o.out_width(); ++col) {
        const std::size_t src = o.index(row, col);
        EXPECT_EQ(o.output_index(src % w, src / w), row * o.out_width() + col)
            << flip << " " << row << "," << col;
      }
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) ++hits.at(o.output_index(x, y));
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), static_cast<std::ptrdiff_t>(w * h)) << flip;
  }
}

std::vector<std::uint16_t> plane_with_edge(std::size_t w, std::size_t h, float contrast) {
  std::vector<std::uint16_t> s(w * h, 200);
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = w / 2; c < w; ++c) s[r * w + c] = static_cast<std::uint16_t>(200 * contrast);
  return s;
}

TEST(LibRawLoad, CaptureRadiusComesFromTheSharpestGreenStep) {
  const std::size_t w = 32, h = 32;
  const auto flat = std::vector<std::uint16_t>(w * h, 500);
  EXPECT_FALSE(librawload::estimate_capture_radius(flat, w, 0, 0, w, h, 0, 0.0f, 4095.0f));
  // A slight step gives a ratio barely above one: the radius is capped at 2.
  const auto soft = plane_with_edge(w, h, 1.01f);
  EXPECT_EQ(librawload::estimate_capture_radius(soft, w, 0, 0, w, h, 0, 0.0f, 4095.0f), 2.0f);
  const auto hard = plane_with_edge(w, h, 8.0f);
  const auto r = librawload::estimate_capture_radius(hard, w, 0, 0, w, h, 0, 0.0f, 4095.0f);
  ASSERT_TRUE(r);
  EXPECT_NEAR(*r, std::sqrt(1.0f / std::log(8.0f)), 1e-5f);
  // An area that does not fit the plane gives nothing rather than reading outside it.
  EXPECT_FALSE(librawload::estimate_capture_radius(hard, w, 4, 4, w, h, 0, 0.0f, 4095.0f));
}

std::vector<std::uint8_t> camera_raw_bytes() {
  return testing::read_bytes(testing::camera_raw_file());
}

std::array<double, 3> channel_means(std::span<const float> rgb) {
  std::array<double, 3> m{};
  for (std::size_t i = 0; i < rgb.size(); ++i) m[i % 3] += rgb[i];
  for (double& v : m) v /= static_cast<double>(rgb.size() / 3);
  return m;
}

// The own decoder follows LibRaw's processing: the same black levels, the same
// white (lowered to the data's own maximum by LibRaw's highlight ceiling), the same
// daylight multipliers and output space, so the two routes' pictures have the same
// channel means.
// A plain DNG's plane read straight from the file is LibRaw's unpacked plane sample
// for sample, with the same size, pattern name and levels: in either byte order,
// through a linearisation curve, with black levels and orientations.
TEST(LibRawLoad, StoredPlanesReadAsLibRawUnpacksThem) {
  struct Case {
    const char* name;
    testing::DngSpec spec;
  };
  std::vector<Case> cases;
  testing::DngSpec ramp;
  ramp.width = 36;
  ramp.height = 22;
  for (std::uint32_t i = 0; i < ramp.width * ramp.height; ++i)
    ramp.samples.push_back(static_cast<std::uint16_t>(37 * i % 4096));
  cases.push_back({"plain", ramp});
  testing::DngSpec big = ramp;
  big.big_endian = true;
  cases.push_back({"big-endian", big});
  testing::DngSpec curved = ramp;
  for (std::uint16_t v = 0; v < 4096; ++v)
    curved.linearization.push_back(static_cast<std::uint16_t>(v * v / 4096 + 3));
  cases.push_back({"linearised", curved});
  testing::DngSpec curved_big = curved;
  curved_big.big_endian = true;
  cases.push_back({"linearised big-endian", curved_big});
  testing::DngSpec levels = ramp;
  levels.black = 256.0f;
  levels.white = 4000;
  levels.pattern = "GBRG";
  levels.orientation = 6;
  cases.push_back({"levels, turned", levels});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = testing::scratch_dir("stored") / "plane.dng";
    testing::write_dng(path, c.spec);
    const auto bytes = testing::read_bytes(path);
    const auto stored = librawload::read_stored_plane(bytes);
    ASSERT_TRUE(stored.has_value());
    const auto unpacked = librawload::unpack_sensor_plane(bytes);
    ASSERT_TRUE(unpacked) << unpacked.message();
    EXPECT_EQ(stored->width, unpacked->width);
    EXPECT_EQ(stored->height, unpacked->height);
    EXPECT_EQ(stored->components, unpacked->components);
    EXPECT_EQ(stored->integer, unpacked->integer);
    EXPECT_EQ(stored->cfa_name, unpacked->cfa_name);
    EXPECT_EQ(stored->black, unpacked->black);
    EXPECT_EQ(stored->white, unpacked->white);
    EXPECT_TRUE(std::ranges::equal(stored->samples, unpacked->samples));
    const auto read = librawload::read_sensor_plane(bytes);
    ASSERT_TRUE(read) << read.message();
    EXPECT_TRUE(std::ranges::equal(read->samples, stored->samples));
    // Samples stored as they are read are borrowed where they lie in the bytes, the
    // same samples; any others (another byte order, a curve) are not borrowed.
    const auto borrowed = librawload::borrow_stored_plane(bytes);
    const bool as_stored = !c.spec.big_endian && c.spec.linearization.empty();
    ASSERT_EQ(borrowed.has_value(), as_stored);
    if (!borrowed) continue;
    EXPECT_TRUE(borrowed->samples.empty());
    EXPECT_TRUE(std::ranges::equal(borrowed->borrowed, unpacked->samples));
    const auto* first = reinterpret_cast<const std::uint8_t*>(borrowed->borrowed.data());
    EXPECT_TRUE(first >= bytes.data() &&
                first + 2 * borrowed->borrowed.size() <= bytes.data() + bytes.size());
    EXPECT_EQ(borrowed->cfa_name, unpacked->cfa_name);
    EXPECT_EQ(borrowed->black, unpacked->black);
    EXPECT_EQ(borrowed->white, unpacked->white);
  }
}

// Files whose samples LibRaw would not copy as one stored run, or would measure a black
// level in, are left to LibRaw: a plane in several strips, margins around the active
// area, a masked area, a file cut short, and no DNG at all; what the reader then gives
// is LibRaw's.
TEST(LibRawLoad, OtherPlanesAreLeftToLibRaw) {
  testing::DngSpec strips;
  strips.rows_per_strip = 8;
  testing::DngSpec margins;
  margins.black = 256.0f;
  margins.samples = testing::one_colour_mosaic(margins, 1, 3000, 200);
  margins.active_area = std::array<std::uint32_t, 4>{2, 4, 30, 36};
  testing::DngSpec masked;
  masked.width = 44;
  masked.active_area = std::array<std::uint32_t, 4>{0, 4, 32, 44};
  masked.masked_area = std::array<std::uint32_t, 4>{0, 0, 32, 4};
  for (const auto& [name, spec] :
       {std::pair{"strips", strips}, std::pair{"margins", margins}, std::pair{"masked", masked}}) {
    SCOPED_TRACE(name);
    const auto path = testing::scratch_dir("unstored") / "plane.dng";
    testing::write_dng(path, spec);
    const auto bytes = testing::read_bytes(path);
    const auto stored = librawload::read_stored_plane(bytes);
    const auto unpacked = librawload::unpack_sensor_plane(bytes);
    ASSERT_TRUE(unpacked) << unpacked.message();
    if (stored) {
      // Taken, it must still be LibRaw's plane.
      EXPECT_TRUE(std::ranges::equal(stored->samples, unpacked->samples));
      EXPECT_EQ(stored->black, unpacked->black);
    }
    const auto read = librawload::read_sensor_plane(bytes);
    ASSERT_TRUE(read) << read.message();
    EXPECT_TRUE(std::ranges::equal(read->samples, unpacked->samples));
    EXPECT_EQ(read->black, unpacked->black);
  }
  const auto path = testing::scratch_dir("unstored") / "cut.dng";
  testing::write_dng(path, testing::DngSpec{});
  auto cut = testing::read_bytes(path);
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(librawload::read_stored_plane(cut));
  EXPECT_FALSE(librawload::read_stored_plane(std::vector<std::uint8_t>(100, 7)));
  EXPECT_FALSE(librawload::read_sensor_plane(std::vector<std::uint8_t>(100, 7)));
}

TEST(LibRawLoad, RealCameraFileDecodesThroughBothRoutesAlike) {
  const auto bytes = camera_raw_bytes();
  auto facts = librawload::libraw_shot_facts(bytes);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->make, "Canon");
  for (bool half : {true, false}) {
    SCOPED_TRACE(half ? "half size" : "full size");
    auto own = raw_decode::decode_raw(bytes, HighlightHandling::Clip, half, {});
    ASSERT_TRUE(std::holds_alternative<raw_decode::DecodedRaw>(own)) << std::get<std::string>(own);
    const auto& mine = std::get<raw_decode::DecodedRaw>(own).picture;
    auto lib = librawload::libraw_decode(bytes, HighlightHandling::Clip, half, {}, look::Interpolation::Full);
    ASSERT_TRUE(lib) << lib.message();
    ASSERT_EQ(lib->width, mine.width);
    ASSERT_EQ(lib->height, mine.height);
    const auto a = channel_means(lib->pixels), b = channel_means(mine.pixels);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(b[c] / a[c], 1.0, 0.03) << c;
  }
}

// The camera shot with its automatic white balance and the file keeps no result of it
// (LibRaw's -1 mark): the file states no as-shot white, so neither route makes one up;
// the picture keeps the daylight multipliers it is developed with.
TEST(LibRawLoad, RealCameraFileWithoutAsShotWhiteKeepsTheDaylightMultipliers) {
  const auto bytes = camera_raw_bytes();
  auto probe = librawload::libraw_facts(bytes, {});
  ASSERT_TRUE(probe) << probe.message();
  EXPECT_EQ(probe->raw_colour.cam_mul[0], -1.0f);
  EXPECT_FALSE(probe->colour);

  auto own = raw_decode::decode_raw(bytes, HighlightHandling::Inpaint, true, {});
  ASSERT_TRUE(std::holds_alternative<raw_decode::DecodedRaw>(own)) << std::get<std::string>(own);
  EXPECT_FALSE(std::get<raw_decode::DecodedRaw>(own).facts.colour);
  auto lib =
      librawload::libraw_decode(bytes, HighlightHandling::Inpaint, true, {}, look::Interpolation::Full);
  ASSERT_TRUE(lib) << lib.message();
  EXPECT_FALSE(lib->colour);
}

}  // namespace
}  // namespace tintaver

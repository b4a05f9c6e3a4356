#include "raw/imageload.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "export/export.hpp"
#include "support/hostile_files.hpp"
#include "support/raw_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tintaver {
namespace {

TEST(ImageLoad, StillsOfEveryFormatAndDepthDecode) {
  const auto dir = testing::scratch_dir("stills");
  const std::uint32_t w = 5, h = 3;
  std::vector<float> values(w * h * 3);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<float>(i) / static_cast<float>(values.size());
  struct Case {
    std::string name;
    float tolerance;
  };
  std::vector<std::uint16_t> png8(values.size()), png16(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    png8[i] = static_cast<std::uint16_t>(std::lround(values[i] * 255));
    png16[i] = static_cast<std::uint16_t>(std::lround(values[i] * 65535));
  }
  testing::write_png(dir / "a8.png", w, h, 8, 3, png8);
  testing::write_png(dir / "a16.png", w, h, 16, 3, png16);
  testing::write_tiff(dir / "a8.tif", w, h, 8, values);
  testing::write_tiff(dir / "a16.tif", w, h, 16, values);
  testing::write_tiff(dir / "a32.tif", w, h, 32, values);
  for (const Case& c : {Case{"a8.png", 0.5f / 255}, Case{"a16.png", 0.5f / 65535}, Case{"a8.tif", 0.5f / 255},
                        Case{"a16.tif", 0.5f / 65535}, Case{"a32.tif", 0.0f}}) {
    SCOPED_TRACE(c.name);
    auto img = imageload::read_still(dir / c.name);
    ASSERT_TRUE(img) << img.message();
    ASSERT_EQ(img->width, w);
    ASSERT_EQ(img->height, h);
    for (std::size_t i = 0; i < values.size(); ++i)
      ASSERT_NEAR(img->samples[i], values[i], c.tolerance + 1e-7f) << i;
    EXPECT_EQ(img->was_float, c.name == "a32.tif");
  }
  // Grey and grey-with-alpha PNGs expand to RGB; a JPEG decodes near its colour.
  testing::write_png(dir / "g.png", 2, 1, 8, 2, {255, 0, 51, 255});
  auto grey = imageload::read_still(dir / "g.png");
  ASSERT_TRUE(grey) << grey.message();
  EXPECT_EQ(grey->samples, (std::vector<float>{1, 1, 1, 0.2f, 0.2f, 0.2f}));
  testing::write_bytes(dir / "c.jpg", testing::flat_jpeg(8, 8, {255, 128, 0}));
  auto jpeg = imageload::read_still(dir / "c.jpg");
  ASSERT_TRUE(jpeg) << jpeg.message();
  EXPECT_NEAR(jpeg->samples[0], 1.0f, 0.02f);
  EXPECT_NEAR(jpeg->samples[1], 0.5f, 0.02f);
}

std::vector<std::uint8_t> png_chunk(const char* type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  auto be32 = [&](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  be32(static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  be32(crc);
  return out;
}

TEST(ImageLoad, HostileFilesGetClearErrors) {
  const auto dir = testing::scratch_dir("hostile");
  // A PNG header claiming 100000 x 100000 pixels over a few bytes of data.
  std::vector<std::uint8_t> bomb{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const std::vector<std::uint8_t> ihdr{0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0, 8, 2, 0, 0, 0};
  for (auto part :
       {png_chunk("IHDR", ihdr), png_chunk("IDAT", {0x78, 0x9c, 3, 0, 0, 0, 0, 1}), png_chunk("IEND", {})})
    bomb.insert(bomb.end(), part.begin(), part.end());
  auto r = imageload::decode_still(bomb);
  ASSERT_FALSE(r);
  EXPECT_NE(r.message().find("PNG"), std::string::npos) << r.message();
  // A TIFF with absurd dimensions is refused before anything is allocated.
  testing::write_tiff(dir / "t.tif", 4, 4, 8, std::vector<float>(48, 0.5f));
  auto tiff = testing::read_bytes(dir / "t.tif");
  for (std::size_t i = 8; i + 12 <= tiff.size(); ++i) {
    std::uint16_t tag;
    std::memcpy(&tag, &tiff[i], 2);
    std::uint16_t type;
    std::memcpy(&type, &tiff[i + 2], 2);
    if ((tag == 256 || tag == 257) && (type == 3 || type == 4)) {
      const std::uint32_t big = 4000000000u;
      std::memcpy(&tiff[i + 2], "\x04\x00", 2);
      std::memcpy(&tiff[i + 8], &big, 4);
    }
  }
  auto absurd = imageload::decode_still(tiff);
  ASSERT_FALSE(absurd);
  // So is one claiming thousands of samples a pixel, whose scanlines would be gigabytes.
  auto samples = testing::read_bytes(dir / "t.tif");
  for (std::size_t i = 8; i + 12 <= samples.size(); ++i) {
    std::uint16_t tag, type;
    std::memcpy(&tag, &samples[i], 2);
    std::memcpy(&type, &samples[i + 2], 2);
    if (tag == 277 && type == 3) {
      const std::uint16_t many = 59139;
      std::memcpy(&samples[i + 8], &many, 2);
    }
    if ((tag == 258 || tag == 339) && type == 3) {  // one size and format for all of them
      const std::uint32_t one = 1, value = tag == 258 ? 8 : 1;
      std::memcpy(&samples[i + 4], &one, 4);
      std::memcpy(&samples[i + 8], &value, 4);
    }
  }
  auto wide = imageload::decode_still(samples);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.message(), "TIFF: 59139 samples a pixel are more than this program reads");
  // Truncated files of each format and a file of the wrong kind.
  testing::write_png(dir / "p.png", 16, 16, 8, 3, std::vector<std::uint16_t>(16 * 16 * 3, 9));
  for (const char* name : {"p.png", "t.tif"}) {
    auto bytes = testing::read_bytes(dir / name);
    bytes.resize(bytes.size() / 2);
    EXPECT_FALSE(imageload::decode_still(bytes)) << name;
  }
  auto jpeg = testing::flat_jpeg(64, 64, {1, 2, 3});
  jpeg.resize(jpeg.size() / 2);
  auto cut = imageload::decode_still(jpeg);  // libjpeg would pad the cut stream with grey
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.message(), "JPEG: Premature end of JPEG file");
  auto other = imageload::decode_still(std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.message(), "the file is not a PNG, JPEG or TIFF picture");
  auto missing = imageload::read_still(dir / "nothing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message(), "No such file or directory (os error 2)");
}

// A JPEG that lacks only its end marker holds all of its scan: it reads as the whole
// file does. Cut inside the scan it still fails, and so does one cut a few bytes
// before the marker, where the last blocks are missing.
TEST(ImageLoad, AJpegWithoutItsEndMarkerReadsButACutScanDoesNot) {
  // Noise, so that the scan is long and its last blocks lie in its last bytes.
  std::vector<std::uint8_t> rgb(64 * 48 * 3);
  std::uint32_t x = 5;
  for (auto& v : rgb) v = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  auto encoded = encode_jpeg_bytes(rgb, 64, 48, 90);
  ASSERT_TRUE(encoded) << encoded.message();
  const std::vector<std::uint8_t> whole = *encoded;
  ASSERT_GE(whole.size(), 2u);
  ASSERT_EQ(whole[whole.size() - 2], 0xFF);
  ASSERT_EQ(whole[whole.size() - 1], 0xD9);
  auto expected = imageload::decode_jpeg(whole);
  ASSERT_TRUE(expected) << expected.message();
  auto unended = imageload::decode_jpeg(std::span(whole).first(whole.size() - 2));
  ASSERT_TRUE(unended) << unended.message();
  EXPECT_EQ(unended->bytes, expected->bytes);
  for (const std::size_t cut : {whole.size() / 2, whole.size() - 12}) {
    auto short_scan = imageload::decode_jpeg(std::span(whole).first(cut));
    ASSERT_FALSE(short_scan) << cut;
    EXPECT_EQ(short_scan.message(), "JPEG: Premature end of JPEG file");
  }
}

// A PNG written by hand: every row filtered with the type `filters` gives it in turn,
// the deflated stream cut into IDAT chunks of `piece` bytes.
std::vector<std::uint8_t> filtered_png(std::uint32_t w, std::uint32_t h, int bits, int channels,
                                       const std::vector<std::uint16_t>& samples,
                                       const std::vector<int>& filters, std::size_t piece) {
  const std::size_t bpp = static_cast<std::size_t>(channels) * (bits / 8), stride = w * bpp;
  std::vector<std::uint8_t> raw(h * stride);
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (bits == 16) {
      raw[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);
      raw[2 * i + 1] = static_cast<std::uint8_t>(samples[i]);
    } else {
      raw[i] = static_cast<std::uint8_t>(samples[i]);
    }
  std::vector<std::uint8_t> stream;
  for (std::size_t r = 0; r < h; ++r) {
    const int type = filters[r % filters.size()];
    stream.push_back(static_cast<std::uint8_t>(type));
    for (std::size_t i = 0; i < stride; ++i) {
      const int x = raw[r * stride + i];
      const int a = i >= bpp ? raw[r * stride + i - bpp] : 0;
      const int b = r > 0 ? raw[(r - 1) * stride + i] : 0;
      const int c = r > 0 && i >= bpp ? raw[(r - 1) * stride + i - bpp] : 0;
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const int predictor = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth : 0;
      stream.push_back(static_cast<std::uint8_t>(x - predictor));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(stream.size()));
  std::vector<std::uint8_t> deflated(size);
  EXPECT_EQ(compress2(deflated.data(), &size, stream.data(), static_cast<uLong>(stream.size()), 6), Z_OK);
  deflated.resize(size);
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto add = [&](const std::vector<std::uint8_t>& part) {
    png.insert(png.end(), part.begin(), part.end());
  };
  const std::uint8_t colour = channels == 4 ? 6 : 2;
  add(png_chunk("IHDR", {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                         static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w),
                         static_cast<std::uint8_t>(h >> 24), static_cast<std::uint8_t>(h >> 16),
                         static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                         static_cast<std::uint8_t>(bits), colour, 0, 0, 0}));
  add(png_chunk("gAMA", {0, 0, 0xb1, 0x8f}));
  for (std::size_t k = 0; k < deflated.size(); k += piece)
    add(png_chunk("IDAT", std::vector<std::uint8_t>(deflated.begin() + static_cast<std::ptrdiff_t>(k),
                                                    deflated.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                           k + piece, deflated.size())))));
  add(png_chunk("IEND", {}));
  return png;
}

TEST(ImageLoad, PngRowsOfEveryFilterDepthAndAlphaDecodeToTheirSamples) {
  struct Case {
    int bits, channels;
    std::vector<int> filters;
    std::size_t piece;
  };
  // A small picture, and one whose rows are undone in several pieces of a row, the
  // last one short, on rows more than the threads that undo them side by side.
  for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{7, 9}, {600, 61}})
    for (const Case& c :
         {Case{16, 3, {0, 1, 2, 3, 4}, 1 << 20}, Case{16, 3, {4}, 5}, Case{16, 4, {3, 1, 4, 2, 0}, 17},
          Case{8, 3, {1, 2, 3, 4, 0}, 1 << 20}, Case{8, 4, {4, 3, 2, 1}, 3}, Case{8, 3, {3}, 64}}) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h << ", " << c.bits << " bits, " << c.channels
                                        << " channels, IDAT of " << c.piece);
      const std::uint16_t top = c.bits == 16 ? 65535 : 255;
      std::vector<std::uint16_t> samples(std::size_t{w} * h * c.channels);
      std::uint32_t state = 12345;
      for (auto& v : samples) {
        state = state * 1103515245u + 12345u;
        v = static_cast<std::uint16_t>((state >> 8) % (top + 1u));
      }
      const std::vector<std::uint8_t> png =
          filtered_png(w, h, c.bits, c.channels, samples, c.filters, c.piece);
      const auto code_of = [&](std::size_t p, std::size_t k) {
        return samples[p * c.channels + k] * (c.bits == 8 ? 257u : 1u);
      };
      auto decoded = imageload::decode_still_samples(png);
      ASSERT_TRUE(decoded) << decoded.message();
      ASSERT_EQ(decoded->width, w);
      ASSERT_EQ(decoded->height, h);
      ASSERT_EQ(decoded->codes.size(), std::size_t{w} * h * 3);
      for (std::size_t p = 0; p < std::size_t{w} * h; ++p)
        for (std::size_t k = 0; k < 3; ++k)
          ASSERT_EQ(decoded->codes[p * 3 + k], code_of(p, k)) << p << "," << k;
      // Read from its file with a conversion, each code is handed over with its place in
      // the float picture: here made the float of its value, plus one.
      profile_generator::TempDir dir;
      const imageload::CodeConversion plus_one = [](const std::uint16_t* codes, float* out,
                                                    std::size_t pixels) {
        for (std::size_t i = 0; i < pixels * 3; ++i) out[i] = static_cast<float>(codes[i]) + 1.0f;
      };
      const auto path = dir.write("picture.png", std::string(png.begin(), png.end()));
      auto converted = imageload::read_still_samples(path, &plus_one);
      ASSERT_TRUE(converted) << converted.message();
      ASSERT_TRUE(converted->converted);
      ASSERT_EQ(converted->floats.size(), std::size_t{w} * h * 3);
      for (std::size_t p = 0; p < std::size_t{w} * h; ++p)
        for (std::size_t k = 0; k < 3; ++k)
          ASSERT_EQ(converted->floats[p * 3 + k] - static_cast<float>(code_of(p, k)), 1.0f) << p << "," << k;
    }
  // A picture's data whose CRC does not match, or whose row names an unknown filter, is refused.
  for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{7, 9}, {600, 61}}) {
    std::vector<std::uint16_t> flat(std::size_t{w} * h * 3, 300);
    auto broken = filtered_png(w, h, 16, 3, flat, {1}, 1 << 20);
    broken[broken.size() - 12 - 1] ^= 1;  // the last byte of the IDAT's CRC
    auto crc = imageload::decode_still_samples(broken);
    ASSERT_FALSE(crc);
    EXPECT_NE(crc.message().find("PNG"), std::string::npos) << crc.message();
    const auto unknown_filter = filtered_png(w, h, 16, 3, flat, {2, 4, 2, 5}, 1 << 20);
    auto unknown = imageload::decode_still_samples(unknown_filter);
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.message().find("PNG"), std::string::npos) << unknown.message();
    // Read from its file with a conversion too.
    profile_generator::TempDir dir;
    const imageload::CodeConversion any = [](const std::uint16_t*, float* out, std::size_t pixels) {
      std::fill(out, out + pixels * 3, 0.0f);
    };
    auto unknown_read = imageload::read_still_samples(
        dir.write("unknown.png", std::string(unknown_filter.begin(), unknown_filter.end())), &any);
    ASSERT_FALSE(unknown_read);
    EXPECT_NE(unknown_read.message().find("PNG"), std::string::npos) << unknown_read.message();
  }
}

// A picture large enough for the pool to give its buffers their memory beside the
// inflate, in many chunks, from memory and read from its file (straight into the
// memory it is inflated from): its samples come out whole, with memory for the float
// picture beside them, and a chunk in the middle whose CRC does not match refuses it.
TEST(ImageLoad, ALargePngInManyChunksDecodesWholeAndChecksEveryChunk) {
  profile_generator::TempDir dir;
  const auto from_file = [&](const std::vector<std::uint8_t>& png) {
    return imageload::read_still_samples(dir.write("picture.png", std::string(png.begin(), png.end())));
  };
  constexpr std::uint32_t w = 1500, h = 1000;
  std::vector<std::uint16_t> samples(std::size_t{w} * h * 3);
  std::uint32_t state = 777;
  for (auto& v : samples) {
    state = state * 1103515245u + 12345u;
    v = static_cast<std::uint16_t>(state >> 16);
  }
  const std::vector<std::uint8_t> png = filtered_png(w, h, 16, 3, samples, {0, 1, 2, 3, 4}, 1 << 16);
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "read from its file" : "from memory");
    auto decoded = file ? from_file(png) : imageload::decode_still_samples(png);
    ASSERT_TRUE(decoded) << decoded.message();
    ASSERT_EQ(decoded->codes.size(), samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), decoded->codes.begin()));
    EXPECT_GE(decoded->spare.size(), samples.size());
  }
  // Read from its file with a conversion, the codes come as floats of their values.
  const imageload::CodeConversion as_float = [](const std::uint16_t* codes, float* out, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels * 3; ++i) out[i] = static_cast<float>(codes[i]);
  };
  auto converted =
      imageload::read_still_samples(dir.write("picture.png", std::string(png.begin(), png.end())), &as_float);
  ASSERT_TRUE(converted) << converted.message();
  ASSERT_EQ(converted->floats.size(), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), converted->floats.begin(),
                         [](std::uint16_t code, float v) { return static_cast<float>(code) == v; }));

  // The 42nd IDAT's CRC: chunks are walked from the signature on.
  std::vector<std::uint8_t> broken = png;
  std::size_t pos = 8, idat = 0;
  while (pos + 12 <= broken.size()) {
    const std::size_t length = (std::size_t{broken[pos]} << 24) | (std::size_t{broken[pos + 1]} << 16) |
                               (std::size_t{broken[pos + 2]} << 8) | broken[pos + 3];
    if (std::memcmp(&broken[pos + 4], "IDAT", 4) == 0 && ++idat == 42) {
      broken[pos + 8 + length] ^= 0x40;
      break;
    }
    pos += 12 + length;
  }
  ASSERT_EQ(idat, 42u);
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "read from its file" : "from memory");
    auto refused = file ? from_file(broken) : imageload::decode_still_samples(broken);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.message().find("PNG"), std::string::npos) << refused.message();
  }
  // Cut inside its data, the file gives libpng's own answer.
  std::vector<std::uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  auto short_file = from_file(cut);
  ASSERT_FALSE(short_file);
  EXPECT_NE(short_file.message().find("PNG"), std::string::npos) << short_file.message();
}

// A file larger than the pieces it is read in across the pool is read byte for byte.
TEST(ImageLoad, ALargeFileIsReadWhole) {
  profile_generator::TempDir dir;
  std::string bytes((std::size_t{9} << 20) + 5, '\0');
  std::uint32_t state = 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const auto path = dir.write("large.bin", bytes);
  auto read = imageload::read_file(path);
  ASSERT_TRUE(read) << read.message();
  ASSERT_EQ(read->size(), bytes.size());
  EXPECT_TRUE(std::equal(read->begin(), read->end(), reinterpret_cast<const std::uint8_t*>(bytes.data())));
}

TEST(ImageLoad, PicturesThatCannotFitInMemoryAreRefusedFromTheirSize) {
  // 196 megapixels fit under the pixel cap but not in 10 GB once developed and rendered.
  const std::uint64_t ten_gb = 10ull << 30;
  auto bomb = imageload::check_memory(14000, 14000, ten_gb);
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.message().rfind("a 14000x14000 picture needs about ", 0), 0u) << bomb.message();
  EXPECT_NE(bomb.message().find("more than the 10240 MB this process can have"), std::string::npos);
  EXPECT_TRUE(imageload::check_memory(6000, 4000, ten_gb));
  // A 96-megapixel still, which renders in under 2.2 GB, is not refused on a machine
  // with 8 GB to spare.
  EXPECT_TRUE(imageload::check_memory(12000, 8000, 8ull << 30));
  EXPECT_GT(imageload::picture_memory_bytes(6000, 4000), 6000ull * 4000 * 3 * sizeof(float) * 4);
  EXPECT_GT(imageload::available_memory_bytes(), 0u);
}

TEST(ImageLoad, SamplesARenderCannotCarryAreReplaced) {
  const float inf = std::numeric_limits<float>::infinity(), top = imageload::kLargestWorkingValue;
  std::vector<float> samples{std::nanf(""), inf, -inf, 1e30f, -1e30f, FLT_MAX, 0.5f, -0.25f, top, 1e-40f};
  EXPECT_EQ(imageload::sanitise_samples(samples), 6u);
  const std::vector<float> expected{0, top, 0, top, -top, top, 0.5f, -0.25f, top, 1e-40f};
  EXPECT_EQ(samples, expected);
}

TEST(ImageLoad, ResamplersClampAndFit) {
  std::vector<float> rgb(8 * 4 * 3, 1.8f);
  const auto lanczos = imageload::resize_lanczos3(rgb, 8, 4, 2, 1);
  ASSERT_EQ(lanczos.size(), 6u);
  for (float v : lanczos) EXPECT_EQ(v, 1.0f);
  const auto nearest = imageload::resize_nearest(rgb, 8, 4, 3, 2);
  for (float v : nearest) EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(imageload::fit_inside(300, 100, 256, 85), (std::array<std::size_t, 2>{255, 85}));
  EXPECT_EQ(imageload::fit_inside(1, 5000, 1, 1), (std::array<std::size_t, 2>{1, 1}));
  // A flat field stays flat through Lanczos3.
  std::vector<float> grey(40 * 30 * 3, 0.3f);
  for (float v : imageload::resize_lanczos3(grey, 40, 30, 10, 7)) EXPECT_NEAR(v, 0.3f, 1e-5f);
}

TEST(ImageLoad, QuarterTurnsOfEightBitPictures) {
  imageload::Rgb8Image img{3, 2, {}};
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 3; ++k) img.bytes.push_back(static_cast<std::uint8_t>(i));
  const auto cw = imageload::rotate_clockwise(img, 90);
  ASSERT_EQ(cw.width, 2u);
  ASSERT_EQ(cw.height, 3u);
  EXPECT_EQ(cw.bytes[0], 3);  // the bottom-left pixel comes to the top left
  EXPECT_EQ(imageload::rotate_clockwise(img, 180).bytes[0], 5);
  EXPECT_EQ(imageload::rotate_clockwise(img, 270).bytes[0], 2);
}

// A picture the user names is read at once whatever stands there: a folder, a pipe
// or a file past the bound are refused before any read, an empty file or noise fail
// as no picture, and a link, the user's own path, is followed.
TEST(StillLoad, HostileFilesNamedAsThePictureFailAtOnce) {
  profile_generator::TempDir dir;
  const std::filesystem::path picture = dir.path() / "real.png";
  ASSERT_TRUE(write_png(picture, std::vector<std::uint8_t>(4 * 3 * 3, 128), 4, 3));
  using testing::Hostile;
  const std::pair<Hostile, std::string> cases[] = {
      {Hostile::Folder, "Is a directory (os error 21)"},
      {Hostile::Pipe, "not a regular file"},
      {Hostile::HugeSparse, "the file is larger than 2147483648 bytes"},
      {Hostile::Empty, "*"},
      {Hostile::RandomBytes, "the file is not a PNG, JPEG or TIFF picture"},
      {Hostile::Link, ""},
  };
  for (const auto& [kind, reason] : cases) {
    SCOPED_TRACE(std::string(testing::hostile_name(kind)));
    const std::filesystem::path file = dir.path() / "named.png";
    ASSERT_TRUE(testing::make_hostile(file, kind, picture));
    auto read = imageload::read_still_samples(file);
    if (reason.empty()) {
      ASSERT_TRUE(read) << read.message();
      continue;
    }
    ASSERT_FALSE(read);
    if (reason != "*") {
      EXPECT_EQ(read.message(), reason);
    }
  }
}

}  // namespace
}  // namespace tintaver

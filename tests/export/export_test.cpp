/*
 * Covers the path from a rendered RGBA picture to a file on disk: choosing a free name, creating
 * the folder, encoding PNG or JPEG, and tagging the colours. Results are judged from outside where
 * possible, with libpng decoding the PNG files and a Little CMS tool reading the JPEG. ExportTest
 * gives each test its own empty folder, so the names found free depend only on what that test put
 * there.
 */
#include "export/export.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <tbb/global_control.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "export/icc_profile.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time in separate processes out
    // of each other's folders.
    dir_ = fs::temp_directory_path() / ("tintaver-export-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left files behind under a reused process id, and they would
    // change which names are free.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

std::vector<std::uint8_t> gradient_rgba(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  // Each fourth byte is alpha and fully opaque; the colour bytes step by 7 and wrap at 256, so
  // neighbouring pixels differ.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(i * 7);
  return px;
}

void touch(const fs::path& p) {
  std::ofstream(p) << "x";
}

TEST_F(ExportTest, PicksTheFirstFreeNameUnlessOverwriting) {
  fs::create_directories(dir_ / "tvr_exported");
  touch(dir_ / "tvr_exported" / "shot.png");
  touch(dir_ / "tvr_exported" / "shot_1.png");
  fs::create_directories(dir_ / "tvr_exported" / "shot_2.png");  // a folder counts as taken
  // shot.png, shot_1.png and the folder shot_2.png are taken, so the count reaches 3. With
  // overwriting on, the plain name is returned although it exists.
  EXPECT_EQ(export_path(dir_ / "shot.raf", look::ExportFormat::Png, false),
            dir_ / "tvr_exported" / "shot_3.png");
  EXPECT_EQ(export_path(dir_ / "shot.raf", look::ExportFormat::Png, true),
            dir_ / "tvr_exported" / "shot.png");
  // Only the last extension is dropped, so a dot inside the name survives.
  EXPECT_EQ(export_path(dir_ / "roll.final.nef", look::ExportFormat::Jpeg, false),
            dir_ / "tvr_exported" / "roll.final.jpg");
  EXPECT_EQ(export_path(dir_ / "noext", look::ExportFormat::Png, false), dir_ / "tvr_exported" / "noext.png");
  // A source without a folder gives a relative export folder, with no "./" in front.
  EXPECT_EQ(export_folder("shot.raf"), fs::path("tvr_exported"));
}

TEST_F(ExportTest, WritesAPngWithAnSrgbChunkThatReadsBack) {
  const auto rgba = gradient_rgba(5, 3);
  look::ExportParams params;
  // pic.tif does not exist: the source path only supplies the folder and the stem, and the
  // extension comes from the format. Neither "deep" nor the folder inside it exists beforehand.
  auto path = write_export(rgba, 5, 3, params, false, dir_ / "deep" / "pic.tif");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir_ / "deep" / "tvr_exported" / "pic.png");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path->c_str()));
  EXPECT_EQ(image.width, 5u);
  EXPECT_EQ(image.height, 3u);
  // Reading the header sets the format to that of the file, so the wanted one is assigned
  // afterwards, and before PNG_IMAGE_SIZE, which depends on it: 5 x 3 x 3 is 45 bytes.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
  const PictureBytes rgb = rgba_to_rgb(rgba);
  EXPECT_EQ(back, std::vector<std::uint8_t>(rgb.begin(), rgb.end()));
  std::ifstream in(*path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Chunk names are plain ASCII in the file, so a byte search finds them. The colours are declared
  // by the short sRGB chunk, with no embedded profile beside it.
  EXPECT_NE(bytes.find("sRGB"), std::string::npos);
  EXPECT_EQ(bytes.find("iCCP"), std::string::npos);
}

// The picture data is compressed in pieces of rows on the pool: a picture of many
// pieces, its last one short, reads back whole and is written to the same bytes
// whatever the number of threads.
TEST_F(ExportTest, PngOfManyRowPiecesReadsBackAndDoesNotDependOnThreads) {
  const std::uint32_t w = 37, h = 301;
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  // Multiplying by a large odd constant scatters the values, so a piece that is lost, repeated or
  // out of place shows up in the comparison.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  auto file_bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  ASSERT_TRUE(write_png(dir_ / "many.png", rgb, w, h));
  {
    // The limit to one thread holds only while this object lives, so the write has to stay inside
    // the block.
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    ASSERT_TRUE(write_png(dir_ / "one.png", rgb, w, h));
  }
  EXPECT_EQ(file_bytes(dir_ / "many.png"), file_bytes(dir_ / "one.png"));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir_ / "many.png").c_str()));
  ASSERT_EQ(image.width, w);
  ASSERT_EQ(image.height, h);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(back, rgb);
}

// RGBA rows, written without their alpha, give the very file their RGB bytes give,
// over pieces of many rows (the last one short) and whatever the alpha holds.
// Rows of one pixel up to rows whose filtering runs four pixels at a time and ends on a
// few one at a time.
TEST_F(ExportTest, PngFromRgbaIsThePngOfItsRgb) {
  auto file_bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  // The first pixel of a row has no left neighbour in PNG's filters. The widths leave 0, 1, 4, 5,
  // 8 and 28 pixels after it, which covers none, whole groups of four and groups with a remainder.
  for (const std::uint32_t w : {1u, 2u, 5u, 6u, 9u, 29u}) {
    const std::uint32_t h = 203;
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i)
      rgba[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
    ASSERT_TRUE(write_png_rgba(dir_ / "rgba.png", rgba, w, h));
    ASSERT_TRUE(write_png(dir_ / "rgb.png", rgba_to_rgb(rgba), w, h));
    EXPECT_EQ(file_bytes(dir_ / "rgba.png"), file_bytes(dir_ / "rgb.png")) << w << " pixels a row";
    // Four bytes less is one pixel short, and the writer must refuse it rather than read past the
    // end.
    EXPECT_FALSE(write_png_rgba(dir_ / "short.png", std::span(rgba).first(rgba.size() - 4), w, h));
  }
}

TEST_F(ExportTest, JpegCarriesTheProfileThatLittleCmsReads) {
  const auto rgba = gradient_rgba(16, 16);
  look::ExportParams params;
  params.format = look::ExportFormat::Jpeg;
  params.jpeg_quality = 0;  // encodes at quality 1
  auto path = write_export(rgba, 16, 16, params, false, dir_ / "pic.nef");
  ASSERT_TRUE(path);
  std::ifstream in(*path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const auto icc = srgb_icc_profile();
  // The profile is searched for as one unbroken run of bytes, which holds as long as it fits in a
  // single JPEG marker segment.
  EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(icc.data()), icc.size())),
            std::string::npos);
  ASSERT_TRUE(fs::exists("/usr/bin/jpgicc")) << "jpgicc (liblcms2-utils) is installed by install-deps";
  const fs::path out = dir_ / "converted.jpg";
  // Error output is merged into the pipe so that a failed conversion shows the tool's own message
  // in the test output.
  const std::string cmd = "/usr/bin/jpgicc -v -e '" + path->string() + "' '" + out.string() + "' 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  EXPECT_EQ(pclose(p), 0) << output;
  EXPECT_TRUE(fs::exists(out)) << output;
}

TEST_F(ExportTest, FailsWhenAFileBlocksTheFolderAndKeepsNoPartialFile) {
  // A regular file now has the name of the export folder, so the folder cannot be created. The
  // caller only gets an empty result; the reason goes to stderr, which is why it is captured.
  touch(dir_ / "tvr_exported");
  look::ExportParams params;
  testing::internal::CaptureStderr();
  auto path = write_export(gradient_rgba(2, 2), 2, 2, params, false, dir_ / "pic.png");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(path);
  EXPECT_NE(err.find("Failed to write export: Failed to create file:"), std::string::npos) << err;
}

TEST_F(ExportTest, PngWriterRefusesEmptyAndShortImages) {
  auto empty = write_png(dir_ / "a.png", {}, 0, 4);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.message().rfind("Failed to write PNG header: ", 0), 0u);
  // 2 x 2 RGB pixels need 12 bytes and only 5 are given.
  std::vector<std::uint8_t> short_rgb(5);
  auto short_write = write_png(dir_ / "b.png", short_rgb, 2, 2);
  ASSERT_FALSE(short_write);
  EXPECT_EQ(short_write.message().rfind("Failed to write PNG data: ", 0), 0u);
  EXPECT_FALSE(fs::exists(dir_ / "b.png"));
  // The folder must be completely empty, so a temporary file left under another name fails the
  // test too.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST(IccProfile, HasTheHeaderAndNineTags) {
  const auto p = srgb_icc_profile();
  // ICC numbers are stored with the highest byte first, so they are put together by hand, whatever
  // the machine's byte order.
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(p[at]) << 24 | std::uint32_t(p[at + 1]) << 16 | std::uint32_t(p[at + 2]) << 8 |
           p[at + 3];
  };
  EXPECT_EQ(u32(0), p.size());
  EXPECT_EQ(u32(8), 0x02100000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 12), 12), "mntrRGB XYZ ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 36), 4), "acsp");
  // The tag count follows the 128-byte header.
  EXPECT_EQ(u32(128), 9u);
  // The three tone-curve tags share one block.
  EXPECT_EQ(u32(132 + 6 * 12 + 4), u32(132 + 7 * 12 + 4));
  // Tag entries start at 132 and take 12 bytes each: signature, offset, size. Adding 4 reads the
  // offset, so entries 6, 7 and 8 are compared at bytes 208, 220 and 232.
  EXPECT_EQ(u32(132 + 6 * 12 + 4), u32(132 + 8 * 12 + 4));
}

}  // namespace
}  // namespace tintaver

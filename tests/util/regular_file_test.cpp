// Reading outside files: only regular files, only up to a bound, and never a wait on
// a pipe or an endless read of a device.
#include "util/regular_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;
using profile_generator::TempDir;

TEST(RegularFile, ReadsRegularFilesAndRefusesEverythingElseAtOnce) {
  TempDir dir;
  const fs::path text = dir.write("text.json", "{\"a\": 1}");
  fs::create_directory(dir.path() / "folder.json");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.json").c_str(), 0644), 0);
  struct Case {
    fs::path path;
    std::uint64_t bound;
    std::string result;  // the text, or the error
    int os_error;
  };
  const Case cases[] = {
      {text, 1024, "{\"a\": 1}", 0},
      {text, 8, "{\"a\": 1}", 0},
      {text, 7, "the file is larger than 7 bytes", 0},
      {dir.path() / "folder.json", 1024, "Is a directory", EISDIR},
      {dir.path() / "pipe.json", 1024, "not a regular file", 0},
      {"/dev/zero", 1024, "not a regular file", 0},
      {dir.path() / "absent.json", 1024, "No such file or directory", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    int os_error = -1;
    auto read = read_regular_text(c.path, c.bound, &os_error);
    EXPECT_EQ(read ? *read : read.message(), c.result);
    EXPECT_EQ(os_error, c.os_error);
  }
}

// A file that shrinks after it was opened gives what it still holds.
TEST(RegularFile, StreamsInPiecesUpToTheSizeFoundAtOpening) {
  TempDir dir;
  const fs::path path = dir.write("ten", "0123456789");
  auto file = RegularFile::open(path, 100);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 10u);
  std::string got;
  std::size_t pieces = 0;
  ASSERT_TRUE(file->stream(4, [&](std::span<const std::uint8_t> piece) {
    got.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    ++pieces;
  }));
  EXPECT_EQ(got, "0123456789");
  EXPECT_EQ(pieces, 3u);
  auto cut = RegularFile::open(path, 100);
  ASSERT_TRUE(cut);
  fs::resize_file(path, 6);
  auto bytes = cut->read_all();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "012345");
}

}  // namespace
}  // namespace tintaver

// Reading outside files: only regular files, only up to a bound, and never a wait on
// a pipe or an endless read of a device.
#include "util/regular_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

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

// Pieces read at their offsets, in any order, end where the file does, also where it
// shrank after it was opened.
TEST(RegularFile, ReadsPiecesAtTheirOffsets) {
  TempDir dir;
  const fs::path path = dir.write("ten", "0123456789");
  auto file = RegularFile::open(path, 100);
  ASSERT_TRUE(file);
  struct Case {
    std::uint64_t offset;
    std::size_t length;
    std::string got;
  };
  const auto read = [&](const Case& c) {
    std::string out(c.length, '.');
    auto n = file->read_at({reinterpret_cast<std::uint8_t*>(out.data()), out.size()}, c.offset);
    return n ? out.substr(0, *n) : n.message();
  };
  for (const Case& c : {Case{6, 4, "6789"}, Case{0, 3, "012"}, Case{8, 4, "89"}, Case{10, 2, ""}, Case{40, 2, ""}})
    EXPECT_EQ(read(c), c.got) << c.offset;
  fs::resize_file(path, 5);
  EXPECT_EQ(read({3, 4, ""}), "34");
  EXPECT_EQ(read({6, 2, ""}), "");
}

}  // namespace
}  // namespace tintaver

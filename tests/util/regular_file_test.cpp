// Reading outside files: only regular files, only up to a bound, and never a wait on
// a pipe or an endless read of a device.
#include "util/regular_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
  fs::create_symlink(text, dir.path() / "link.json");
  fs::create_symlink(dir.path() / "pipe.json", dir.path() / "pipe-link.json");
  struct Case {
    fs::path path;
    std::uint64_t bound;
    std::string result;  // the text, or the error
    int os_error;
    Links links = Links::Follow;
  };
  const Case cases[] = {
      {text, 1024, "{\"a\": 1}", 0},
      {text, 8, "{\"a\": 1}", 0},
      {text, 7, "the file is larger than 7 bytes", 0},
      {dir.path() / "folder.json", 1024, "Is a directory", EISDIR},
      {dir.path() / "pipe.json", 1024, "not a regular file", 0},
      {"/dev/zero", 1024, "not a regular file", 0},
      {dir.path() / "absent.json", 1024, "No such file or directory", ENOENT},
      {dir.path() / "link.json", 1024, "{\"a\": 1}", 0},
      {dir.path() / "link.json", 1024, "a symbolic link, not a file", 0, Links::Refuse},
      {dir.path() / "pipe-link.json", 1024, "not a regular file", 0},
      {text, 1024, "{\"a\": 1}", 0, Links::Refuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    int os_error = -1;
    auto read = read_regular_text(c.path, c.bound, &os_error, c.links);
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
  for (const Case& c :
       {Case{6, 4, "6789"}, Case{0, 3, "012"}, Case{8, 4, "89"}, Case{10, 2, ""}, Case{40, 2, ""}})
    EXPECT_EQ(read(c), c.got) << c.offset;
  fs::resize_file(path, 5);
  EXPECT_EQ(read({3, 4, ""}), "34");
  EXPECT_EQ(read({6, 2, ""}), "");
}

// A mapped file gives its bytes; cut short while mapped, its pages past the new end read
// as zeros instead of ending the program, and the contents say they are no longer
// intact. Another mapping, of a file left alone, stays intact.
TEST(FileContents, AFileCutShortWhileMappedReadsAsZerosPastItsEndAndIsNoLongerIntact) {
  TempDir dir;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::string bytes(3 * page + 100, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  const fs::path cut = dir.write("cut.bin", bytes), kept = dir.write("kept.bin", bytes);
  auto cut_file = RegularFile::open(cut, bytes.size()), kept_file = RegularFile::open(kept, bytes.size());
  ASSERT_TRUE(cut_file && kept_file);
  auto cut_contents = cut_file->map(), kept_contents = kept_file->map();
  ASSERT_TRUE(cut_contents) << cut_contents.message();
  ASSERT_TRUE(kept_contents) << kept_contents.message();
  ASSERT_EQ(cut_contents->size(), bytes.size());
  EXPECT_TRUE(std::equal(cut_contents->begin(), cut_contents->end(), bytes.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  EXPECT_TRUE(cut_contents->intact());
  fs::resize_file(cut, page);
  const std::uint8_t* at = cut_contents->data();
  EXPECT_EQ(at[page - 1], static_cast<std::uint8_t>(bytes[page - 1]));
  EXPECT_EQ(at[2 * page + 7], 0);
  EXPECT_FALSE(cut_contents->intact());
  EXPECT_EQ(kept_contents->data()[2 * page + 7], static_cast<std::uint8_t>(bytes[2 * page + 7]));
  EXPECT_TRUE(kept_contents->intact());
  // Moved, the mapping keeps its bytes and its state.
  FileContents moved = std::move(*cut_contents);
  EXPECT_EQ(moved.data(), at);
  EXPECT_FALSE(moved.intact());
}

// The guard of mapped files leaves every other bus error as fatal as it was.
TEST(FileContentsDeathTest, ABusErrorOutsideAMappedFileStillEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const fs::path guarded = dir.write("guarded.bin", std::string(page, 'g'));
  const fs::path plain = dir.write("plain.bin", std::string(2 * page, 'p'));
  EXPECT_DEATH(
      {
        auto file = RegularFile::open(guarded, page);
        auto contents = file->map();
        const int fd = ::open(plain.c_str(), O_RDONLY);
        auto* raw = static_cast<volatile const std::uint8_t*>(
            ::mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, fd, 0));
        fs::resize_file(plain, 0);
        std::fprintf(stderr, "%d\n", raw[page] + contents->data()[0]);
      },
      "");
}

}  // namespace
}  // namespace tintaver

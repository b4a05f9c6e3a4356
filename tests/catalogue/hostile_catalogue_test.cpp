// Catalogue files and pictures that are not what they should be: a cut or foreign
// database file, rows of the wrong shape, and picture files that are huge, endless
// or no files at all. None of them may crash, hang or lock the user out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "catalogue/catalogue.hpp"
#include "support/lmdb_rows.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::catalogue {
namespace {

namespace fs = std::filesystem;
using profile_generator::TempDir;
using testing::put_raw;

FrameId id_n(std::uint64_t n) {
  return FrameId{n * 0x9E3779B97F4A7C15ull, n};
}

// A catalogue whose rows spread over many pages: ratings and 3 KB previews.
void fill(const fs::path& file) {
  auto c = Catalogue::open(file);
  ASSERT_TRUE(c) << c.message();
  FrameBatch batch;
  for (std::uint64_t n = 0; n < 300; ++n) {
    batch.emplace_back(id_n(n), Frame{Rating::Three, std::nullopt});
    ASSERT_TRUE((*c)->store_preview(id_n(n), std::vector<std::uint8_t>(3000, static_cast<std::uint8_t>(n))));
  }
  ASSERT_TRUE((*c)->write_frames(batch));
}

std::string key_text(const FrameId& id) {
  const auto bytes = encode_frame_id(id);
  return std::string(bytes.begin(), bytes.end());
}

// A file cut short of the pages its meta page names is refused before any page is
// read (LMDB would fault on the first page past the end), kept beside as ".bad",
// and a fresh catalogue opens in its place.
TEST(HostileCatalogue, ACutFileIsKeptAsideAndAFreshCatalogueStarts) {
  struct Case {
    std::string name;
    std::function<std::uintmax_t(std::uintmax_t)> cut;  // the length kept, from the whole
  };
  const Case cases[] = {
      {"its two meta pages", [](std::uintmax_t) { return std::uintmax_t{8192}; }},
      {"half of it", [](std::uintmax_t whole) { return whole / 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / kCatalogueFileName;
    fill(file);
    const std::uintmax_t kept = c.cut(fs::file_size(file));
    fs::resize_file(file, kept);

    bool damaged = false;
    auto refused = Catalogue::open(file, &damaged);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(damaged);
    EXPECT_EQ(refused.message().rfind("the catalogue could not be read: ", 0), 0u) << refused.message();

    auto fresh = Catalogue::open_or_set_aside(file);
    ASSERT_TRUE(fresh) << fresh.message();
    const fs::path aside = file.string() + ".bad";
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(fs::file_size(aside), kept) << "the damaged file is kept as it was";
    EXPECT_FALSE((*fresh)->read_frame(id_n(1))->has_value());
    ASSERT_TRUE((*fresh)->write_frames({{id_n(1), Frame{Rating::Two, std::nullopt}}}));
    EXPECT_EQ((*(*fresh)->read_frame(id_n(1)))->rating, Rating::Two);
  }
}

// The page of the file that holds the n-th copy of a stored key (the first copy lies
// in a page the tables reach; later ones may be pages freed by earlier commits).
std::uint64_t page_holding(const fs::path& file, const std::string& key, int nth) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  std::size_t at = bytes.find(key);
  for (int i = 0; i < nth && at != std::string::npos; ++i) at = bytes.find(key, at + 1);
  EXPECT_NE(at, std::string::npos);
  return at / 4096;
}

// A page of noise in place of a leaf of the file: walking the tables in a child
// finds it (LMDB reports the page, or the child faults), so the file is set aside
// before the program touches it.
TEST(HostileCatalogue, APageOfNoiseIsFoundBeforeUseAndSetAside) {
  for (const int nth : {0}) {
    SCOPED_TRACE(nth);
    TempDir dir;
    const fs::path file = dir.path() / kCatalogueFileName;
    fill(file);
    const std::uint64_t page = page_holding(file, key_text(id_n(5)), nth);
    ASSERT_GT(page, 1u) << "not a meta page";
    {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(page * 4096));
      std::uint32_t x = 99;
      for (int i = 0; i < 4096; ++i) f.put(static_cast<char>((x = x * 1664525u + 1013904223u) >> 24));
    }
    bool damaged = false;
    auto refused = Catalogue::open(file, &damaged);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(damaged);
    auto fresh = Catalogue::open_or_set_aside(file);
    ASSERT_TRUE(fresh) << fresh.message();
    EXPECT_TRUE(fs::exists(file.string() + ".bad"));
    const fs::path picture = dir.write("a.nef", "contents");
    EXPECT_TRUE((*fresh)->identify(picture));
  }
}

// A file that is not a catalogue at all (one page of noise) is set aside the same way;
// a catalogue that only cannot be opened now (a missing folder) is left alone.
TEST(HostileCatalogue, NoiseIsSetAsideButAnUnopenablePathIsNot) {
  TempDir dir;
  const fs::path file = dir.path() / kCatalogueFileName;
  std::string noise(4096, '\0');
  std::uint32_t x = 12345;
  for (char& ch : noise) ch = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  dir.write(kCatalogueFileName, noise);
  auto fresh = Catalogue::open_or_set_aside(file);
  ASSERT_TRUE(fresh) << fresh.message();
  std::ifstream kept(file.string() + ".bad", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), noise);

  bool damaged = true;
  auto missing = Catalogue::open(dir.path() / "no" / kCatalogueFileName, &damaged);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(damaged);
}

// Rows of the wrong shape do not fail a picture for ever: identifying it again
// records the file anew, which replaces the memo and the facts; a frame that does not
// parse leaves the picture unrated until its next rating replaces the row.
TEST(HostileCatalogue, RowsOfTheWrongShapeAreReplacedWhenThePictureIsIdentifiedAgain) {
  TempDir dir;
  const fs::path file = dir.path() / kCatalogueFileName;
  const fs::path picture = dir.write("a.nef", "picture contents");
  const std::string canonical = fs::canonical(picture).native();
  FrameId id{};
  {
    auto c = Catalogue::open(file);
    ASSERT_TRUE(c);
    auto info = (*c)->identify(picture);
    ASSERT_TRUE(info) << info.message();
    id = info->id;
    ASSERT_TRUE((*c)->write_frames({{id, Frame{Rating::Four, std::nullopt}}}));
  }
  struct Case {
    std::string name;
    const char* table;
    std::string key, value;
  };
  const Case cases[] = {
      {"a memo of 10 bytes", "paths", canonical, "0123456789"},
      {"facts that do not parse", "facts", key_text(id), "{\"captured\":"},
      {"a frame that does not parse", "frames", key_text(id), "{\"rating\":\"Six\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_raw(file, c.table, c.key, c.value);
    auto cat = Catalogue::open(file);
    ASSERT_TRUE(cat) << cat.message();
    auto info = (*cat)->identify(picture);
    ASSERT_TRUE(info) << info.message();
    EXPECT_EQ(info->id, id);
    if (c.table == std::string("frames")) {
      EXPECT_EQ(info->frame, Frame{});
      ASSERT_TRUE((*cat)->write_frames({{id, Frame{Rating::Four, std::nullopt}}}));
    } else {
      EXPECT_EQ(info->frame.rating, Rating::Four);
      auto again = (*cat)->identify(picture);
      ASSERT_TRUE(again) << again.message();
    }
  }
}

// Identification hashes in pieces: a file of a few pieces and an odd tail has the
// digest of its whole contents.
TEST(HostileCatalogue, PiecewiseDigestEqualsTheWholeFilesDigest) {
  TempDir dir;
  auto c = Catalogue::open(dir.path() / kCatalogueFileName);
  ASSERT_TRUE(c);
  std::string bytes((std::size_t{3} << 20) + 17, '\0');
  std::uint32_t x = 7;
  for (char& ch : bytes) ch = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  const fs::path picture = dir.write("big.dng", bytes);
  auto info = (*c)->identify(picture);
  ASSERT_TRUE(info) << info.message();
  EXPECT_EQ(info->id,
            frame_id_of(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  FrameIdHasher split;
  split.update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), 5));
  split.update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 5, bytes.size() - 5));
  EXPECT_EQ(split.digest(), info->id);
}

// What the loader would refuse is not identified either: a file beyond its 2 GiB
// limit (sparse: it takes no disk), a pipe without a writer and a device. Each is an
// error naming the path, at once, without reading the file.
TEST(HostileCatalogue, HugeEndlessAndIrregularFilesAreRefusedAtOnce) {
  TempDir dir;
  auto c = Catalogue::open(dir.path() / kCatalogueFileName);
  ASSERT_TRUE(c);
  const fs::path huge = dir.path() / "huge.dng";
  {
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, (off_t{3} << 30)), 0);
    ::close(fd);
  }
  const fs::path pipe = dir.path() / "pipe.dng";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const fs::path device = dir.path() / "zero.dng";
  fs::create_symlink("/dev/zero", device);
  const std::pair<fs::path, std::string> cases[] = {
      {huge, "reading " + huge.string() + ": the file is larger than 2147483648 bytes"},
      {pipe, "reading " + pipe.string() + ": not a regular file"},
      {device, "reading /dev/zero: not a regular file"},
  };
  for (const auto& [path, text] : cases) {
    auto info = (*c)->identify(path);
    ASSERT_FALSE(info) << path;
    EXPECT_EQ(info.message(), text);
  }
  fs::remove(huge);
}

}  // namespace
}  // namespace tintaver::catalogue

// The catalogue on a real LMDB file in a temporary folder: opening, identity by
// digest, the frame filter, stored records, previews and renders, and the writer.
#include "catalogue/catalogue.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "catalogue/writer.hpp"
#include "support/lmdb_rows.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::catalogue {
namespace {

namespace fs = std::filesystem;
using profile_generator::TempDir;

FrameId id_n(std::uint64_t n) {
  return FrameId{n * 0x9E3779B97F4A7C15ull, n};
}

Frame rated(Rating r) {
  return Frame{r, std::nullopt};
}

SharedCatalogue open_in(const TempDir& dir) {
  auto c = Catalogue::open(dir.path() / kCatalogueFileName);
  if (!c) ADD_FAILURE() << c.message();
  return c ? *c : nullptr;
}

TEST(Catalogue, OpensCreatesAndReopensWithItsContents) {
  TempDir dir;
  {
    auto c = open_in(dir);
    ASSERT_TRUE(c);
    EXPECT_TRUE(fs::exists(dir.path() / kCatalogueFileName));
    const FrameFilter f = c->filter_read();
    EXPECT_EQ(f.bits(), 16384u);
    EXPECT_EQ(f.capacity(), 1024u);
    ASSERT_TRUE(c->write_frames({{id_n(1), rated(Rating::Four)}}));
  }
  auto again = open_in(dir);
  ASSERT_TRUE(again);
  auto frame = again->read_frame(id_n(1));
  ASSERT_TRUE(frame);
  ASSERT_TRUE(frame->has_value());
  EXPECT_EQ((*frame)->rating, Rating::Four);
}

TEST(Catalogue, RefusesOtherTableTypesAndUnopenablePaths) {
  TempDir dir;
  const fs::path file = dir.path() / kCatalogueFileName;
  ASSERT_TRUE(open_in(dir));
  // Record another value type for "renders", as a foreign program might have.
  testing::put_raw(file, "table_types", "renders",
                   R"({"key":{},"value":{"name":"other","kind":"user","width":4}})");
  auto wrong = Catalogue::open(file);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.message().rfind("the catalogue could not be read: ", 0), 0u) << wrong.message();

  const fs::path missing = dir.path() / "no" / "such" / kCatalogueFileName;
  auto unopened = Catalogue::open(missing);
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.message().rfind("the catalogue at " + missing.string() + " could not be opened: ", 0),
            0u)
      << unopened.message();
}

// A child process that holds the catalogue open until it is let go: it ends once the
// pipe it waits on closes, also when the test stops early. It stores a rating under
// id_n(7) and, given a picture, the picture's frame.
class HoldingChild {
 public:
  explicit HoldingChild(const fs::path& file,
                        const std::optional<std::pair<fs::path, Frame>>& picture = std::nullopt) {
    if (::pipe(opened_) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) {
      ::close(opened_[1]);
      ::close(release_[0]);
      return;
    }
    ::close(opened_[0]);
    ::close(release_[1]);
    auto held = Catalogue::open(file);
    FrameBatch batch{{id_n(7), rated(Rating::Two)}};
    if (held && picture) {
      auto info = (*held)->identify(picture->first);
      if (!info) ::_exit(4);
      batch.emplace_back(info->id, picture->second);
    }
    const char said = held && (*held)->write_frames(batch) ? 'y' : 'n';
    if (::write(opened_[1], &said, 1) != 1) ::_exit(3);
    char go = 0;
    ::_exit(::read(release_[0], &go, 1) >= 0 && said == 'y' ? 0 : 2);
  }
  ~HoldingChild() { release(); }
  // Whether the child has opened the catalogue and written to it.
  bool holds() const {
    char said = 0;
    return pid_ > 0 && ::read(opened_[0], &said, 1) == 1 && said == 'y';
  }
  // Lets the child go and returns its exit status, 0 when all went well.
  int release() {
    if (pid_ <= 0) return -1;
    ::close(release_[1]);
    ::close(opened_[0]);
    int status = 0;
    const bool waited = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int opened_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// While another process holds the catalogue, a picture's stored frame is read beside it
// without taking the catalogue: through the picture's path memo, through its contents
// for a copy that has no memo, none for a picture without a record; the holder still
// holds it afterwards.
TEST(Catalogue, AStoredFrameIsReadBesideTheProcessThatHoldsIt) {
  TempDir dir;
  const fs::path file = dir.path() / kCatalogueFileName;
  const fs::path picture = dir.write("a.png", "the bytes of a picture");
  const fs::path copy = dir.write("copy.png", "the bytes of a picture");
  const fs::path other = dir.write("b.png", "the bytes of another picture");
  const Frame stored{Rating::Two, look::read_look(R"({"exposure":{"input_ev":1.5}})").value()};
  HoldingChild child(file, std::pair{picture, stored});
  ASSERT_TRUE(child.holds());
  for (const fs::path& same : {picture, copy}) {
    auto read = Catalogue::read_held_frame(file, same);
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(*read, std::optional<Frame>(stored)) << same;
  }
  auto none = Catalogue::read_held_frame(file, other);
  ASSERT_TRUE(none) << none.message();
  EXPECT_FALSE(none->has_value());
  auto missing = Catalogue::read_held_frame(file, dir.path() / "gone.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message().rfind("reading " + (dir.path() / "gone.png").string() + ": ", 0), 0u)
      << missing.message();
  EXPECT_FALSE(Catalogue::open(file)) << "still held";
  EXPECT_EQ(child.release(), 0);
}

// One process holds the catalogue: while a child process has it open, this one is
// refused with "locked by another process" (and the check for a damaged file does not
// set the held file aside); once the child has ended, the catalogue opens with what the
// child stored. The two processes speak through pipes, so nothing waits on a clock.
TEST(Catalogue, IsHeldByOneProcessAtATime) {
  TempDir dir;
  const fs::path file = dir.path() / kCatalogueFileName;
  HoldingChild child(file);
  ASSERT_TRUE(child.holds());
  const std::string locked =
      "the catalogue at " + file.string() + " could not be opened: locked by another process";
  auto refused = Catalogue::open(file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), locked);
  auto not_set_aside = Catalogue::open_or_set_aside(file);
  ASSERT_FALSE(not_set_aside);
  EXPECT_EQ(not_set_aside.message(), locked);
  EXPECT_FALSE(fs::exists(file.string() + ".bad"));

  EXPECT_EQ(child.release(), 0);
  auto c = open_in(dir);
  ASSERT_TRUE(c);
  auto frame = c->read_frame(id_n(7));
  ASSERT_TRUE(frame && frame->has_value());
  EXPECT_EQ((*frame)->rating, Rating::Two);
}

void set_mtime(const fs::path& p, std::int64_t sec) {
  struct timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(CatalogueIdentity, DigestMemoAndMovedFiles) {
  TempDir dir;
  auto c = open_in(dir);
  ASSERT_TRUE(c);
  const fs::path empty = dir.write("empty.dng", "");
  auto info = c->identify(empty);
  ASSERT_TRUE(info) << info.message();
  EXPECT_EQ(frame_id_hex(info->id), "99aa06d3014798d86001c324468d497f");
  EXPECT_EQ(info->facts, Facts{});
  EXPECT_EQ(info->frame, Frame{});

  // An unchanged file (same size and time) is not read again: changed bytes behind
  // the catalogue's back keep the remembered identity.
  const fs::path a = dir.write("a.nef", "first contents");
  set_mtime(a, 1'600'000'000);
  auto first = c->identify(a);
  ASSERT_TRUE(first);
  dir.write("a.nef", "other contents");
  set_mtime(a, 1'600'000'000);
  auto second = c->identify(a);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);

  // A new time re-hashes the file.
  set_mtime(a, 1'600'000'001);
  auto rehashed = c->identify(a);
  ASSERT_TRUE(rehashed);
  EXPECT_NE(rehashed->id, first->id);

  // A rated file moved to another name keeps its rating and look.
  look::Look look;
  look.insert_or_assign(look::ModuleId::Grain, json::Value(json::Object{}));
  ASSERT_TRUE(c->write_frames({{rehashed->id, Frame{Rating::Three, look}}}));
  const fs::path moved = dir.path() / "moved.NEF";
  fs::rename(a, moved);
  auto found = c->identify(moved);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, rehashed->id);
  EXPECT_EQ(found->frame, (Frame{Rating::Three, look}));

  // A link and its target share one identity under the target's canonical path.
  const fs::path link = dir.path() / "link.nef";
  fs::create_symlink(moved, link);
  auto through_link = c->identify(link);
  ASSERT_TRUE(through_link);
  EXPECT_EQ(through_link->id, found->id);

  auto absent = c->identify(dir.path() / "absent.nef");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.message().rfind("reading " + (dir.path() / "absent.nef").string() + ": ", 0), 0u);
}

TEST(FrameFilter, SizesProbesAndGrowth) {
  EXPECT_EQ(FrameFilter::from_ids(0, {}).bits(), 16384u);
  EXPECT_EQ(FrameFilter::from_ids(1024, {}).bits(), 16384u);
  EXPECT_EQ(FrameFilter::from_ids(1025, {}).bits(), 32768u);
  EXPECT_EQ(FrameFilter::from_ids(4096, {}).bits(), 65536u);
  // An even high half steps by high + 1, an odd one by itself: both land where the
  // odd step says.
  FrameFilter even = FrameFilter::from_ids(0, {}), odd = FrameFilter::from_ids(0, {});
  even.insert(5, 8);
  odd.insert(5, 9);
  EXPECT_TRUE(even.contains(5, 9));
  EXPECT_TRUE(odd.contains(5, 8));
  EXPECT_FALSE(even.contains(6, 9));

  TempDir dir;
  auto c = open_in(dir);
  ASSERT_TRUE(c);
  FrameBatch batch;
  for (std::uint64_t i = 0; i < 1024; ++i) batch.emplace_back(id_n(i + 1), rated(Rating::One));
  ASSERT_TRUE(c->write_frames(batch));
  EXPECT_EQ(c->filter_read().bits(), 16384u);
  ASSERT_TRUE(c->write_frames({{id_n(5000), rated(Rating::Two)}}));
  EXPECT_EQ(c->filter_read().bits(), 32768u);
  EXPECT_EQ(c->filter_read().capacity(), 2048u);
  for (std::uint64_t i = 0; i < 1024; ++i) EXPECT_TRUE(c->filter_read().contains(id_n(i + 1)));
}

TEST(FrameFilter, AFailedRebuildStillFindsEveryStoredFrame) {
  TempDir dir;
  auto c = open_in(dir);
  ASSERT_TRUE(c);
  FrameBatch batch;
  for (std::uint64_t i = 0; i < 1025; ++i) batch.emplace_back(id_n(i + 1), rated(Rating::Five));
  c->fail_next_rebuild_for_test();
  auto written = c->write_frames(batch);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.message().rfind("the catalogue could not be read: ", 0), 0u);
  for (std::uint64_t i = 0; i < 1025; ++i) {
    auto frame = c->read_frame(id_n(i + 1));
    ASSERT_TRUE(frame && frame->has_value()) << i;
  }
}

TEST(FrameFilter, TwoWritersAcrossRebuildsLoseNoIdentity) {
  TempDir dir;
  auto c = open_in(dir);
  ASSERT_TRUE(c);
  auto writer = [&](std::uint64_t base) {
    for (std::uint64_t start = 0; start < 5000; start += 250) {
      FrameBatch batch;
      for (std::uint64_t i = start; i < start + 250; ++i)
        batch.emplace_back(id_n(base + i), rated(Rating::One));
      ASSERT_TRUE(c->write_frames(batch));
    }
  };
  std::thread a(writer, 1), b(writer, 100'000);
  a.join();
  b.join();
  for (std::uint64_t base : {1ull, 100'000ull}) {
    for (std::uint64_t i = 0; i < 5000; ++i) {
      auto frame = c->read_frame(id_n(base + i));
      ASSERT_TRUE(frame && frame->has_value()) << base + i;
    }
  }
}

TEST(CatalogueRecords, FramesReadLenientlyAndWriteCompactly) {
  struct Case {
    const char* text;
    std::optional<Rating> rating;  // none: the read fails
    bool has_look;
  };
  const Case cases[] = {
      {R"({"rating":"Two"})", Rating::Two, false},
      {R"({"look":null})", Rating::Unrated, false},
      {R"({"rating":{"Four":null},"extra":[1,2]})", Rating::Four, false},
      {R"(["One",{"vignette":{},"grain":{"amount":1}}])", Rating::One, true},
      {R"({"rating":"Six","look":null})", std::nullopt, false},
      {R"({"rating":"One","rating":"Two"})", std::nullopt, false},
      {R"([1])", std::nullopt, false},
  };
  for (const Case& k : cases) {
    auto frame = read_frame_json(k.text);
    ASSERT_EQ(frame.ok(), k.rating.has_value()) << k.text << " " << (frame ? "" : frame.message());
    if (!frame) continue;
    EXPECT_EQ(frame->rating, *k.rating) << k.text;
    EXPECT_EQ(frame->look.has_value(), k.has_look) << k.text;
    if (frame->look) {
      EXPECT_EQ(frame->look->size(), 1u) << "a module named by no module is dropped";
    }
  }
  EXPECT_NE(read_frame_json(R"({"rating":"Six"})").message().find("Unrated"), std::string::npos);
  EXPECT_EQ(write_frame(Frame{Rating::Three, std::nullopt}), R"({"rating":"Three","look":null})");
  EXPECT_EQ(write_facts(Facts{}), R"({"captured":null,"lens":null})");
  auto facts = read_facts_json(R"({"lens":"50mm","captured":-5})");
  ASSERT_TRUE(facts);
  EXPECT_EQ(*facts, (Facts{-5, "50mm"}));
  EXPECT_NE(read_facts_json("3").message().find("struct Facts"), std::string::npos);
}

TEST(CatalogueRecords, EmptyFramesRemoveTheirRowAndBadRowsAreErrors) {
  TempDir dir;
  auto c = open_in(dir);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->write_frames({{id_n(1), rated(Rating::Two)}, {id_n(2), Frame{}}}));
  EXPECT_TRUE(c->read_frame(id_n(1))->has_value());
  EXPECT_FALSE(c->read_frame(id_n(2))->has_value());
  EXPECT_FALSE(c->filter_read().contains(id_n(2)));
  ASSERT_TRUE(c->write_frames({{id_n(1), Frame{}}}));
  EXPECT_TRUE(c->filter_read().contains(id_n(1))) << "removal leaves the bits";
  EXPECT_FALSE(c->read_frame(id_n(1))->has_value());

  EXPECT_FALSE(c->read_preview(id_n(7))->has_value());
  EXPECT_FALSE(c->read_render(id_n(7))->has_value());
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 1, 2, 3};
  ASSERT_TRUE(c->store_preview(id_n(7), jpeg));
  EXPECT_EQ(**c->read_preview(id_n(7)), jpeg);
  ASSERT_TRUE(c->store_render(id_n(7), Rendered{0x0102030405060708ull, jpeg}));
  EXPECT_EQ(**c->read_render(id_n(7)), (Rendered{0x0102030405060708ull, jpeg}));
}

TEST(CatalogueWriter, KeepsTheNewestFramePerPictureAndDrainsOnClose) {
  TempDir dir;
  auto c = open_in(dir);
  ASSERT_TRUE(c);
  auto writer = CatalogueWriter::start(c);
  CatalogueWriter::save_look(&writer, id_n(1), rated(Rating::One));
  CatalogueWriter::save_look(&writer, id_n(1), rated(Rating::Five));
  CatalogueWriter::save_look(&writer, id_n(2), rated(Rating::Two));
  CatalogueWriter::save_look(&writer, id_n(2), Frame{});
  writer.close();
  EXPECT_EQ((*c->read_frame(id_n(1)))->rating, Rating::Five);
  EXPECT_FALSE(c->read_frame(id_n(2))->has_value());
  writer.close();
  CatalogueWriter::save_look(nullptr, id_n(3), rated(Rating::One));
  EXPECT_FALSE(c->read_frame(id_n(3))->has_value());
}

}  // namespace
}  // namespace tintaver::catalogue

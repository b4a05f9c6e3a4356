// What may stand in the place of the catalogue or of its side files in the settings
// folder: a folder, a pipe, a huge sparse file, an empty file, random bytes, a link.
// Each open ends at once with a catalogue to store into; what is no usable file is
// kept beside as ".bad", and nothing outside the folder is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "catalogue/catalogue.hpp"
#include "support/hostile_files.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::catalogue {
namespace {

namespace fs = std::filesystem;
using testing::Hostile;

TEST(HostileCatalogueFiles, EveryOpenEndsWithACatalogueAndWritesNothingElsewhere) {
  struct Case {
    std::string suffix;  // of the file damaged: "" the catalogue, "-lock" LMDB's reader table
    Hostile kind;
    bool set_aside;
  };
  const std::string owner(kOwnerLockSuffix);
  const Case cases[] = {
      {"", Hostile::Folder, true},
      {"", Hostile::Pipe, true},
      {"", Hostile::HugeSparse, true},
      {"", Hostile::Empty, false},
      {"", Hostile::RandomBytes, true},
      {"", Hostile::Link, true},
      {"-lock", Hostile::Folder, true},
      {"-lock", Hostile::Pipe, true},
      {"-lock", Hostile::HugeSparse, false},
      {"-lock", Hostile::Empty, false},
      {"-lock", Hostile::RandomBytes, false},
      {"-lock", Hostile::Link, true},
      {owner, Hostile::Folder, true},
      {owner, Hostile::Pipe, true},
      {owner, Hostile::HugeSparse, false},
      {owner, Hostile::Empty, false},
      {owner, Hostile::RandomBytes, false},
      {owner, Hostile::Link, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("catalogue" + c.suffix + " as " + std::string(testing::hostile_name(c.kind)));
    profile_generator::TempDir dir;
    const fs::path file = dir.path() / kCatalogueFileName;
    const fs::path outside = dir.path() / "outside.txt";
    std::ofstream(outside) << "not the catalogue's";
    const FrameId id{1, 2};
    if (!c.suffix.empty()) {
      auto made = Catalogue::open(file);
      ASSERT_TRUE(made) << made.message();
      ASSERT_TRUE((*made)->store_preview(id, std::vector<std::uint8_t>(100, 7)));
    }
    const fs::path damaged = file.string() + c.suffix;
    ASSERT_TRUE(testing::make_hostile(damaged, c.kind, outside));
    auto opened = Catalogue::open_or_set_aside(file);
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_TRUE((*opened)->store_preview(FrameId{3, 4}, std::vector<std::uint8_t>(100, 9)));
    if (!c.suffix.empty()) {
      auto kept = (*opened)->read_preview(id);
      ASSERT_TRUE(kept) << kept.message();
      EXPECT_TRUE(kept->has_value()) << "the stored rows stay when a side file is replaced";
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(damaged.string() + ".bad")), c.set_aside);
    EXPECT_EQ(testing::file_bytes(outside), "not the catalogue's");
  }
}

}  // namespace
}  // namespace tintaver::catalogue

// The shader cache on disk against whatever stands in an entry's place: nothing makes
// a load fail, hang or exhaust memory; what is no regular file of a sane size is set
// aside, and the entry is stored and read afresh.
#include "gpu/pipeline_cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/hostile_files.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::gpu {
namespace {

namespace fs = std::filesystem;
using testing::Hostile;

fs::path only_entry(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("spirv-") && e.path().extension() == ".bin") return e.path();
  return {};
}

TEST(PipelineCache, AnythingButAnEntryInItsPlaceIsSetAsideAndTheEntryBuiltAfresh) {
  profile_generator::TempDir dir;
  const std::string kernel = "@compute @workgroup_size(64) fn main() {}";
  const std::vector<std::uint32_t> words = {0x07230203u, 0x00010000u, 7u, 11u, 13u};
  const fs::path folder = dir.path() / "gpu";
  const DiskCache cache(folder);
  cache.store_spirv(kernel, words);
  const fs::path entry = only_entry(folder);
  ASSERT_FALSE(entry.empty());
  ASSERT_EQ(cache.load_spirv(kernel), words);
  // A planted link names a file outside the cache: a good entry's copy, so that only
  // refusing the link keeps the load from taking it.
  const fs::path outside = dir.path() / "outside.bin";
  fs::copy_file(entry, outside);
  const std::string outside_bytes = testing::file_bytes(outside);

  struct Case {
    Hostile kind;
    bool set_aside;  // what is no regular file of a sane size goes; a damaged file is replaced
  };
  const Case cases[] = {{Hostile::Folder, true}, {Hostile::Pipe, true},         {Hostile::HugeSparse, true},
                        {Hostile::Empty, false}, {Hostile::RandomBytes, false}, {Hostile::Link, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(testing::hostile_name(c.kind)));
    fs::remove_all(folder);
    cache.store_spirv(kernel, words);
    ASSERT_TRUE(testing::make_hostile(entry, c.kind, outside));
    EXPECT_EQ(cache.load_spirv(kernel), std::nullopt);
    fs::path aside = entry;
    aside += ".bad";
    EXPECT_EQ(fs::exists(fs::symlink_status(aside)), c.set_aside);
    cache.store_spirv(kernel, words);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry)));
    EXPECT_EQ(cache.load_spirv(kernel), words);
    EXPECT_EQ(testing::file_bytes(outside), outside_bytes);
  }
}

// The driver's pipeline data are read the same way: a pipe there is no hang.
TEST(PipelineCache, PipelineDataInPlaceOfAPipeAreEmptyAndStoredAfresh) {
  profile_generator::TempDir dir;
  const DiskCache cache(dir.path());
  const std::vector<std::uint8_t> data = {1, 2, 3, 4};
  cache.store_pipelines(42, data);
  fs::path entry;
  for (const auto& e : fs::directory_iterator(dir.path())) entry = e.path();
  ASSERT_TRUE(testing::make_hostile(entry, Hostile::Pipe));
  EXPECT_TRUE(cache.load_pipelines(42).empty());
  cache.store_pipelines(42, data);
  EXPECT_EQ(cache.load_pipelines(42), data);
}

// A file in place of the cache folder leaves every load empty, with nothing set aside.
TEST(PipelineCache, AFileForTheFolderLoadsNothing) {
  profile_generator::TempDir dir;
  const fs::path folder = dir.write("gpu", "not a folder");
  const DiskCache cache(folder);
  EXPECT_EQ(cache.load_spirv("x"), std::nullopt);
  cache.store_spirv("x", std::vector<std::uint32_t>{0x07230203u});
  EXPECT_EQ(testing::file_bytes(folder), "not a folder");
}

}  // namespace
}  // namespace tintaver::gpu

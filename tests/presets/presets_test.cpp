// Preset files and the preset store on a real folder watched with inotify.
#include "presets/presets.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/hostile_files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace tintaver::presets {
namespace {

namespace fs = std::filesystem;
namespace json = tintaver::json;
using profile_generator::TempDir;

// Reads raw bytes so that files can be compared exactly; a file that cannot be opened gives an
// empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The smallest look with content. 0.5 is exact in binary, so it prints as 0.5 in the written form.
look::Look grain_look() {
  json::Object grain;
  grain.insert_or_assign("amount", json::Value(0.5));
  look::Look l;
  l.insert_or_assign(look::ModuleId::Grain, json::Value(std::move(grain)));
  return l;
}

TEST(PresetFile, SlugsAndColours) {
  // Letters are lowered, each run of other characters becomes one dash, and dashes at the ends go.
  // The last name is UTF-8 with accented letters at both ends: their bytes count as other
  // characters, so only "t" is left. A name with nothing left becomes "preset".
  const std::pair<const char*, const char*> slugs[] = {{"Warm Portra 400!", "warm-portra-400"},
                                                       {"  B&W  ", "b-w"},
                                                       {"***", "preset"},
                                                       {"", "preset"},
                                                       {"\xC3\x89t\xC3\xA9", "t"}};
  for (const auto& [name, slug] : slugs) EXPECT_EQ(preset_slug(name), slug) << name;
  EXPECT_FALSE(colour_in_list(PresetColour::custom(255, 0, 0), {PresetColour::palette(0)}));
  EXPECT_TRUE(colour_in_list(PresetColour::palette(3), {PresetColour::palette(1), PresetColour::palette(3)}));
}

TEST(PresetFile, ExactWrittenForm) {
  Preset p{"Warm \"one\"", PresetColour::custom(255, 0, 7), 17, PresetMode::WholeLook, grain_look()};
  EXPECT_EQ(
      preset_text(p),
      "{\n  \"name\": \"Warm \\\"one\\\"\",\n  \"colour\": {\n    \"custom\": [\n      255,\n      0,\n      "
      "7\n"
      "    ]\n  },\n  \"created\": 17,\n  \"mode\": \"whole_look\",\n  \"modules\": {\n    \"grain\": {\n"
      "      \"amount\": 0.5\n    }\n  }\n}");
  Preset empty{"E", PresetColour::palette(2), 0, PresetMode::Layered, {}};
  EXPECT_EQ(
      preset_text(empty),
      "{\n  \"name\": \"E\",\n  \"colour\": {\n    \"palette\": 2\n  },\n  \"created\": 0,\n  \"mode\": "
      "\"layered\",\n  \"modules\": {}\n}");
  // The exact text above must also read back to an equal preset, including the escaped quotes in
  // the name.
  auto back = parse_preset(preset_text(p));
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(*back, p);
}

TEST(PresetFile, ReaderAcceptsAndRefuses) {
  struct Case {
    const char* text;
    // Holds a part of the expected message, not the whole.
    const char* error;  // nullptr: reads
  };
  // Only name and modules are required. Unknown members are ignored, an unknown module is dropped
  // whatever its value, and an array is read by position. Palette 256 fails because the index must
  // fit in 8 bits, at most 255.
  const Case cases[] = {
      {R"({"name":"a","modules":{}})", nullptr},
      {R"({"name":"a","modules":{"vignette":1,"grain":{}},"notes":"x"})", nullptr},
      {R"(["a",{"palette":1},5,"layered",{}])", nullptr},
      {R"({"modules":{}})", "missing field `name`"},
      {R"({"name":"a"})", "missing field `modules`"},
      {R"({"name":"a","name":"b","modules":{}})", "duplicate field `name`"},
      {R"({"name":"a","mode":"whole","modules":{}})", "unknown variant `whole`"},
      {R"({"name":"a","colour":"palette","modules":{}})", "invalid type"},
      {R"({"name":"a","colour":{"palette":256},"modules":{}})", "u8"},
      {R"({"name":"a","modules":{})", " at line 1 column"},
  };
  for (const Case& c : cases) {
    auto p = parse_preset(c.text);
    if (!c.error) {
      ASSERT_TRUE(p) << c.text << ": " << p.message();
      // Only the array case gives a colour, palette 1; the others fall back to palette 0.
      EXPECT_EQ(p->colour, c.text[0] == '[' ? PresetColour::palette(1) : PresetColour::palette(0));
      EXPECT_LE(p->modules.size(), 1u) << "unknown modules are dropped";
      continue;
    }
    ASSERT_FALSE(p) << c.text;
    EXPECT_NE(p.message().find(c.error), std::string::npos) << c.text << ": " << p.message();
  }
}

// Sets a file-size limit so that writes fail with EFBIG, as a full disk would,
// whoever runs the test.
class WriteLimit {
 public:
  explicit WriteLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process when a write passes the limit; ignored, it lets the
    // write return an error instead. The signal stays ignored after this object is gone.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges. The limit holds for the whole process, so keep the object's
    // scope short.
    rlimit lower = old_;
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~WriteLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

TEST(PresetStore, SavesRenamesDuplicatesDeletesAndImports) {
  TempDir dir;
  PresetStore store(dir.path() / "presets");
  EXPECT_TRUE(store.presets().empty());
  EXPECT_FALSE(store.error());

  auto warm = store.save(Preset{"Warm", {}, 0, PresetMode::Layered, grain_look()});
  auto warm2 = store.save(Preset{"Warm", {}, 0, PresetMode::Layered, {}});
  ASSERT_TRUE(warm && warm2);
  EXPECT_EQ(*warm, "warm");
  EXPECT_EQ(*warm2, "warm-2");
  // Saved with created 0, so a value above zero shows that the store filled in the time.
  EXPECT_GT(store.presets().front().preset.created, 0u);
  // The slug "warm" belongs to the other preset, so the search for a free stem reaches "warm-2",
  // which is this preset's own and must count as free.
  EXPECT_EQ(*store.rename("warm-2", "Warm"), "warm-2") << "its own stem is not taken for it";
  EXPECT_EQ(*store.rename("warm", "WARM!"), "warm") << "same slug, same file";
  auto base = store.rename("warm-2", "Base");
  ASSERT_TRUE(base);
  EXPECT_EQ(*base, "base");
  EXPECT_FALSE(fs::exists(dir.path() / "presets" / "warm-2.json"));
  EXPECT_EQ(*store.duplicate("base"), "base-copy");

  // A name of blanks is no name, so the import takes the file's own name, "Blank Name", and makes
  // the stem from that.
  const fs::path outside = dir.write("Blank Name.json", R"({"name":"   ","modules":{}})");
  EXPECT_EQ(*store.import(outside), "blank-name");
  EXPECT_TRUE(store.export_to("base", dir.path() / "out.json"));
  EXPECT_EQ(read_preset(dir.path() / "out.json")->name, "Base");

  // Deleted behind the store's back, so remove meets the system's error. The preset stays listed
  // after the failure, which makes four: warm, base, base-copy and blank-name.
  fs::remove(dir.path() / "presets" / "base.json");
  auto gone = store.remove("base");
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.message().find("No such file"), std::string::npos) << gone.message();
  EXPECT_EQ(store.presets().size(), 4u);
  EXPECT_EQ(store.rename("nope", "x").message(), "no preset named nope");

  // Without a folder the store can still be built; it reports the reason through error() and
  // refuses to save.
  PresetStore no_dir(std::nullopt);
  EXPECT_EQ(*no_dir.error(), "no config directory");
  EXPECT_EQ(no_dir.save(Preset{}).message(), "no config directory");
}

TEST(PresetStore, FailedWritesAndUnreadableFilesLoseNothing) {
  TempDir dir;
  const fs::path folder = dir.path() / "presets";
  // Two ways to be unreadable: the first is not JSON at all, the second is valid JSON but an array
  // too short to hold a name.
  dir.write("presets/warm.json", "{ not json");
  dir.write("presets/cold.json", "[]");
  PresetStore store(folder);
  EXPECT_EQ(*store.error(), "2 preset files could not be read");
  // An unreadable file keeps its stem.
  EXPECT_EQ(*store.save(Preset{"Warm", {}, 5, PresetMode::Layered, {}}), "warm-2");
  EXPECT_EQ(slurp(folder / "warm.json"), "{ not json");

  const std::string before = slurp(folder / "warm-2.json");
  look::Look big;
  json::Object huge;
  // 4096 characters cannot fit under the 1024-byte limit set below, so the write is sure to fail.
  huge.insert_or_assign("text", json::Value(std::string(4096, 'x')));
  big.insert_or_assign(look::ModuleId::Grain, json::Value(std::move(huge)));
  {
    WriteLimit limit(1024);
    EXPECT_FALSE(store.replace_modules("warm-2", big));
    // The 2000-character name is part of the preset's text, so this write is over the limit too.
    EXPECT_FALSE(store.rename("warm-2", std::string(2000, 'y')));
  }
  EXPECT_EQ(slurp(folder / "warm-2.json"), before) << "a failed write leaves the old file";
  EXPECT_EQ(store.presets().front().stem, "warm-2");
  EXPECT_EQ(store.presets().front().preset.name, "Warm") << "a failed rename changes nothing";
  EXPECT_TRUE(store.presets().front().preset.modules.empty());
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
  // The three are warm.json, cold.json and warm-2.json.
  EXPECT_EQ(files, 3u) << "no temporary or second copy is left";
}

// A folder, a pipe and an endless device named like preset files count as files that
// could not be read; the store still loads the good one, and reading never blocks.
TEST(PresetStore, FoldersPipesAndDevicesNamedLikePresetsCountAsUnreadable) {
  TempDir dir;
  const fs::path folder = dir.path() / "presets";
  // Creates the presets folder as well, which mkfifo and the symlink below need.
  fs::create_directories(folder / "folder.json");
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0644), 0);
  // /dev/zero never reaches an end, so reading it whole would not finish.
  fs::create_symlink("/dev/zero", folder / "zero.json");
  PresetStore good(folder);
  ASSERT_TRUE(good.save(Preset{"Good", {}, 0, PresetMode::Layered, grain_look()}));
  // A second store is built once the good preset is on disk, so what it lists comes from reading
  // the folder, not from the save.
  PresetStore store(folder);
  ASSERT_TRUE(store.error());
  EXPECT_EQ(*store.error(), "3 preset files could not be read");
  ASSERT_EQ(store.presets().size(), 1u);
  EXPECT_EQ(store.presets().front().preset.name, "Good");
  auto pipe = read_preset(folder / "pipe.json");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.message(), "not a regular file");
  auto inside = read_preset(folder / "folder.json");
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.message(), "Is a directory");
}

TEST(PresetStore, TheWatcherSeesOtherProgramsWrites) {
  TempDir dir;
  PresetStore store(dir.path() / "presets");
  // The first poll creates the folder and starts the watch, so it has to come before the writes
  // below.
  store.poll_watch();
  ASSERT_TRUE(store.watching()) << store.error().value_or("");
  ASSERT_TRUE(fs::is_directory(dir.path() / "presets")) << "the first poll creates the folder";
  // The ending is matched by case, so X.JSON is no preset. It is written first, so its event comes
  // ahead of the one for mine.json.
  dir.write("presets/X.JSON", R"({"name":"upper","modules":{}})");
  dir.write("presets/mine.json", R"({"name":"Mine","created":3,"modules":{}})");
  // Events arrive some time after the write, so the store is polled until the list holds exactly
  // one preset.
  ASSERT_TRUE(testing::wait_until([&] {
    store.poll_watch();
    return store.presets().size() == 1;
  }));
  EXPECT_EQ(store.presets().front().stem, "mine");
}

// Every kind of hostile file named like a preset is read at once: refused with its
// reason, or (a link to a preset) followed, as a preset the user linked in.
TEST(PresetStore, HostileFilesNamedLikePresetsAreRefusedAtOnce) {
  TempDir dir;
  const fs::path folder = dir.path() / "presets";
  // The preset to link to lives in a folder of its own, so the store under test can reach it only
  // through the link.
  PresetStore good(dir.path() / "kept");
  ASSERT_TRUE(good.save(Preset{"Linked", {}, 0, PresetMode::Layered, grain_look()}));
  fs::path linked;
  // The folder holds one file, so the loop simply picks up its path without knowing the stem.
  for (const auto& e : fs::directory_iterator(dir.path() / "kept")) linked = e.path();
  using testing::Hostile;
  // An empty reason means the file must read as a preset, and "*" accepts any refusal. The size
  // bound of 16777216 bytes is 16 * 1024 * 1024.
  const std::pair<Hostile, std::string> cases[] = {
      {Hostile::Folder, "Is a directory"},
      {Hostile::Pipe, "not a regular file"},
      {Hostile::HugeSparse, "the file is larger than 16777216 bytes"},
      {Hostile::Empty, "*"},
      {Hostile::RandomBytes, "stream did not contain valid UTF-8"},
      {Hostile::Link, ""},
  };
  for (const auto& [kind, reason] : cases) {
    SCOPED_TRACE(std::string(testing::hostile_name(kind)));
    const fs::path file = folder / "p.json";
    ASSERT_TRUE(testing::make_hostile(file, kind, linked));
    auto read = read_preset(file);
    if (reason.empty()) {
      ASSERT_TRUE(read) << read.message();
      EXPECT_EQ(read->name, "Linked");
    } else {
      ASSERT_FALSE(read);
      if (reason != "*") {
        EXPECT_EQ(read.message(), reason);
      }
    }
    PresetStore store(folder);
    // A refused file must not be listed either, so the store holds one preset for the link and
    // none for the other kinds.
    EXPECT_EQ(store.presets().size(), reason.empty() ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tintaver::presets

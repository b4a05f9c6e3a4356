/*
 * Pins down how settings are turned to JSON text and back, and how the settings file is found,
 * loaded and saved. The SettingsText tests work on strings alone: what is written must read back
 * equal, and a failed parse must give an exact message. The SettingsFile tests go through the
 * disk, with a fixture that points TINTAVER_SETTINGS into a folder of their own and restores the
 * environment afterwards. They put a file in place, load or save through the public functions,
 * then look at the result, the bytes on disk and the warnings captured from stdout.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/hostile_files.hpp"
#include "util/log.hpp"

namespace tintaver {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte with the writer's output, so member order, two-space indents, the ".0" on
// whole floats and the missing final newline all count. Unset optional values appear as null
// rather than being left out. A new member or a changed default must be entered here too.
constexpr const char* kDefaultText =
    "{\n"
    "  \"enable_iso_viewing_conditions\": false,\n"
    "  \"iso_border_percent\": 3.0,\n"
    "  \"main_area_margin\": 0.0,\n"
    "  \"zoom_nearest\": false,\n"
    "  \"fade\": \"Smooth\",\n"
    "  \"show_tone_curve\": true,\n"
    "  \"neutral_accent\": true,\n"
    "  \"last_dir\": null,\n"
    "  \"last_file\": null,\n"
    "  \"window_size\": null,\n"
    "  \"export_overwrite\": false,\n"
    "  \"preview_resolution\": \"Half\",\n"
    "  \"draft_precision\": \"Half\",\n"
    "  \"clean_precision\": \"Half\",\n"
    "  \"cache_entries_per_stage\": 4,\n"
    "  \"enable_cache\": true,\n"
    "  \"enable_buffer_pooling\": true,\n"
    "  \"gpu\": true,\n"
    "  \"frame_meter\": false,\n"
    "  \"working_resolution\": \"Full\",\n"
    "  \"sidebar\": {\n"
    "    \"density\": {},\n"
    "    \"open\": {},\n"
    "    \"visible\": {},\n"
    "    \"starred\": [],\n"
    "    \"fav_groups\": [],\n"
    "    \"pinned\": [],\n"
    "    \"bar_pinned\": [],\n"
    "    \"head_dropped\": [],\n"
    "    \"preset_view\": \"list\",\n"
    "    \"left_folded\": [],\n"
    "    \"left_accordion\": null,\n"
    "    \"left_presets\": null,\n"
    "    \"sheet_density\": \"roomy\",\n"
    "    \"right_closed\": false,\n"
    "    \"left_closed\": false,\n"
    "    \"left_w\": null,\n"
    "    \"right_w\": null,\n"
    "    \"tab\": \"File\",\n"
    "    \"seeded\": false\n"
    "  }\n"
    "}";

// Reads in binary so that the comparison is of the exact bytes. A file that can't be opened gives
// an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call reads it. It replaces earlier content but does not create folders, which is why the tests
// call create_directories first.
void put(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Points the settings file into a fresh folder, restoring the environment after.
class SettingsFile : public ::testing::Test {
 protected:
  // Leaves the folder uncreated on purpose: one test needs the first save to make it, and the
  // others create it themselves.
  void SetUp() override {
    for (const char* name : kVars) {
      const char* v = std::getenv(name);
      // The value is copied into a string because the pointer from getenv may go stale once setenv
      // runs. An unset variable is kept as nullopt, so it can be told apart from one set to an
      // empty string.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    // The process id and the test name keep test processes running side by side out of each
    // other's files.
    dir_ = fs::temp_directory_path() / ("tintaver-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed can leave a folder behind, and process ids are reused, so old files
    // are cleared first.
    fs::remove_all(dir_);
    path_ = dir_ / "conf" / "settings.json";
    setenv("TINTAVER_SETTINGS", path_.c_str(), 1);
    // Some tests require the captured stdout to be empty, so messages below a warning must not get
    // through.
    log::set_filter(*log::Filter::parse("warn", false));
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
    // Tests that run later in the same process would otherwise keep the warn filter set above.
    log::set_filter(*log::Filter::parse(log::default_filter_text("info"), true));
    fs::remove_all(dir_);
  }

  // The variables these tests change. A test that sets another one must add it here, or its value
  // leaks into the tests after it.
  static constexpr const char* kVars[] = {"TINTAVER_SETTINGS", "XDG_CONFIG_HOME", "HOME"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  fs::path dir_;
  fs::path path_;
};

// Checks both directions against the same literal: defaults give exactly this text, and the text
// gives the defaults.
TEST(SettingsText, DefaultsAreWrittenInDeclaredOrderAndReadBack) {
  auto text = serialize_settings(Settings{});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, kDefaultText);
  // Three ways to say "all defaults": every member written out, none at all, and only an unknown
  // member with nested values. The last also has white space around the object, which must not
  // count as trailing characters.
  for (const char* defaults : {kDefaultText, "{}", " \n{ \"unknown\": [1, {\"x\": 2}] }\n"}) {
    auto back = parse_settings(defaults);
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(*back, Settings{}) << defaults;
  }
}

// Moves values of several kinds off their defaults: floats, enums, paths, an array, a map and a
// set. The text fragments fix the written form, and the final comparison of whole records catches
// a value lost in either direction.
TEST(SettingsText, EveryMemberSurvivesARoundTrip) {
  Settings s;
  // 0.1 has no exact float form. The writer must give the short "0.1" that reads back to the same
  // float, not the longer digits of its double value.
  s.viewing.iso_border_percent = 0.1f;
  s.viewing.fade = look::Fade::Slow;
  // The quotation marks force the writer to escape the path and the reader to undo it.
  s.last_dir = "/pictures/roll \"7\"";
  s.last_file = "/pictures/roll \"7\"/frame 01.dng";
  s.window_size = std::array<float, 2>{1200.5f, 800.0f};
  s.behaviour.export_overwrite = true;
  s.performance.cache_entries_per_stage = 6;
  s.performance.gpu = false;
  s.working_resolution = look::ResolutionMode::Quarter;
  s.sidebar.tab = look::SidebarTab::Film;
  s.sidebar.open[look::ModuleId::Grain] = false;
  // A single map entry, so the text below shows that only entries present in the map are written,
  // under the module's text name.
  s.sidebar.left_w = 280.5f;
  s.sidebar.starred.insert(*look::parse_control_id("grain_amount"));
  auto text = serialize_settings(s);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("  \"iso_border_percent\": 0.1,\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("  \"window_size\": [\n    1200.5,\n    800.0\n  ],\n"), std::string::npos) << *text;
  EXPECT_NE(
      text->find("  \"sidebar\": {\n    \"density\": {},\n    \"open\": {\n      \"grain\": false\n    },\n"),
      std::string::npos)
      << *text;
  EXPECT_NE(text->find("    \"starred\": [\n      \"grain_amount\"\n    ],\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("    \"left_w\": 280.5,\n"), std::string::npos) << *text;
  auto back = parse_settings(*text);
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(*back, s);
}

// A size beyond a float's range reads as no size, as the writer writes it, so the file
// reads back as the settings it gave.
TEST(SettingsText, AWindowSizeBeyondAFloatReadsAsNone) {
  // The largest float is about 3.4e38, so 1e60 does not fit. The whole pair is dropped, although
  // 1440.0 alone would be fine.
  auto read = parse_settings("{\"window_size\": [1440.0, 1e60]}");
  ASSERT_TRUE(read) << read.message();
  EXPECT_FALSE(read->window_size.has_value());
  auto text = serialize_settings(*read);
  ASSERT_TRUE(text);
  auto back = parse_settings(*text);
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(*back, *read);
}

// A preference beyond a float's range takes its default, as null would give, so the
// file reads back as the settings it gave; a large finite one is kept.
TEST(SettingsText, APreferenceBeyondAFloatReadsAsItsDefault) {
  // Both signs are tried: -4e39 lies below the lowest float, about -3.4e38. Neither member may
  // fail the parse or come out as infinity.
  auto read = parse_settings(R"({"iso_border_percent": 1e60, "main_area_margin": -4e39})");
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(read->viewing.iso_border_percent, look::ViewingParams{}.iso_border_percent);
  EXPECT_EQ(read->viewing.main_area_margin, look::ViewingParams{}.main_area_margin);
  auto text = serialize_settings(*read);
  ASSERT_TRUE(text);
  auto back = parse_settings(*text);
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(*back, *read);

  // 3e38 is still under the limit of about 3.4e38, so the value is refused for its range and not
  // merely for being large.
  auto finite = parse_settings(R"({"iso_border_percent": 3e38})");
  ASSERT_TRUE(finite) << finite.message();
  EXPECT_EQ(finite->viewing.iso_border_percent, 3e38f);
}

TEST(SettingsText, AFailedReadNamesTheMemberAndPosition) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"[]", "invalid type: sequence, expected a map at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{\"fade\": \"Fast\"}",
       "member `fade`: unknown variant `Fast`, expected one of `Instant`, `Smooth`, `Slow` at line 1 column "
       "10"},
      {"{\"window_size\": [1200]}",
       "member `window_size`: invalid length 1, expected an array of length 2 at line 1 column 17"},
      {"{\"window_size\": [1200, null]}",
       "member `window_size`: invalid type: null, expected f32 at line 1 column 17"},
      {"{\"window_size\": [1, 2, 3]}",
       "member `window_size`: invalid length 3, expected fewer elements in array at line 1 column 17"},
      {"{\"last_file\": \"a\",\n\"last_file\": null}",
       "member `last_file`: duplicate field `last_file` at line 2 column 1"},
      {"{\"gpu\": true, \"gpu\": true}", "member `gpu`: duplicate field `gpu` at line 1 column 15"},
      {"{\"last_dir\": 3}",
       "member `last_dir`: invalid type: integer `3`, expected a string at line 1 column 14"},
      {"{\"working_resolution\": \"Tiny\"}",
       "member `working_resolution`: unknown variant `Tiny`, expected one of `Full`, `Half`, `Quarter`, "
       "`Eighth`, `Sixteenth` at line 1 column 24"},
      {"{\"sidebar\": {}, \"sidebar\": {}}",
       "member `sidebar`: duplicate field `sidebar` at line 1 column 17"},
      {"{\"draft_precision\": \"Quarter\"}",
       "member `draft_precision`: unknown variant `Quarter`, expected `Full` or `Half` at line 1 column 21"},
  };
  for (const Case& c : cases) {
    auto s = parse_settings(c.text);
    // ASSERT ends the test here, so message() below is read only from a parse that failed.
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.message(), c.message) << c.text;
  }
}

// Walks down the order of precedence: the override, then XDG_CONFIG_HOME, then .config under HOME.
// Each step removes or spoils the source above it.
TEST_F(SettingsFile, PathFollowsTheOverrideThenTheUserConfigFolder) {
  EXPECT_EQ(settings_path(), path_);
  EXPECT_EQ(config_dir(), path_.parent_path());
  // A bare file name has an empty parent path, so there is no config folder to report even though
  // the settings path is valid.
  setenv("TINTAVER_SETTINGS", "settings.json", 1);
  EXPECT_EQ(settings_path(), fs::path("settings.json"));
  EXPECT_EQ(config_dir(), std::nullopt);
  unsetenv("TINTAVER_SETTINGS");
  setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
  // HOME is set together with XDG_CONFIG_HOME, so the next check shows that the latter wins and
  // not just that it is read.
  setenv("HOME", "/home/ada", 1);
  EXPECT_EQ(settings_path(), fs::path("/xdg/conf/tintaver/settings.json"));
  setenv("XDG_CONFIG_HOME", "relative/conf", 1);  // relative values are ignored
  EXPECT_EQ(settings_path(), fs::path("/home/ada/.config/tintaver/settings.json"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(config_dir(), fs::path("/home/ada/.config/tintaver"));
}

TEST_F(SettingsFile, NoFileGivesDefaultsSilentlyAndTheFirstSaveCreatesTheFolder) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load_settings(), Settings{});
  // A missing file is the normal first start, so it must not produce a warning as an unreadable
  // one does.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  save_window_size(1200.0f, 800.0f);
  const std::string text = slurp(path_);
  EXPECT_NE(text.find("\n  \"window_size\": [\n    1200.0,\n    800.0\n  ],\n"), std::string::npos) << text;
  // rfind with position 0 tests that the text begins with this fragment. Together with the closing
  // brace below it shows a complete file, not just the one saved member.
  EXPECT_EQ(text.rfind("{\n  \"enable_iso_viewing_conditions\": false,\n", 0), 0u);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(fs::directory_iterator(path_.parent_path())->path(), path_);  // no temporary left behind
}

// Runs the four partial saves in a row on one file and then loads once, so a save that reset
// another's part would show up in the checks at the end.
TEST_F(SettingsFile, EachSaveReplacesOnlyItsPartAndDropsUnknownMembers) {
  fs::create_directories(path_.parent_path());
  // The window size is the value that no save below touches and must survive them all. The gpu
  // value is there to be replaced with its record.
  put(path_, R"({"from_a_newer_version": 1, "gpu": false, "window_size": [640, 480]})");
  save_last_file("/rolls/roll 7/frame.dng");
  look::ViewingParams viewing;
  viewing.zoom_nearest = true;
  save_viewing_settings(viewing);
  look::PerformanceParams performance;
  performance.frame_meter = true;
  // The performance record is saved as a whole. The one passed here has gpu at its default of
  // true, which replaces the false in the file.
  save_preferences(look::BehaviourParams{true}, performance, look::ResolutionMode::Eighth);
  look::SidebarState sidebar;
  sidebar.tab = look::SidebarTab::App;
  save_sidebar_layout(sidebar);
  const Settings s = load_settings();
  EXPECT_EQ(s.last_file, fs::path("/rolls/roll 7/frame.dng"));
  // last_dir was not passed to any save: it is taken from the folder part of the saved file path.
  EXPECT_EQ(s.last_dir, fs::path("/rolls/roll 7"));
  EXPECT_EQ(s.window_size, (std::array<float, 2>{640.0f, 480.0f}));
  EXPECT_EQ(s.viewing, viewing);
  EXPECT_EQ(s.performance, performance);  // gpu back to its default with the new record
  EXPECT_TRUE(s.behaviour.export_overwrite);
  EXPECT_EQ(s.working_resolution, look::ResolutionMode::Eighth);
  EXPECT_EQ(s.sidebar, sidebar);
  EXPECT_EQ(slurp(path_).find("from_a_newer_version"), std::string::npos);
  // A name without a folder must clear the old last_dir, not leave it pointing at the previous
  // roll.
  save_last_file("frame.jpg");
  EXPECT_EQ(load_settings().last_dir, std::nullopt);
}

TEST_F(SettingsFile, AnUnreadableFileIsWarnedAboutAndKeptAside) {
  fs::create_directories(path_.parent_path());
  const std::string first = "{\"fade\": \"Fast\"}";
  const std::string second = "{\"window_size\": [1]}";
  // The byte 0xff cannot occur in UTF-8. The JSON around it is well formed, so this case fails on
  // the text encoding alone.
  const std::string third = "{\"last_dir\": \"\xff\"}";
  for (const std::string& broken : {first, second, third}) {
    put(path_, broken);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load_settings(), Settings{});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("settings at " + path_.string() + " did not parse ("), std::string::npos) << out;
    EXPECT_NE(out.find("); using defaults"), std::string::npos) << out;
    EXPECT_NE(out.find("kept the unreadable settings file as "), std::string::npos) << out;
    // The file is moved, not copied. A later load then finds nothing to complain about, and a
    // later save can't overwrite the user's only copy.
    EXPECT_FALSE(fs::exists(path_));
  }
  // Each kept file takes the next free name: ".bad", then ".bad.1", then ".bad.2". All three are
  // read back, since reusing a name would lose an earlier copy.
  EXPECT_EQ(slurp(path_.string() + ".bad"), first);
  EXPECT_EQ(slurp(path_.string() + ".bad.1"), second);
  EXPECT_EQ(slurp(path_.string() + ".bad.2"), third);
  ::testing::internal::CaptureStdout();
  // An error at the top level has no member to name, so the brackets hold the bare parser message.
  put(path_, "[1]");
  load_settings();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                "(invalid type: sequence, expected a map at line 1 column 1)"),
            std::string::npos);
  save_window_size(10.0f, 20.0f);
  EXPECT_EQ(load_settings().window_size, (std::array<float, 2>{10.0f, 20.0f}));
  EXPECT_EQ(slurp(path_.string() + ".bad"), first);
}

// A folder, a pipe with no writer or an endless device in the file's place is refused
// at once: the defaults come with a warning naming the file, nothing blocks, and a
// save does not write into the pipe (which would wait for a reader for ever).
TEST_F(SettingsFile, AFolderPipeOrDeviceInTheFilesPlaceGivesDefaultsWithoutBlocking) {
  fs::create_directories(path_.parent_path());
  struct Case {
    std::string name;
    std::function<void()> make;
  };
  // The functions run inside the loop, not here, because all three build their object at the same
  // path. An ASSERT in one of them would leave only that function.
  const Case cases[] = {
      {"a folder", [&] { fs::create_directory(path_); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0644), 0); }},
      {"an endless device", [&] { fs::create_symlink("/dev/zero", path_); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the link to the device this removes the link itself and does not follow it.
    fs::remove_all(path_);
    c.make();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load_settings(), Settings{});
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The wording differs from that of a parse failure: here the content was refused before any of
    // it was parsed.
    EXPECT_NE(out.find("could not read settings at " + path_.string() + " ("), std::string::npos) << out;
    if (c.name == "a pipe") {
      ::testing::internal::CaptureStdout();
      save_window_size(900.0f, 600.0f);
      const std::string saved = ::testing::internal::GetCapturedStdout();
      EXPECT_NE(
          saved.find("could not save the window size: Failed to write settings file: not a regular file"),
          std::string::npos)
          << saved;
    }
    fs::remove_all(path_);
  }
}

TEST_F(SettingsFile, ABrokenSidebarCostsOnlyTheLayoutAndIsKeptUntilTheLayoutIsSaved) {
  fs::create_directories(path_.parent_path());
  // Three kinds of damage: a value of the wrong type, an unknown variant inside the object, and a
  // repeated key inside it.
  for (const std::string& sidebar :
       {std::string(R"("sidebar": 7)"), std::string(R"("sidebar": {"tab": "Nowhere"})"),
        std::string(R"("sidebar": {"tab": "File", "tab": "App"})")}) {
    put(path_, R"({"window_size": [640, 480], "last_file": "/rolls/frame.dng", )" + sidebar + "}");
    ::testing::internal::CaptureStdout();
    const Settings s = load_settings();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("member `sidebar` did not read ("), std::string::npos) << out;
    EXPECT_EQ(s.window_size, (std::array<float, 2>{640.0f, 480.0f})) << sidebar;
    EXPECT_EQ(s.last_file, fs::path("/rolls/frame.dng"));
    EXPECT_EQ(s.sidebar, look::default_sidebar_state());
    // Unlike the broken members tested above, a bad sidebar does not send the file to ".bad",
    // since its other values are still in use.
    EXPECT_TRUE(fs::exists(path_));
    save_window_size(800.0f, 600.0f);
    // Saving another part must carry the unread sidebar over as it was. The search is for the same
    // one-line text that was put in, not the writer's own indented form.
    EXPECT_NE(slurp(path_).find(sidebar), std::string::npos) << slurp(path_);
    look::SidebarState layout;
    layout.tab = look::SidebarTab::Tone;
    // Saving the layout is what finally replaces the damaged text, so the load after it must be
    // silent.
    save_sidebar_layout(layout);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load_settings().sidebar, layout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(load_settings().window_size, (std::array<float, 2>{800.0f, 600.0f}));
  }
}

TEST_F(SettingsFile, FailedSavesLeaveTheFileAndLogTheirWarning) {
  fs::create_directories(path_.parent_path());
  put(path_, "{\"gpu\": false}");
  ::testing::internal::CaptureStdout();
  // JSON text must be UTF-8, so this path can't be stored. The save has to fail while building the
  // text, before it touches the file, as the unchanged content below shows.
  save_last_file(fs::path("/pictures/\xff.dng"));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(
      out.find("could not save the last opened frame: Failed to serialize settings: path contains invalid "
               "UTF-8 characters"),
      std::string::npos)
      << out;
  EXPECT_EQ(slurp(path_), "{\"gpu\": false}");

  // The parent of the new path is a plain file, so creating the config folder has to fail.
  setenv("TINTAVER_SETTINGS", (dir_ / "plain-file" / "settings.json").c_str(), 1);
  put(dir_ / "plain-file", "not a folder");
  // save_settings hands its error back to the caller, while the partial saves such as
  // save_last_file log theirs.
  auto st = save_settings(Settings{});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.message().rfind("Failed to create config directory: ", 0), 0u) << st.message();
}

TEST_F(SettingsFile, ASymbolicLinkToTheFileIsKept) {
  fs::create_directories(path_.parent_path());
  const fs::path real = dir_ / "dotfiles-settings.json";
  put(real, "{}");
  fs::create_symlink(real, path_);
  // Renaming a new file over the link would turn it into a plain file. The link must remain, and
  // the size loaded through it shows that the target was updated.
  save_window_size(3.0f, 4.0f);
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(load_settings().window_size, (std::array<float, 2>{3.0f, 4.0f}));
}

// A huge sparse file, an empty one or random bytes in the file's place give the
// defaults at once, without reading gigabytes; each is kept beside as ".bad" rather
// than lost, and the next save stores the settings.
TEST_F(SettingsFile, AHugeEmptyOrRandomFileGivesDefaultsAndTheNextSaveStores) {
  using testing::Hostile;
  for (const Hostile kind : {Hostile::HugeSparse, Hostile::Empty, Hostile::RandomBytes}) {
    SCOPED_TRACE(std::string(testing::hostile_name(kind)));
    // Clears the ".bad" file of the round before as well, so the last check can pass only on a
    // file kept in this round.
    fs::remove_all(dir_);
    ASSERT_TRUE(testing::make_hostile(path_, kind));
    ::testing::internal::CaptureStdout();
    // The load must come before the save: it moves the hostile file aside, which leaves the path
    // free for the new settings.
    EXPECT_EQ(load_settings(), Settings{});
    save_window_size(900.0f, 600.0f);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (kind == Hostile::HugeSparse) {
      EXPECT_NE(out.find("the file is larger than 16777216 bytes"), std::string::npos) << out;
    }
    EXPECT_EQ(load_settings().window_size, (std::array<float, 2>{900.0f, 600.0f})) << out;
    EXPECT_TRUE(fs::exists(path_.string() + ".bad")) << out;
  }
}

}  // namespace
}  // namespace tintaver

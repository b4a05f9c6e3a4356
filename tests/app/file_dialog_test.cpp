// The file dialogs as the App asks for them: the open dialog's filters, start folder
// and offered name, and the preset dialogs, through a dialog the test puts in GTK's place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/app.hpp"
#include "presets/presets.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::app {
namespace {

using profile_generator::TempDir;

// Checks which dialog request the App builds and what it does with the answer. The first test
// calls the request builders directly. The others run a real App through DialogApp, whose callback
// logs each request in `asked` and takes its reply from the front of `answers`. A test therefore
// queues its replies before triggering an action, then compares the logged request and the App's
// state.
TEST(FileDialogRequest, PicturesOfferRawThenImageAndTheOpenName) {
  const FileDialogRequest r = open_picture_request(std::filesystem::path("/shoots/day"), "/shoots/day/a.NEF");
  EXPECT_EQ(r.mode, DialogMode::Open);
  ASSERT_EQ(r.filters.size(), 2u);
  EXPECT_EQ(r.filters[0].name, "RAW");
  ASSERT_EQ(r.filters[0].extensions.size(), 52u);
  EXPECT_EQ(r.filters[0].extensions[0], "raw");
  EXPECT_EQ(r.filters[0].extensions[1], "RAW");
  EXPECT_EQ(r.filters[0].extensions[51], "CRW");
  EXPECT_EQ(
      r.filters[1],
      (FileFilter{"Image", {"png", "PNG", "jpg", "JPG", "jpeg", "JPEG", "tif", "TIF", "tiff", "TIFF"}}));
  EXPECT_EQ(r.folder, std::filesystem::path("/shoots/day"));
  EXPECT_EQ(r.name, "a.NEF");
  // With neither a folder nor an open picture, both fields stay unset rather than becoming empty
  // paths or strings.
  const FileDialogRequest bare = open_picture_request(std::nullopt, std::nullopt);
  EXPECT_FALSE(bare.folder);
  EXPECT_FALSE(bare.name);
  const FileDialogRequest save = preset_request(DialogMode::Save, "soft-light-2.json");
  EXPECT_EQ(save.filters, (std::vector<FileFilter>{{"Tintaver preset", {"json"}}}));
  EXPECT_EQ(save.name, "soft-light-2.json");
}

// An App over a settings file of its own, whose dialogs answer from `answers` in turn
// and record what they were asked.
struct DialogApp {
  explicit DialogApp(const TempDir& dir) {
    // The variable and the last-file record must be in place before the App is constructed, since
    // the first dialog's start folder is expected to come from them.
    setenv("TINTAVER_SETTINGS", (dir.path() / "config" / "settings.json").c_str(), 1);
    std::filesystem::create_directories(dir.path() / "config");
    save_last_file(dir.path() / "shoots" / "x.png");
    app = std::make_unique<App>();
    // The callback holds `this`, so the App must not call it once this object's vectors are gone.
    app->set_file_dialog([this](const FileDialogRequest& r) {
      asked.push_back(r);
      std::optional<std::filesystem::path> answer;
      // An empty queue replies nullopt, the same as a cancel, so a test that queues nothing gets a
      // cancelled dialog.
      if (!answers.empty()) {
        answer = answers.front();
        answers.erase(answers.begin());
      }
      return answer;
    });
  }
  ~DialogApp() {
    // Members are destroyed in reverse order, so without this reset `answers` and `asked` would go
    // before the App whose callback uses them. It also ends the App while the settings variable is
    // still set.
    app.reset();
    unsetenv("TINTAVER_SETTINGS");
  }
  std::unique_ptr<App> app;
  std::vector<FileDialogRequest> asked;
  std::vector<std::optional<std::filesystem::path>> answers;
};

TEST(FileDialog, ChosenPictureOpensAndCancelChangesNothing) {
  TempDir dir;
  DialogApp d(dir);
  d.app->open_file_dialog();  // cancelled
  ASSERT_EQ(d.asked.size(), 1u);
  // The folder is the parent of the constructor's shoots/x.png; no picture is open yet, so no name
  // is offered.
  EXPECT_EQ(d.asked[0].folder, dir.path() / "shoots");
  EXPECT_FALSE(d.asked[0].name);
  EXPECT_FALSE(d.app->picture_path());

  // The test writes no file here; the chosen path is still expected to become the picture path.
  const std::filesystem::path picture = dir.path() / "elsewhere" / "b.png";
  d.answers = {picture, std::nullopt};
  d.app->open_file_dialog();
  EXPECT_EQ(d.app->picture_path(), picture);
  d.app->open_file_dialog();  // cancelled: the picture and the start folder stay
  ASSERT_EQ(d.asked.size(), 3u);
  EXPECT_EQ(d.asked[2].folder, picture.parent_path());
  EXPECT_EQ(d.asked[2].name, "b.png");
  EXPECT_EQ(d.app->picture_path(), picture);
}

TEST(FileDialog, PresetsImportAndExportThroughTheirDialogs) {
  namespace pp = sidebar::presets_panel;
  TempDir dir;
  DialogApp d(dir);
  presets::Preset preset;
  preset.name = "Soft Light 2";
  const std::filesystem::path source = dir.path() / "in.json";
  ASSERT_TRUE(presets::write_preset(source, preset));
  d.answers = {source};
  d.app->run_preset_action(pp::Import{});
  ASSERT_EQ(d.app->presets().presets().size(), 1u);
  EXPECT_EQ(d.asked.back(), preset_request(DialogMode::Open));
  const std::string key = d.app->presets().presets().front().stem;

  const std::filesystem::path target = dir.path() / "out.json";
  // Export takes `target`; the nullopt left behind cancels the import further down.
  d.answers = {target, std::nullopt};
  d.app->run_preset_action(pp::Export{key});
  EXPECT_EQ(d.asked.back(), preset_request(DialogMode::Save, "soft-light-2.json"));
  auto written = presets::read_preset(target);
  ASSERT_TRUE(written) << written.message();
  EXPECT_EQ(written->name, "Soft Light 2");
  EXPECT_FALSE(d.app->presets_view().trouble);

  d.app->run_preset_action(pp::Import{});  // cancelled: no message, nothing added
  EXPECT_EQ(d.app->presets().presets().size(), 1u);
  EXPECT_FALSE(d.app->presets_view().trouble);
  // A chosen path with no file behind it must raise trouble, unlike the cancel above.
  d.answers = {dir.path() / "missing.json"};
  d.app->run_preset_action(pp::Import{});
  EXPECT_TRUE(d.app->presets_view().trouble);
}

}  // namespace
}  // namespace tintaver::app

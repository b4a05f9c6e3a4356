// The App's side of the presets panel without a window: what it does with an action on
// a preset that is no longer in the store.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app.hpp"
#include "presets/presets.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::app {
namespace {

using profile_generator::TempDir;
namespace pp = sidebar::presets_panel;

// Rename, duplicate, delete and export of a preset whose file went away, which the
// store no longer lists, each put the store's sentence in the trouble line and write
// nothing; no dialog is asked for the export.
TEST(PresetActions, ActionsOnAVanishedPresetShowTheStoresSentence) {
  TempDir dir;
  setenv("TINTAVER_SETTINGS", (dir.path() / "config" / "settings.json").c_str(), 1);
  std::filesystem::create_directories(dir.path() / "config");
  {
    App app;
    int dialogs = 0;
    app.set_file_dialog([&](const FileDialogRequest&) {
      ++dialogs;
      return std::optional<std::filesystem::path>(dir.path() / "out.json");
    });
    // The preset the panel named has left the folder, and the store lists nothing.
    ASSERT_TRUE(app.presets().presets().empty());
    const std::string key = "warm";
    const pp::PresetAction actions[] = {pp::Rename{key, "Cold"}, pp::Duplicate{key}, pp::Delete{key},
                                        pp::Export{key}};
    for (const pp::PresetAction& action : actions) {
      app.run_preset_action(action);
      EXPECT_EQ(app.presets_view().trouble, "no preset named " + key) << action.index();
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.json"));
    const auto folder = app.presets().dir();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(!std::filesystem::exists(*folder) || std::filesystem::is_empty(*folder));
  }
  unsetenv("TINTAVER_SETTINGS");
}

}  // namespace
}  // namespace tintaver::app

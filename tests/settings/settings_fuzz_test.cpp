// Runs the committed seeds of the settings file's fuzz target through it: the target
// builds and holds in the ordinary test build, and each seed reads as its table says.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/fuzz_corpus.hpp"

#define TINTAVER_SETTINGS_FUZZ_NO_ENTRY
#include "fuzz/settings_fuzz.cpp"

namespace tintaver::fuzz {
namespace {

TEST(SettingsFuzz, TheSeedsReadAsTheirTableSays) {
  // A layout that does not read costs only the layout.
  const std::map<std::string, bool> expected = {
      {"bad-window-size.json", false}, {"cut.json", false},           {"preference-beyond-float.json", true},
      {"settings.json", true},         {"unread-sidebar.json", true}, {"window-size-beyond-float.json", true},
  };
  testing::expect_seed_outcomes("settings_fuzz", expected, read_settings_bytes);
}

}  // namespace
}  // namespace tintaver::fuzz

// The band editor's commands carried out by the App: a new band opens the editor on
// it, a band's eyedropper opens it on the band of its index, and a second press on
// the same band closes it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "sidebar/controls/editors/band_list.hpp"
#include "support/temp_dir.hpp"

namespace tintaver::app {
namespace {

std::size_t selective_bands(const App& app) {
  for (const auto& stage : app.develop().stages)
    if (const auto* s = stage->as<film_simulation::SelectiveSettings>()) return s->bands.size();
  return 0;
}

TEST(BandCommands, TheEyedropperOpensTheEditorOnTheBandOfItsIndex) {
  const profile_generator::TempDir dir;
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  setenv("TINTAVER_SETTINGS", (dir.path() / "settings.json").c_str(), 1);
  App app;
  const auto target = [&] { return app.band_editor().target; };
  const auto eyedropper = [&](std::uint8_t list, std::uint64_t band) {
    app.run_command(*command_of({sidebar::editors::kSelectBand, list, band}));
  };

  app.run_command({CommandKind::AddBand, 0, 0});
  app.run_command({CommandKind::AddBand, 0, 0});  // closes the editor, adds nothing
  EXPECT_FALSE(target());
  app.run_command({CommandKind::AddBand, 0, 0});
  ASSERT_EQ(selective_bands(app), 2u);
  ASSERT_TRUE(target());
  EXPECT_EQ(target()->index, 1u);
  EXPECT_TRUE(app.band_editor().new_band);

  eyedropper(0, 0);
  ASSERT_TRUE(target());
  EXPECT_FALSE(target()->colorize);
  EXPECT_EQ(target()->index, 0u);
  EXPECT_FALSE(app.band_editor().new_band);
  EXPECT_TRUE(app.band_editor().saved);

  eyedropper(0, 0);  // the band being edited: the editor closes
  EXPECT_FALSE(target());
  eyedropper(0, 7);  // beyond the list
  eyedropper(1, 0);  // the Colorize list holds no band
  EXPECT_FALSE(target());
  EXPECT_EQ(selective_bands(app), 2u);
}

}  // namespace
}  // namespace tintaver::app

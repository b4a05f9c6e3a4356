// The window options: value forms, the checking order and the status-2 texts.
#include "app/window_options.hpp"

#include <gtest/gtest.h>

namespace tintaver::app {
namespace {

// The list is taken by value, so the program name put in front as the first argument never reaches
// the caller's copy; the cases list only the options.
WindowOptions parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tintaver");
  return parse_window_options(args);
}

// Throws std::bad_variant_access when the parse ended in an exit or a demo. The reference points
// into `o`, so a result taken from a temporary must be used within the same expression.
const LaunchOptions& main_of(const WindowOptions& o) {
  return std::get<LaunchOptions>(o.start);
}

TEST(WindowOptions, FailuresEndWithTheirMessages) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // The second row has two bad values and expects only the theme's message, which fixes the
  // checking order. Pin names are split at the comma and not trimmed: " film_gamma" keeps its
  // space, hence two spaces after "named". An unknown demo scene exits with 0, not 2.
  const std::vector<Case> cases{
      {{"--theme", "Light"}, 2, "--theme: expected light or dark, got Light"},
      {{"--theme", "x", "--bar-menu", "y"}, 2, "--theme: expected light or dark, got x"},
      {{"--bar-menu", "y"}, 2, "ERROR: --bar-menu: no menu called y (overflow|pin)"},
      {{"--bar-pins", "grain_amount, film_gamma"}, 2, "ERROR: --bar-pins: no control named  film_gamma"},
      {{"--sheet-density", "Tight"}, 2, "--sheet-density: no density named Tight"},
      {{"--sheet-rate", "6"}, 2, "--sheet-rate: 6 is not nought to five"},
      {{"--sheet-rate", "three"}, 2, "--sheet-rate: three is not a number of stars"},
      {{"--set", "nothing=1"}, 2, "ERROR: --set: no control named nothing"},
      {{"--zoom", "-1"}, 2, "ERROR: --zoom: expected a positive number of device pixels a source pixel"},
      {{"--zoom", "big"}, 2, "ERROR: --zoom: expected a positive number of device pixels a source pixel"},
      {{"--demo", "module:nothing"}, 0, "Unknown --demo scene. Known scenes: slider"},
  };
  for (const Case& c : cases) {
    const WindowOptions o = parse(c.args);
    const auto* exit = std::get_if<WindowExit>(&o.start);
    // Has to be an ASSERT, as the next lines dereference the pointer.
    ASSERT_NE(exit, nullptr) << c.message;
    EXPECT_EQ(exit->status, c.status) << c.message;
    EXPECT_EQ(exit->message, c.message);
  }
}

TEST(WindowOptions, ValuesAndTheirForms) {
  const WindowOptions o = parse({"--bar-pins", "reset_all,,grain_amount", "--sheet-density", " tight ",
                                 "--sheet-select", "0, 2,x,5", "--sheet-rate", "+3", "--sheet-trash",
                                 "--favs-state", "nothing", "--zoom", "2", "--ppp", "2", "--theme", "dark"});
  const LaunchOptions& m = main_of(o);
  ASSERT_TRUE(m.bar_pins);
  // The empty entry between the two commas is dropped, so three parts give two pins.
  ASSERT_EQ(m.bar_pins->size(), 2u);
  EXPECT_TRUE((*m.bar_pins)[0].is_reset_all());
  EXPECT_EQ(look::control_name((*m.bar_pins)[1].id), "grain_amount");
  EXPECT_EQ(m.sheet_density, look::SheetDensity::Tight);
  // Spaces around a number are ignored and "x" is skipped without failing the run.
  EXPECT_EQ(m.sheet_select, (std::vector<std::uint64_t>{0, 2, 5}));
  EXPECT_EQ(m.sheet_action, (SheetAction{SheetAction::Kind::Rate, 3}));
  // --zoom counts device pixels and is divided by --ppp: 2 / 2 = 1. The division applies even
  // without a screenshot.
  EXPECT_EQ(m.zoom, 1.0f);
  EXPECT_EQ(o.theme, ThemeChoice::Dark);
  EXPECT_FALSE(m.screenshot);  // --ppp and --size only come with --screenshot

  EXPECT_EQ(main_of(parse({"--zoom", "2"})).zoom, 2.0f);
  EXPECT_EQ(main_of(parse({"--sheet-lens", "--sheet-clear"})).sheet_action,
            (SheetAction{SheetAction::Kind::Clear, 0}));
  EXPECT_TRUE(
      std::holds_alternative<LaunchOptions>(parse({"--demo"}).start));  // a last option counts as absent
}

TEST(WindowOptions, ScreenshotSizeAndDemoScenes) {
  // Returns a copy, since the parsed options are a temporary that ends with the statement.
  const auto shot = [](std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"--screenshot", "s.png"});
    return *main_of(parse(extra)).screenshot;
  };
  EXPECT_EQ(shot({}).size, (std::array<float, 2>{1600, 1000}));
  EXPECT_EQ(shot({"--size", "1280X720"}).size, (std::array<float, 2>{1280, 720}));
  // A size without its height falls back as a whole; the 1280 is not kept.
  EXPECT_EQ(shot({"--size", "1280x"}).size, (std::array<float, 2>{1600, 1000}));
  EXPECT_EQ(shot({"--ppp", "2"}).pixels_per_point, 2.0f);

  // The sign in "+4" is accepted, while "-1" is not taken as a value for --bands.
  const WindowOptions demo = parse({"--demo", "module:grain", "--film", "+4", "--bands", "-1"});
  const auto& d = std::get<DemoLaunchOptions>(demo.start);
  EXPECT_EQ(std::get<std::vector<look::ModuleId>>(d.scene), std::vector{*look::module_id_from_name("grain")});
  EXPECT_EQ(d.film, 4u);
  EXPECT_FALSE(d.bands);
  EXPECT_EQ(parse_demo_scene("panel-collapsed"), DemoScene(NamedScene::PanelCollapsed));
  // Scene names are matched with their case.
  EXPECT_FALSE(parse_demo_scene("Slider"));
  EXPECT_EQ(parse_demo_scene("module:grain,hdr"),
            DemoScene(std::vector{*look::module_id_from_name("grain"), *look::module_id_from_name("hdr")}));
  // One empty or unknown module rejects the whole list, whereas --bar-pins drops empty entries.
  for (const char* broken : {"module:", "module:grain,", "module:grain,,hdr", "module:grain,nothing"})
    EXPECT_FALSE(parse_demo_scene(broken)) << broken;
}

}  // namespace
}  // namespace tintaver::app

// The panels in the real window under Xvfb: every scene of the widget-scratch window
// in both themes, its bad options, and the main window driven with xdotool: the
// title bar's chip menu unpins a chip and the left column's grip, each saved to the
// settings file once the gesture ends, a slider's control menu pins it, and Control+Z
// undoes a chip drag.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/fonts.hpp"
#include "sidebar/controls/state.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/left.hpp"
#include "sidebar/panels/titlebar.hpp"
#include "support/drawn_text.hpp"
#include "support/imgui_frame.hpp"
#include "support/paths.hpp"
#include "support/raw_fixtures.hpp"
#include "support/right_panel_layout.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

class PanelsWindowTest : public XvfbFixture {
 protected:
  // Drives the main window: `actions` is xdotool text run once the window is up and
  // focused, with $w its id; the window ends once `settled` is found in the settings.
  void drive(const std::string& args, const std::string& actions, const std::string& settled) {
    const std::string settings = shell_quote(settings_file().string());
    const std::string cmd =
        "cd " + shell_quote(dir_.string()) + "; " + window_env() + " " +
        shell_quote(testing::kTintaverBinary) + " " + args +
        " >/dev/null 2>&1 & pid=$!; w=$(xdotool search --sync --name Tintaver | head -1); " +
        "for i in $(seq 6000); do grep -qs window_size " + settings + " && break; sleep 0.05; done; " +
        "xdotool windowfocus --sync $w; sleep 1; xdotool " + actions +
        "; for i in $(seq 6000); do grep -qsE " + shell_quote(settled) + " " + settings +
        " && break; sleep 0.05; done; kill $pid; wait $pid";
    EXPECT_GE(std::system(("DISPLAY=" + display_ + " bash -c " + shell_quote(cmd)).c_str()), 0);
  }
};

constexpr const char* kScenes[] = {
    "slider", "mini",     "header", "panel", "panel-collapsed", "denoise", "curate-fav",    "curate-pins",
    "menu",   "row-menu", "basic",  "favs",  "dialog",          "presets", "contact-sheet", "module:grain"};

// Pixels that differ from the window's fill by more than a little.
std::size_t drawn_pixels(const PngImage& img, std::uint8_t fill) {
  std::size_t n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (std::abs(int(img.at(x, y)[0]) - int(fill)) > 6) ++n;
  return n;
}

TEST_F(PanelsWindowTest, EveryScenesScreenshotInBothThemes) {
  // The 32 windows run four at a time; each writes its output beside its picture.
  std::string list;
  for (const char* theme : {"dark", "light"})
    for (const char* scene : kScenes) list += fmt::format("{} {}\n", theme, scene);
  { std::ofstream(dir_ / "scenes") << list; }
  const std::string cmd =
      "cd " + shell_quote(dir_.string()) + "; export " + window_env() +
      "; xargs -P 4 -L 1 sh -c 'n=$(echo \"$0-$1\" | tr : _); " + shell_quote(testing::kTintaverBinary) +
      " --theme $0 --demo $1 --screenshot $n.png >$n.out 2>&1; echo $? >$n.status' < scenes";
  ASSERT_EQ(std::system(("bash -c " + shell_quote(cmd)).c_str()), 0);
  for (const char* theme : {"dark", "light"}) {
    for (const char* scene : kScenes) {
      std::string name = fmt::format("{}-{}", theme, scene);
      std::replace(name.begin(), name.end(), ':', '_');
      EXPECT_EQ(slurp(dir_ / (name + ".status")), "0\n") << name << ": " << slurp(dir_ / (name + ".out"));
      EXPECT_NE(
          slurp(dir_ / (name + ".out")).find("Screenshot written to " + name + ".png (1600x1000 px @ 1 ppp)"),
          std::string::npos)
          << name;
      const PngImage img = read_png(dir_ / (name + ".png"));
      ASSERT_EQ(img.width, 1600) << name;
      EXPECT_GT(drawn_pixels(img, std::string_view(theme) == "dark" ? 11 : 214), 5000u)
          << name << " draws its scene";
    }
  }
  // The Grain scene shows its card three times: three runs of the card fill down the left.
  const PngImage grain = read_png(dir_ / "dark-module_grain.png");
  int cards = 0;
  bool inside = false;
  for (int y = 0; y < grain.height; ++y) {
    const bool card = grain.at(14, y)[0] >= 20 && grain.at(14, y)[0] <= 26;
    if (card && !inside) ++cards;
    inside = card;
  }
  EXPECT_EQ(cards, 3);
}

TEST_F(PanelsWindowTest, BadScratchOptions) {
  CliRun r = run_window({"--demo", "slider", "--pin", "nosuch"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--pin: no control named nosuch"), std::string::npos) << r.err;
  r = run_window({"--demo", "contact-sheet", "--sheet-density", "huge"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--sheet-density: no density named huge"), std::string::npos) << r.err;
  r = run_window({"--demo", "nosuch"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Unknown --demo scene. Known scenes: slider\n");
  // Out-of-range numbers are clamped or ignored; the window still opens and draws.
  r = run_window({"--demo", "panel", "--film", "999", "--progress", "1.7", "--scroll", "nan", "--pin",
                  "grain_amount", "--screenshot", "s.png", "--size", "400x300"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_png(dir_ / "s.png").width, 400);
}

TEST_F(PanelsWindowTest, ScratchPresetsAndSheetStates) {
  CliRun r = run_window({"--demo", "presets", "--screenshot", "empty.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_window(
      {"--demo", "presets", "--presets", "1", "--preset-state", "menu", "--screenshot", "menu.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PngImage empty = read_png(dir_ / "empty.png"), menu = read_png(dir_ / "menu.png");
  ASSERT_EQ(empty.rgba.size(), menu.rgba.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < empty.rgba.size(); i += 4) differ += empty.rgba[i] != menu.rgba[i];
  EXPECT_GT(differ, 20000u) << "five presets and the preset menu are drawn";

  r = run_window({"--demo", "contact-sheet", "--sheet-state", "nosuch", "--screenshot", "sheet.png"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("no contact sheet state named nosuch\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_png(dir_ / "sheet.png").width, 1600);

  // A picture's path stands for its folder, listed and scanned before the capture.
  std::filesystem::create_directories(dir_ / "shots");
  testing::write_dng(dir_ / "shots" / "a.dng", {});
  r = run_window(
      {"--demo", "contact-sheet", "--open", (dir_ / "shots" / "a.dng").string(), "--screenshot", "real.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Screenshot written to real.png"), std::string::npos) << r.err;
  const PngImage sample = read_png(dir_ / "sheet.png"), real = read_png(dir_ / "real.png");
  ASSERT_EQ(sample.rgba.size(), real.rgba.size());
  EXPECT_NE(sample.rgba, real.rgba) << "the folder's one picture instead of the sample frames";
}

TEST_F(PanelsWindowTest, ChipMenuUnpinsTheChipItWasOpenedOn) {
  // The reset chip stands last, left of the divider, the right toggle, the gear and EXPORT;
  // its place is read from a screenshot at the size the window opens at.
  const CliRun shot =
      run_window({"--bar-pins", "grain_amount,reset_all", "--screenshot", "bar.png", "--size", "1280x800"});
  ASSERT_EQ(shot.status, 0) << shot.err;
  const PngImage bar = read_png(dir_ / "bar.png");
  std::vector<std::pair<int, int>> chips;
  for (int x = 100; x < bar.width; ++x) {
    const bool chip = bar.at(x, 18)[0] == 38 && bar.at(x, 18)[1] == 38;
    if (chip && (chips.empty() || chips.back().second != x - 1))
      chips.emplace_back(x, x);
    else if (chip)
      chips.back().second = x;
  }
  ASSERT_GE(chips.size(), 2u);
  const int reset_x = (chips.back().first + chips.back().second) / 2;
  // The chip's menu hangs under it: caption, "Move left", "Unpin".
  const int unpin_y = 32 + 6 + 24 + 17 + 36;
  drive("--bar-pins grain_amount,reset_all",
        at(reset_x, 18) + " click 3 sleep 1" + at(reset_x + 40, unpin_y) + " click 1 sleep 1",
        "grain_amount");
  const std::string stored = slurp(settings_file());
  const auto pinned = stored.find("\"bar_pinned\"");
  ASSERT_NE(pinned, std::string::npos) << stored;
  const std::string tail = stored.substr(pinned, stored.find(']', pinned) - pinned);
  EXPECT_NE(tail.find("grain_amount"), std::string::npos) << stored;
  EXPECT_EQ(tail.find("reset_all"), std::string::npos) << tail;
}

TEST(PanelsWindow, TitleBarItemsNeverOverlapAtTheWindowSizes) {
  // The main window's bar with the window's faces, the default pinned strip and a
  // picture's folder and name, at the three window widths.
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  testing::ImGuiFrames gui;
  testing::install_window_faces();
  look::DevelopState state = look::default_settings_snapshot();
  sidebar::ModuleSources sources{state, state.modules.white_balance};
  look::SidebarState layout = look::default_sidebar_state();
  sidebar::seed_default_sets(layout);
  for (const char* pin : {"grain_amount", "print_exposure", "input_ev"})
    layout.bar_pinned.push_back(look::BarItem{*look::parse_control_id(pin)});
  for (const ImVec2 size : {ImVec2(1600, 1000), ImVec2(1000, 700), ImVec2(700, 500)}) {
    ImGui::GetIO().DisplaySize = size;
    sidebar::titlebar::TitlebarResponse out;
    for (int frame = 0; frame < 2; ++frame) {
      gui.begin();
      const std::vector<sidebar::titlebar::BarItem> items =
          sidebar::titlebar::show_pinned_strip(sources, layout);
      sidebar::titlebar::TitlebarInput in;
      in.folder = "Jul_04_Riverside";
      in.name = "DSCF4182.RAF";
      in.zoom = "100%";
      in.items = items;
      in.can_undo = in.can_redo = true;
      out = sidebar::titlebar::show_scratch_titlebar(in, ImRect(0, 0, size.x, metric(&Metrics::bar_height)));
      gui.end();
    }
    ASSERT_GE(out.layout.size(), 3u) << size.x;
    for (std::size_t i = 1; i < out.layout.size(); ++i)
      EXPECT_LE(out.layout[i - 1].Max.x, out.layout[i].Min.x + 1e-3f) << "width " << size.x << ", item " << i;
    EXPECT_LE(out.layout.back().Max.x, size.x);
  }
}

TEST_F(PanelsWindowTest, ControlMenuPinsASliderToTheTitleBar) {
  // The window opens at 1280 x 800 points on the File tab, whose Input card holds the
  // wavelet denoise slider. The control menu hangs from the row's middle, moved up into
  // the window: "Add to Favs", "Add to group", "Pin to title bar".
  constexpr int kW = 1280, kH = 800;
  const std::optional<ImRect> row = testing::right_panel_row(ImVec2(kW, kH), "wavelet_denoise");
  ASSERT_TRUE(row);
  ASSERT_LT(row->Max.y, float(kH)) << "the row lies inside the window";
  const int row_x = int(row->Min.x) + 120, row_y = int(row->GetCenter().y);
  const int top = std::min(row_y, kH - 199);
  const int pin_y = top + 6 + 2 * 36 + 17;
  drive("", at(row_x, row_y) + " click 3 sleep 1" + at(row_x + 20, pin_y) + " click 1 sleep 1",
        "wavelet_denoise");
  const std::string stored = slurp(settings_file());
  const auto pinned = stored.find("\"bar_pinned\"");
  ASSERT_NE(pinned, std::string::npos) << stored;
  EXPECT_NE(stored.substr(pinned, stored.find(']', pinned) - pinned).find("wavelet_denoise"),
            std::string::npos)
      << stored;
}

// Column runs along row `y` of the picture whose pixels pass `pick`, left to right.
template <typename Pick>
std::vector<std::pair<int, int>> runs_along(const PngImage& img, int y, Pick pick) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < img.width; ++x) {
    if (!pick(img.at(x, y))) continue;
    if (runs.empty() || runs.back().second != x - 1)
      runs.emplace_back(x, x);
    else
      runs.back().second = x;
  }
  return runs;
}

TEST_F(PanelsWindowTest, ControlZAfterAChipDragRestoresTheValue) {
  // The picture is exported three times: as opened, after the print gamma chip was
  // dragged, and after Control+Z. The chip and the EXPORT pill are found on a
  // screenshot at the size the window opens at. The keys are held for a second, so a
  // slow frame still sees them down.
  const std::string picture = small_picture().filename().string();
  const CliRun shot = run_window(
      {"--open", picture, "--bar-pins", "print_gamma", "--screenshot", "bar.png", "--size", "1280x800"});
  ASSERT_EQ(shot.status, 0) << shot.err;
  const PngImage bar = read_png(dir_ / "bar.png");
  // The strip stands right of the centred name; EXPORT is the light pill at the right end.
  const auto chips = runs_along(bar, 18, [](const std::uint8_t* p) { return p[0] == 38 && p[1] == 38; });
  const auto chip =
      std::find_if(chips.begin(), chips.end(), [&](const auto& r) { return r.first > bar.width / 2; });
  const auto light =
      runs_along(bar, 18, [](const std::uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; });
  ASSERT_NE(chip, chips.end());
  ASSERT_FALSE(light.empty());
  const int chip_x = (chip->first + chip->second) / 2;
  const int export_x = light.back().second - 20;
  const auto exported = [&](int n) {
    return fmt::format(
        "; for i in $(seq 6000); do [ $(ls tvr_exported 2>/dev/null | wc -l) -ge {} ] && break; sleep 0.05; "
        "done; sleep 1; xdotool",
        n);
  };
  const std::string export_click = at(export_x, 18) + " click 1 sleep 1";
  const std::string drag = at(chip_x, 18) + " mousedown 1 sleep 1" + at(chip_x + 30, 18) +
                           at(chip_x + 60, 18) + " mouseup 1 sleep 1";
  drive("--open " + shell_quote(picture) + " --bar-pins print_gamma",
        export_click + exported(1) + drag + export_click + exported(2) +
            " keydown ctrl+z sleep 1 keyup ctrl+z sleep 1" + export_click + exported(3) + " sleep 1",
        "window_size");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "tvr_exported"))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u);
  const auto pixels = [](const std::filesystem::path& path) { return read_png(path).rgba; };
  EXPECT_NE(pixels(files[0]), pixels(files[1])) << "the drag changed the print gamma";
  EXPECT_TRUE(pixels(files[0]) == pixels(files[2])) << "Control+Z restored it";
}

TEST_F(PanelsWindowTest, GripDragIsSavedAfterRelease) {
  // The sections area is as tall as its two cards, the Info card and the Scopes card
  // under it; the grip lies under them.
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  const float gap = metric(&Metrics::row_gap), bar = metric(&Metrics::bar_height);
  const float cards = gap + 178 + gap + metric(&Metrics::left_scope_h);
  const int sections =
      int(sidebar::left::column_heights(800 - bar, std::nullopt, std::nullopt, cards, 0).sections);
  const int grip_y = int(bar) + sections + 10;
  drive("",
        at(160, grip_y) + " mousedown 1 sleep 1" + at(160, grip_y - 40) + at(160, grip_y - 80) +
            " mouseup 1 sleep 1",
        "\"left_accordion\": [0-9]");
  const std::string stored = slurp(settings_file());
  EXPECT_NE(stored.find("\"left_accordion\": " + std::to_string(sections - 80)), std::string::npos) << stored;
}

}  // namespace
}  // namespace tintaver

// What the real window's module cards and central area show of the frame, read off
// its screenshots: the Input header names the open picture and the Performance
// header the resolutions in use, the LUT card its notes and, for a scanned negative,
// its refusal over faded colour spaces; the ISO viewing conditions' grey surround and
// the central area's margin.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "app/fonts.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/left.hpp"
#include "support/drawn_text.hpp"
#include "support/imgui_frame.hpp"
#include "support/paths.hpp"
#include "support/screen_grab.hpp"
#include "support/wait.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

using CardStatusWindowTest = TextWindowFixture;
using sidebar::theme::Fonts;
using sidebar::theme::metric;
using sidebar::theme::Metrics;

const std::string kChart = std::string(testing::kSourceDir) + "/samples/chart.png";

// The settings file the window starts with: its sidebar on `tab` with the listed
// modules folded, and the draft resolution.
void write_settings(const std::filesystem::path& file, const std::string& tab, const std::string& folded,
                    const std::string& draft = "Half") {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "{\"preview_resolution\": \"" << draft << "\", \"sidebar\": {\"tab\": \"" << tab
                      << "\", \"open\": {" << folded << "}}}";
}

int right_panel_left(const PngImage& shot) {
  return shot.width -
         int(std::lround(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_right_w))));
}

// The best place of `text` in the right panel, in the window's face at `size`.
testing::TextMatch in_right_panel(const PngImage& shot, float size, std::string_view text) {
  const testing::ScreenBox panel{.x0 = right_panel_left(shot), .y0 = int(metric(&Metrics::bar_height))};
  return testing::find_text(shot, testing::text_mask("InterTight", size, text), panel)
      .value_or(testing::TextMatch{});
}

// The right text where it stands correlates near 1 (0.9999 in practice); a text one
// character off stays below 0.9.
constexpr float kFound = 0.98f;

TEST_F(CardStatusWindowTest, TheInputHeaderNamesTheOpenPictureAndPerformanceItsResolutions) {
  write_settings(settings_file(), "File", "");
  CliRun r = run_window({"--open", kChart, "--screenshot", "file.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  PngImage shot = read_png(dir_ / "file.png");
  ASSERT_GT(shot.width, 0);
  const float readout = sidebar::theme::font(&Fonts::readout);
  const testing::TextMatch name = in_right_panel(shot, readout, "chart.png");
  EXPECT_GT(name.correlation, kFound);
  // The Input card heads the File tab, under the tab strip.
  EXPECT_LT(name.y, int(metric(&Metrics::bar_height)) + 160);
  EXPECT_LT(std::fabs(in_right_panel(shot, readout, "No image").correlation), kFound);

  write_settings(settings_file(), "App", "\"interface\": false", "Eighth");
  r = run_window({"--open", kChart, "--screenshot", "app.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  shot = read_png(dir_ / "app.png");
  EXPECT_GT(in_right_panel(shot, readout, "1/8 · Full").correlation, kFound);
  EXPECT_LT(std::fabs(in_right_panel(shot, readout, "1/2 · Full").correlation), kFound);
}

// The LUT card below the folded File modules: what the table leaves out under its
// folder; a scanned negative's refusal above the colour spaces, which fade with it
// while the folder below keeps its ink.
TEST_F(CardStatusWindowTest, TheLutCardShowsItsNotesAndARefusalOverFadedColourSpaces) {
  write_settings(settings_file(), "File",
                 "\"input\": false, \"denoise\": false, \"capture_sharpen\": false, \"export\": false");
  const float note = sidebar::theme::font(&Fonts::note), label = sidebar::theme::font(&Fonts::label);
  struct Shown {
    double refusal, left_out, gamut, folder;
  };
  const auto shown = [&](const std::vector<std::string>& set, const std::string& file) {
    std::vector<std::string> args{"--open", kChart, "--screenshot", file};
    for (const std::string& s : set) args.insert(args.end(), {"--set", s});
    const CliRun r = run_window(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const PngImage shot = read_png(dir_ / file);
    const testing::TextMatch gamut = in_right_panel(shot, label, "Gamut");
    const testing::TextMatch folder = in_right_panel(shot, label, "Folder");
    EXPECT_GT(gamut.correlation, kFound) << file;
    EXPECT_GT(folder.correlation, kFound) << file;
    return Shown{in_right_panel(shot, note, "A scanned negative cannot be a LUT").correlation,
                 in_right_panel(shot, note, "Not in the LUT: Exposure, DIR diffusion, Grain.").correlation,
                 gamut.contrast, folder.contrast};
  };
  const Shown printed = shown({"grain_enabled=1"}, "printed.png");
  EXPECT_GT(printed.left_out, kFound);
  EXPECT_LT(std::fabs(printed.refusal), kFound);

  const Shown scanned = shown({"grain_enabled=1", "paper_enabled=0"}, "scanned.png");
  EXPECT_GT(scanned.refusal, kFound);
  EXPECT_GT(scanned.left_out, kFound);
  // The labels' ink over their rows' ground, against the printed look's.
  EXPECT_NEAR(scanned.gamut / printed.gamut, 0.42f, 0.06f) << "the colour spaces fade";
  EXPECT_NEAR(scanned.folder / printed.folder, 1.0f, 0.06f) << "the folder keeps its ink";
}

// BAKE pressed in the LUT card of a picture's window writes the table into the
// "Tintaver" folder beside the picture, and says so.
TEST_F(CardStatusWindowTest, BakeWritesTheTableIntoTheFolderBesideThePicture) {
  write_settings(settings_file(), "File",
                 "\"input\": false, \"denoise\": false, \"capture_sharpen\": false, \"export\": false");
  const std::filesystem::path picture = dir_ / "shoot" / "chart.png";
  std::filesystem::create_directories(picture.parent_path());
  std::filesystem::copy_file(kChart, picture);
  const std::filesystem::path log = dir_ / "log", pid = dir_ / "pid", status = dir_ / "status";
  const std::string start = "cd " + shell_quote(dir_.string()) + " && (" + window_env() +
                            " TINTAVER_LOG=info,tintaver::app=debug " +
                            shell_quote(testing::kTintaverBinary) + " --open " +
                            shell_quote(picture.string()) + " --set lut_destination=1 >" +
                            shell_quote(log.string()) + " 2>&1 & echo $! > " + shell_quote(pid.string()) +
                            "; wait $!; echo $? > " + shell_quote(status.string()) + ") >/dev/null 2>&1 &";
  // Ends the window and waits until its shell has seen it end (the status file), so that
  // the fixture's folder is not removed while the window still writes into it.
  struct EndWindow {
    const std::filesystem::path &pid, &status;
    ~EndWindow() {
      const std::string text = slurp(pid);
      if (text.empty()) return;
      ::kill(std::stoi(text), SIGTERM);
      testing::wait_until([&] { return std::filesystem::exists(status); }, std::chrono::milliseconds(20));
    }
  } end_window{pid, status};
  ASSERT_EQ(std::system(start.c_str()), 0);
  const auto logged = [&](const std::string& what) {
    return testing::wait_until([&] { return slurp(log).find(what) != std::string::npos; },
                               std::chrono::milliseconds(100));
  };
  ASSERT_TRUE(logged("load ")) << slurp(log);
  // The pill, once the LUT card shows it.
  const testing::TextMask bake = testing::text_mask("InterTight", sidebar::theme::font(&Fonts::note), "BAKE");
  testing::TextMatch pill;
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const PngImage screen = grab_screen(display_);
        pill = testing::find_text(screen, bake, {.x0 = screen.width / 2}).value_or(testing::TextMatch{});
        return std::fabs(pill.correlation) > kFound;  // dark ink on the light pill
      },
      std::chrono::milliseconds(200)));
  const std::string at =
      std::to_string(pill.x + bake.width / 2) + " " + std::to_string(pill.y + bake.height / 2);
  ASSERT_EQ(
      std::system(
          ("DISPLAY=" + display_ + " timeout 300 xdotool mousemove " + at + " sleep 1 click 1").c_str()),
      0);
  ASSERT_TRUE(logged("[LUT] wrote ")) << slurp(log);
  std::smatch wrote;
  const std::string text = slurp(log);
  ASSERT_TRUE(std::regex_search(text, wrote, std::regex(R"(\[LUT\] wrote (.*\.cube))")));
  const std::filesystem::path table(wrote[1].str());
  EXPECT_EQ(table.parent_path(), dir_ / "shoot" / "Tintaver");
  EXPECT_TRUE(std::filesystem::is_regular_file(table));
  EXPECT_EQ(slurp(table).rfind("TITLE \"kodak_gold_200 kodak_supra_endura 33 ", 0), 0u);
}

// The picture's frame and white border along the central area's middle row and
// column, and the area itself.
struct CentralBox {
  int left, top, right, bottom;                      // the outermost white pixels, inclusive
  int area_left, area_top, area_right, area_bottom;  // the central area, exclusive ends
};

CentralBox white_box(const PngImage& shot) {
  const int column =
      int(std::lround(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w))));
  CentralBox box{
      shot.width, shot.height, -1, -1, column, int(metric(&Metrics::bar_height)), right_panel_left(shot),
      shot.height};
  const int cx = (box.area_left + box.area_right) / 2, cy = (box.area_top + box.area_bottom) / 2;
  const auto white = [&](int x, int y) {
    const std::uint8_t* p = shot.at(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  };
  for (int x = box.area_left; x < box.area_right; ++x)
    if (white(x, cy)) box.left = std::min(box.left, x), box.right = std::max(box.right, x);
  for (int y = box.area_top; y < box.area_bottom; ++y)
    if (white(cx, y)) box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
  return box;
}

TEST_F(CardStatusWindowTest, IsoViewingDrawsTheGreySurroundAndTheMarginInsetsTheView) {
  for (const int margin : {0, 40}) {
    const std::string file = "iso_" + std::to_string(margin) + ".png";
    const CliRun r = run_window({"--open", kChart, "--set", "iso_viewing=1", "--set",
                                 "viewport_margin=" + std::to_string(margin), "--screenshot", file});
    ASSERT_EQ(r.status, 0) << r.err;
    const PngImage shot = read_png(dir_ / file);
    const CentralBox box = white_box(shot);
    ASSERT_LT(box.left, box.right) << file;
    ASSERT_LT(box.top, box.bottom) << file;
    const int cx = (box.left + box.right) / 2;
    const std::uint8_t* above = shot.at(cx, box.top - 1);
    EXPECT_EQ(int(above[0]), 119) << file;
    EXPECT_EQ(int(above[1]), 119) << file;
    EXPECT_EQ(int(above[2]), 119) << file;
    // The border fits the view inside the margin: on its tighter axis it reaches the
    // margin's edge on both sides.
    const int gap = std::min({box.left - box.area_left, box.area_right - 1 - box.right,
                              box.top - box.area_top, box.area_bottom - 1 - box.bottom});
    EXPECT_NEAR(gap, margin, 1) << file;
  }
  // Without the viewing conditions the picture sits on the panel's own fill.
  const CliRun r = run_window({"--open", kChart, "--screenshot", "plain.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PngImage shot = read_png(dir_ / "plain.png");
  const CentralBox box = white_box(shot);
  const std::uint8_t* corner = shot.at(box.area_left + 2, box.area_bottom - 3);
  EXPECT_EQ(int(corner[1]), 11);
}

}  // namespace
}  // namespace tintaver

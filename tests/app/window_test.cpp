// The real window under Xvfb: screenshots of its drawn frame, the picture it opens
// and shows live, and an idle window that draws nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/app.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "look/develop_state.hpp"
#include "look/look.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/left.hpp"
#include "support/paths.hpp"
#include "support/screen_grab.hpp"
#include "support/wait.hpp"
#include "support/xdnd_source.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

using WindowTest = XvfbFixture;

TEST_F(WindowTest, ScreenshotSizesFollowSizeAndPixelsPerPoint) {
  struct Case {
    std::vector<std::string> args;
    int width, height;
    std::string line;
  };
  const std::vector<Case> cases{
      {{}, 1600, 1000, "Screenshot written to s.png (1600x1000 px @ 1 ppp)"},
      {{"--size", "1280X720"}, 1280, 720, "(1280x720 px @ 1 ppp)"},
      {{"--ppp", "2", "--size", "800x500"}, 1600, 1000, "(1600x1000 px @ 2 ppp)"},
      {{"--size", "800by500"}, 1600, 1000, "(1600x1000 px @ 1 ppp)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--screenshot", "s.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::filesystem::remove(dir_ / "s.png");
    const CliRun r = run_window(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    const PngImage png = read_png(dir_ / "s.png");
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    EXPECT_EQ(png.channels, 4);
  }
}

// The placeholder's heading is drawn over the viewer's fill: the band across the
// middle of the view holds lighter pixels than the fill at the view's corner.
TEST_F(WindowTest, PlaceholderTextStandsOutOfTheFill) {
  const CliRun r = run_window({"--screenshot", "s.png", "--size", "800x500"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PngImage png = read_png(dir_ / "s.png");
  ASSERT_EQ(png.width, 800);
  const std::uint8_t* fill = png.at(10, png.height - 10);
  int differing = 0;
  for (int y = png.height / 3; y < png.height * 2 / 3; ++y)
    for (int x = 0; x < png.width; ++x)
      if (std::abs(int(png.at(x, y)[1]) - int(fill[1])) > 40) ++differing;
  EXPECT_GT(differing, 200);
}

TEST_F(WindowTest, UnknownExtensionFailsTheScreenshotNotTheRun) {
  const CliRun r = run_window({"--screenshot", "s.xyz"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Failed to write screenshot: "), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "s.xyz"));
}

TEST_F(WindowTest, DemoWindowTakesItsScreenshotAndUnknownSceneOpensNone) {
  CliRun r = run_window({"--demo", "slider", "--screenshot", "d.png", "--size", "400x300"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_png(dir_ / "d.png").width, 400);
  r = run_window({"--demo", "module:nothing"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Unknown --demo scene. Known scenes: slider"), std::string::npos);
}

// Without --screenshot the window opens at the stored size, and a window without one
// stores the size it opened at.
TEST_F(WindowTest, WindowSizeComesFromTheSettingsAndIsStored) {
  const auto geometry = [&] {
    const std::string cmd =
        "cd " + shell_quote(dir_.string()) + "; " + window_env() + " " +
        shell_quote(testing::kTintaverBinary) + " >/dev/null 2>&1 & pid=$!; " +
        "xdotool search --sync --name Tintaver getwindowgeometry >" +
        shell_quote((dir_ / "geometry").string()) + " 2>&1; for i in $(seq 6000); do grep -qs window_size " +
        shell_quote(settings_file().string()) + " && break; sleep 0.05; done; kill $pid; wait $pid";
    EXPECT_GE(std::system(("DISPLAY=" + display_ + " bash -c " + shell_quote(cmd)).c_str()), 0);
    return slurp(dir_ / "geometry");
  };
  EXPECT_NE(geometry().find("Geometry: 1280x800"), std::string::npos);
  const std::string stored = slurp(settings_file());
  EXPECT_NE(stored.find("\"window_size\": [\n    1280"), std::string::npos) << stored;

  std::ofstream(settings_file()) << R"({"window_size": [1000.0, 700.0]})";
  const std::string second = geometry();
  EXPECT_NE(second.find("Geometry: 1000x700"), std::string::npos) << second << slurp(settings_file());

  // A stored size below the window's smallest opens at the smallest.
  std::ofstream(settings_file()) << R"({"window_size": [900.0, 600.0]})";
  const std::array<float, 2> least = app::main_window_min_size();
  const std::string third = geometry();
  EXPECT_NE(third.find(fmt::format("Geometry: {}x{}", least[0], least[1])), std::string::npos)
      << third << slurp(settings_file());
}

// The largest channel difference between the rendered picture and the screenshot
// over a block of the picture, with the picture's top-left corner at `origin` on
// screen; the block lies in the picture's visible middle.
int block_difference(const PngImage& shot, const PngImage& render, int ox, int oy) {
  int worst = 0;
  for (int y = render.height / 2 - 150; y < render.height / 2 + 150; y += 3)
    for (int x = render.width / 2 - 300; x < render.width / 2 + 300; x += 3) {
      const int sx = ox + x, sy = oy + y;
      if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height) return 255;
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(int(shot.at(sx, sy)[c]) - int(render.at(x, y)[c])));
    }
  return worst;
}

// Where the picture sits: the span of the middle row (between the side columns) and
// of the middle column that differs from the viewer's fill, whose middle is the
// picture's middle (the view may clip the picture's sides).
std::pair<int, int> picture_origin(const PngImage& shot, const PngImage& render) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  const int column =
      int(std::lround(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w))));
  const std::uint8_t* fill = shot.at(column + 5, shot.height - 5);
  const auto differs = [&](int x, int y) { return std::abs(int(shot.at(x, y)[1]) - int(fill[1])) > 8; };
  int x0 = shot.width, x1 = -1, y0 = shot.height, y1 = -1;
  for (int x = column; x < shot.width - column; ++x)
    if (differs(x, shot.height / 2)) x0 = std::min(x0, x), x1 = std::max(x1, x);
  for (int y = int(metric(&Metrics::bar_height)); y < shot.height; ++y)
    if (differs(shot.width / 2, y)) y0 = std::min(y0, y), y1 = std::max(y1, y);
  return {(x0 + x1 + 1) / 2 - render.width / 2, (y0 + y1 + 1) / 2 - render.height / 2};
}

// At one device pixel a picture pixel the window shows what the render command
// writes for the same file; the picture is then the last file, shown again by a run
// without --open.
TEST_F(WindowTest, OpenedPictureShowsWhatTheRenderCommandWrites) {
  const std::string chart = std::string(testing::kSourceDir) + "/samples/chart.png";
  CliRun r = run({"--render", chart, "r.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PngImage render = read_png(dir_ / "r.png");
  ASSERT_EQ(render.width, 1200);

  r = run_window({"--open", chart, "--zoom", "1", "--screenshot", "s.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PngImage shot = read_png(dir_ / "s.png");
  ASSERT_EQ(shot.width, 1600);
  const auto [ox, oy] = picture_origin(shot, render);
  int best = 255;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) best = std::min(best, block_difference(shot, render, ox + dx, oy + dy));
  EXPECT_LE(best, 2);
  EXPECT_NE(slurp(settings_file()).find("\"last_file\": \"" + chart), std::string::npos)
      << slurp(settings_file());

  r = run_window({"--zoom", "1", "--screenshot", "again.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_png(dir_ / "again.png").rgba, shot.rgba);
}

// The largest channel difference between the middle of the render command's picture
// and the middle of a view zoomed in to four device pixels a picture pixel, with the
// picture centred and magnified nearest: each picture pixel is a 4 x 4 square.
int zoomed_difference(const PngImage& shot, const PngImage& render) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  const float left =
      std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w)));
  const float right =
      std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_right_w)));
  const float cx = (left + float(shot.width) - right) / 2,
              cy = (metric(&Metrics::bar_height) + float(shot.height)) / 2;
  const int px = int(std::lround(cx - 2.0f * float(render.width))),
            py = int(std::lround(cy - 2.0f * float(render.height)));
  int best = 255;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      int worst = 0;
      for (int y = render.height / 2 - 30; y < render.height / 2 + 30; ++y)
        for (int x = render.width / 2 - 40; x < render.width / 2 + 40; ++x)
          for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(shot.at(px + dx + 4 * x + 2, py + dy + 4 * y + 2)[c]) -
                                             int(render.at(x, y)[c])));
      best = std::min(best, worst);
    }
  return best;
}

// Zoomed in, the view renders only its visible part at full resolution and lays it
// over the picture: the middle of the view shows the render command's pixels. With
// HDR compression on, the part is rendered with the draft's model of the whole
// picture, so it still shows what the whole frame would.
TEST_F(WindowTest, ZoomedInViewShowsTheVisiblePartAsInTheWholeFrame) {
  const std::string chart = std::string(testing::kSourceDir) + "/samples/chart.png";
  for (const std::vector<std::string>& look :
       {std::vector<std::string>{},
        std::vector<std::string>{"--set", "hdr_enabled=1", "--set", "hdr_mix=0.5"}}) {
    std::vector<std::string> args{"--render", chart, "r.png"};
    args.insert(args.end(), look.begin(), look.end());
    CliRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    args = {"--open", chart, "--zoom", "4", "--set", "nearest_neighbour_zoom=1", "--screenshot", "s.png"};
    args.insert(args.end(), look.begin(), look.end());
    r = run_window(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LE(zoomed_difference(read_png(dir_ / "s.png"), read_png(dir_ / "r.png")), 2) << look.size();
  }
}

// Zoomed in with a Selective band, the clean view renders its visible part while the
// draft samples the whole picture's colours for the band mask and measures the scan
// analysis for the tone curve.
TEST_F(WindowTest, ZoomedInDraftBringsTheBandSampleAndTheAnalysis) {
  look::DevelopState state = look::default_settings_snapshot();
  for (auto& s : state.stages)
    if (auto* selective = s->as_mut<film_simulation::SelectiveSettings>()) {
      selective->enabled = true;
      selective->bands.emplace_back();
    }
  const look::Look modules = look::capture_look_modules(state, {look::ModuleId::Selective});
  std::filesystem::create_directories(dir_ / "config" / "presets");
  std::ofstream(dir_ / "config" / "presets" / "band.json")
      << R"({"name":"Band","colour":{"palette":1},"created":5,"mode":"layered","modules":)"
      << look::write_look(modules) << "}";
  const std::string chart = std::string(testing::kSourceDir) + "/samples/chart.png";
  const CliRun r =
      run_window({"--open", chart, "--preset-apply", "Band", "--zoom", "4", "--screenshot", "s.png"},
                 "TINTAVER_LOG=info,tintaver::app=debug");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" + mask + analysis"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("from the draft   held"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("detail "), std::string::npos) << "the clean render of the visible part\n" << r.out;
}

// A control given with --set changes the render (grain is off by default, so its
// switch comes with it), and the window shows the same picture for the same pairs as
// the render command writes.
TEST_F(WindowTest, SetPairsGiveTheWindowTheRenderCommandsPicture) {
  const std::string chart = std::string(testing::kSourceDir) + "/samples/chart.png";
  CliRun r = run({"--render", chart, "plain.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run({"--render", chart, "grain.png", "--set", "grain_enabled=1", "--set", "grain_amount=0.35"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PngImage plain = read_png(dir_ / "plain.png"), render = read_png(dir_ / "grain.png");
  ASSERT_EQ(render.width, 1200);
  EXPECT_NE(plain.rgba, render.rgba);

  r = run_window({"--open", chart, "--zoom", "1", "--set", "grain_enabled=1", "--set", "grain_amount=0.35",
                  "--screenshot", "s.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PngImage shot = read_png(dir_ / "s.png");
  const auto [ox, oy] = picture_origin(shot, render);
  int best = 255;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) best = std::min(best, block_difference(shot, render, ox + dx, oy + dy));
  EXPECT_LE(best, 2);
}

// A file that does not open is reported, shows the failure card, and is not stored
// as the last file.
TEST_F(WindowTest, MissingPictureShowsTheFailureAndIsNotRemembered) {
  const CliRun r =
      run_window({"--open", (dir_ / "gone.png").string(), "--screenshot", "s.png", "--size", "800x500"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("ERROR: Failed to read"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(settings_file()).find("last_file"), std::string::npos);
}

// --export-now exports the open picture once it is shown, beside it in "tvr_exported".
TEST_F(WindowTest, ExportNowWritesTheOpenPicture) {
  std::filesystem::create_directories(dir_ / "d");
  const std::filesystem::path picture = dir_ / "d" / "a.png";
  std::filesystem::rename(small_picture(), picture);
  const CliRun r =
      run_window({"--open", picture.string(), "--export-now", "--screenshot", "s.png", "--size", "400x300"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[Export] wrote " + (dir_ / "d" / "tvr_exported" / "a.png").string()),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "d" / "tvr_exported" / "a.png"));
}

// A folder dropped on the window opens its first picture, which then becomes the last file.
TEST_F(WindowTest, DroppedFolderOpensItsFirstPicture) {
  std::filesystem::create_directories(dir_ / "shoot");
  std::ofstream(dir_ / "shoot" / "a_notes.txt") << "not a picture";
  std::filesystem::rename(small_picture(), dir_ / "shoot" / "b.png");
  const std::string log = (dir_ / "window.log").string();
  const std::string start = "cd " + shell_quote(dir_.string()) + "; " + window_env() + " " +
                            shell_quote(testing::kTintaverBinary) + " >" + shell_quote(log) +
                            " 2>&1 & echo $! >" + shell_quote((dir_ / "pid").string());
  ASSERT_EQ(std::system(("bash -c " + shell_quote(start)).c_str()), 0);
  const std::string failure = xdnd_drop(display_, "Tintaver", {(dir_ / "shoot").string()});
  std::string stored;
  testing::wait_until(
      [&] {
        stored = slurp(settings_file());
        return stored.find("b.png") != std::string::npos;
      },
      std::chrono::milliseconds(50));
  std::system(("kill $(cat " + shell_quote((dir_ / "pid").string()) + ")").c_str());
  EXPECT_EQ(failure, "");
  EXPECT_NE(stored.find("\"last_file\": \"" + (dir_ / "shoot" / "b.png").string()), std::string::npos)
      << stored << slurp(log);
}

// Files dragged over the window and not dropped yet cover it with the drop overlay,
// which names what a drop would do, and it goes when the drag leaves or drops. Read on the
// screen: the overlay's frame is drawn in its blue, and its sentence in white.
TEST_F(WindowTest, FilesHoveringOverTheWindowShowTheDropOverlay) {
  std::filesystem::rename(small_picture(), dir_ / "a.png");
  std::ofstream(dir_ / "notes.txt") << "not a picture";
  const std::string log = (dir_ / "window.log").string();
  const std::string start = "cd " + shell_quote(dir_.string()) + "; " + window_env() +
                            " TINTAVER_LOG=info,tintaver::app=debug " +
                            shell_quote(testing::kTintaverBinary) + " >" + shell_quote(log) +
                            " 2>&1 & echo $! >" + shell_quote((dir_ / "pid").string());
  ASSERT_EQ(std::system(("bash -c " + shell_quote(start)).c_str()), 0);
  // The overlay frame's pixels, and the width of the white sentence across the
  // middle of the frame (nothing else there is near white under the overlay's shade).
  struct Seen {
    int frame = 0, sentence = 0;
  };
  const auto look = [&] {
    const PngImage screen = grab_screen(display_);
    Seen seen;
    int top = screen.height, bottom = -1;
    for (int y = 0; y < screen.height; ++y)
      for (int x = 0; x < screen.width; ++x) {
        const std::uint8_t* p = screen.at(x, y);
        if (std::abs(p[0] - 100) > 2 || std::abs(p[1] - 150) > 2 || std::abs(p[2] - 255) > 2) continue;
        ++seen.frame;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    int left = screen.width, right = -1;
    for (int y = (top + bottom) / 2 - 40; y < (top + bottom) / 2 + 40 && y >= 0; ++y)
      for (int x = 0; x < screen.width; ++x) {
        const std::uint8_t* p = screen.at(x, y);
        if (p[0] < 200 || p[1] < 200 || p[2] < 200) continue;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    seen.sentence = right - left;
    return seen;
  };
  const auto shown = [&](const std::string& line) {
    Seen seen;
    const bool logged = testing::wait_until([&] { return slurp(log).find(line) != std::string::npos; },
                                            std::chrono::milliseconds(20));
    const bool drawn =
        testing::wait_until([&] { return (seen = look()).frame > 2000; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(logged && drawn) << slurp(log);
    return seen;
  };
  const auto gone = [&] {
    EXPECT_TRUE(testing::wait_until([&] { return look().frame == 0; }, std::chrono::milliseconds(50)));
  };
  // A drag that enters and leaves at once, its source gone before the window answers
  // it: the window follows it to its end, and nothing covers the window after it.
  EXPECT_EQ(XdndDrag(display_, "Tintaver", {(dir_ / "notes.txt").string()}).leave(), "");
  EXPECT_TRUE(
      testing::wait_until([&] { return slurp(log).find("the drag left the window") != std::string::npos; },
                          std::chrono::milliseconds(20)))
      << slurp(log);
  gone();

  XdndDrag picture(display_, "Tintaver", {(dir_ / "a.png").string()});
  const Seen over_picture = shown("a drag over the window carries 1 paths");
  EXPECT_EQ(picture.leave(), "");
  gone();
  XdndDrag text(display_, "Tintaver", {(dir_ / "notes.txt").string(), (dir_ / "notes.txt").string()});
  const Seen over_text = shown("a drag over the window carries 2 paths");
  EXPECT_EQ(text.leave(), "");
  gone();
  // Dropped, the picture opens and the overlay goes.
  XdndDrag dropped(display_, "Tintaver", {(dir_ / "a.png").string()});
  shown("a drag over the window carries 1 paths");
  EXPECT_EQ(dropped.drop(), "");
  EXPECT_TRUE(testing::wait_until([&] { return slurp(settings_file()).find("a.png") != std::string::npos; },
                                  std::chrono::milliseconds(50)));
  gone();
  EXPECT_NE(slurp(log).find("the drag dropped on the window"), std::string::npos);
  std::system(("kill $(cat " + shell_quote((dir_ / "pid").string()) + ")").c_str());
  // "Drop to open" against the longer "Not a supported RAW file", both at 32 points.
  EXPECT_GT(over_picture.sentence, 100);
  EXPECT_GT(over_text.sentence, over_picture.sentence * 3 / 2)
      << over_picture.sentence << " " << over_text.sentence;
}

// Dragging the left panel's inner edge widens the panel; the width is stored once the
// drag ends. The window is focused first: there is no window manager to do it, and
// the GUI reads the pointer only in a focused window.
TEST_F(WindowTest, DraggedPanelEdgeStoresTheWidth) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  const int edge =
      int(std::lround(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w))));
  const int y = int(metric(&Metrics::bar_height)) + 200;
  const std::string settings = shell_quote(settings_file().string());
  const auto at = [&](int x) {
    return " mousemove --window $w " + std::to_string(x) + " " + std::to_string(y) + " sleep 1";
  };
  // The size is stored once the first frames ran: the window is then up and drawing.
  const std::string cmd =
      "cd " + shell_quote(dir_.string()) + "; " + window_env() + " " + shell_quote(testing::kTintaverBinary) +
      " >/dev/null 2>&1 & pid=$!; w=$(xdotool search --sync --name Tintaver | head -1); " +
      "for i in $(seq 6000); do grep -qs window_size " + settings + " && break; sleep 0.05; done; " +
      "xdotool windowfocus --sync $w; sleep 1; xdotool" + at(edge) + " mousedown 1 sleep 1" + at(edge + 20) +
      at(edge + 40) + " mouseup 1; for i in $(seq 6000); do grep -qsE '\"left_w\": [0-9]' " + settings +
      " && break; sleep 0.05; done; kill $pid; wait $pid";
  EXPECT_GE(std::system(("DISPLAY=" + display_ + " bash -c " + shell_quote(cmd)).c_str()), 0);
  const std::string stored = slurp(settings_file());
  EXPECT_NE(stored.find("\"left_w\": " + std::to_string(edge + 40)), std::string::npos)
      << stored << " edge " << edge;
}

// An idle window sleeps in the event queue: once it has settled (a second without a
// frame, waited for as long as start-up takes), two more seconds pass without one.
TEST_F(WindowTest, IdleWindowDrawsNoFrames) {
  const std::string log = (dir_ / "frames.log").string();
  const std::string counts = (dir_ / "counts").string();
  const std::string cmd =
      "cd " + shell_quote(dir_.string()) + "; " + window_env() +
      " TINTAVER_LOG=info,tintaver::app::platform=debug NO_COLOR=1 " + shell_quote(testing::kTintaverBinary) +
      " >" + shell_quote(log) + " 2>&1 & pid=$!; " + "for i in $(seq 3000); do grep -q frame " +
      shell_quote(log) + " && break; sleep 0.1; done; for i in $(seq 300); do s=$(grep -c frame " +
      shell_quote(log) + "); sleep 1; [ \"$s\" = \"$(grep -c frame " + shell_quote(log) +
      ")\" ] && break; done; " + "a=$(grep -c frame " + shell_quote(log) + "); sleep 2; b=$(grep -c frame " +
      shell_quote(log) + "); kill $pid; wait $pid; " + "echo $a $b >" + shell_quote(counts);
  ASSERT_EQ(std::system(("bash -c " + shell_quote(cmd)).c_str()) >= 0, true);
  std::ifstream in(counts);
  int before = -1, after = -2;
  in >> before >> after;
  EXPECT_GT(before, 0);
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace tintaver

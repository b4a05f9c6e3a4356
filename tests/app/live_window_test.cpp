// The window as it lives between inputs, under Xvfb, read from the screen: a switch's
// knob and a pill's click flash run to their end with the pointer held still, and the
// window then draws nothing more; a cross-fade from the draft to the clean picture
// shows only pictures between the two; each tab of the right panel keeps its own
// scroll; and windows from the smallest size up keep the side columns apart, leave
// the viewer its least width and the presets panel its least height.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include "app/app.hpp"
#include "sidebar/kit/theme.hpp"
#include "support/paths.hpp"
#include "support/raw_fixtures.hpp"
#include "support/screen_grab.hpp"
#include "support/wait.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

using sidebar::theme::metric;
using sidebar::theme::Metrics;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

Rgb rgb_at(const PngImage& img, int x, int y) {
  const std::uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2]};
}

// The window's fill behind the panels and the viewer, dark theme.
constexpr Rgb kFill{11, 11, 11};

class LiveWindowTest : public XvfbFixture {
 protected:
  void TearDown() override {
    stop();
    XvfbFixture::TearDown();
  }

  // Starts the window with `args` (shell words) and the app's debug lines on, and
  // waits for its first drawn frame.
  void start(const std::string& args) {
    log_ = dir_ / "live.log";
    const std::string cmd = "cd " + shell_quote(dir_.string()) + " && exec env " + window_env() +
                            " NO_COLOR=1 TINTAVER_LOG=info,tintaver::app=debug " +
                            shell_quote(testing::kTintaverBinary) + " " + args + " >" +
                            shell_quote(log_.string()) + " 2>&1";
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(testing::wait_until([&] { return frames() > 0; }, std::chrono::milliseconds(50)))
        << slurp(log_);
    window_ = shell("xdotool search --sync --name Tintaver | head -1");
    ASSERT_FALSE(window_.empty());
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // The standard output of shell text run on this server, without its last newline.
  std::string shell(const std::string& text) {
    std::string out;
    FILE* p = ::popen(("DISPLAY=" + display_ + " " + text).c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // xdotool words against the window.
  void xdo(const std::string& words) { shell("xdotool " + words + " >/dev/null"); }

  // The number of frames the window has drawn.
  int frames() const { return frames_drawn(slurp(log_)); }

  // Waits until every input sent so far has been drawn: twice a key that does nothing
  // is pressed and the frames the window draws after an input are waited for, so that
  // the frame after the one that took the last input is on the screen.
  void settle() {
    for (int round = 0; round < 2; ++round) {
      const int before = frames();
      xdo("key --window " + window_ + " shift");
      ASSERT_TRUE(testing::wait_until([&] { return frames() >= before + 3; })) << slurp(log_);
    }
  }

  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::string window_;
};

// The bounding box of the pixels of `colour` in the rows y0..y1 of a screen.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0; }
};
Box box_of(const PngImage& img, Rgb colour, int y0, int y1, int x0 = 0, int x1 = -1) {
  Box b;
  if (x1 < 0) x1 = img.width - 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (rgb_at(img, x, y) == colour) {
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      }
  return b;
}

// A switch flipped by a click moves its knob all the way while the pointer stays on
// it, and a pill's click flash fades out to the pill's own colour; after that the
// window draws no more frames.
TEST_F(LiveWindowTest, AnimationsRunToTheirEndWithoutInputAndThenTheWindowIdles) {
  const auto idles = [&] {
    // Frames still asked for by the last ones drawn are let through; then none.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int rested = frames();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string log = slurp(log_);
    EXPECT_EQ(frames(), rested) << "frames drawn while nothing moves; the window's last lines:\n"
                                << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  };
  // Switch colours, dark theme: track and knob off, then on.
  constexpr Rgb kTrackOff{79, 79, 79}, kTrackOn{229, 229, 229}, kKnobOn{23, 23, 23};
  {
    start("--demo panel");
    settle();
    // The first switch that is off, near the left edge: the rows that hold a run of
    // its track's colour (the knob leaves at least 10 pixels of it on either side).
    const PngImage before = grab_screen(display_);
    const auto run_from = [&](int y) {
      for (int x = 0, run = 0; x < 80; ++x) {
        run = rgb_at(before, x, y) == kTrackOff ? run + 1 : 0;
        if (run == 10) return x - 9;
      }
      return -1;
    };
    int y = int(metric(&Metrics::bar_height));
    while (y < before.height && run_from(y) < 0) ++y;
    ASSERT_LT(y, before.height) << "no switch that is off";
    int left = run_from(y), bottom = y;
    for (int yy = y; yy < y + int(metric(&Metrics::switch_h)) && yy < before.height; ++yy)
      if (const int x = run_from(yy); x >= 0) {
        left = std::min(left, x);
        bottom = yy;
      }
    const int cy = (y + bottom) / 2;
    const int knob_off = left + 12, knob_on = left + 32;  // a 44 x 24 switch's knob centres
    xdo("mousemove --window " + window_ + " " + std::to_string(left + 22) + " " + std::to_string(cy) +
        " click 1");
    const bool moved = testing::wait_until(
        [&] {
          const PngImage now = grab_screen(display_, 0, 0, 120, before.height);
          return rgb_at(now, knob_on, cy) == kKnobOn && rgb_at(now, knob_off, cy) == kTrackOn;
        },
        std::chrono::milliseconds(100));
    const PngImage after = grab_screen(display_, 0, 0, 120, before.height);
    EXPECT_TRUE(moved) << "the knob rests at " << rgb_at(after, knob_on, cy).r << " on a track of "
                       << rgb_at(after, knob_off, cy).r;
    idles();
    stop();
  }
  {
    // The title-bar scene's first bar ends in the EXPORT pill, in the dark theme's
    // accent; a click on it flashes it white.
    start("--demo header");
    settle();
    const PngImage bars = grab_screen(display_);
    const Rgb accent{240, 198, 48};
    const int mid = int(metric(&Metrics::bar_height)) / 2;
    const Box pill = box_of(bars, accent, mid, mid);
    ASSERT_FALSE(pill.empty());
    const int x = (pill.x0 + pill.x1) / 2;
    // A point of the pill's fill beside its word.
    const int probe = pill.x0 + 6;
    xdo("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(mid) + " click 1");
    const bool faded = testing::wait_until(
        [&] {
          const PngImage now = grab_screen(display_, 0, 0, bars.width, 2 * mid);
          return rgb_at(now, probe, mid) == accent;
        },
        std::chrono::milliseconds(100));
    const Rgb left_at = rgb_at(grab_screen(display_, 0, 0, bars.width, 2 * mid), probe, mid);
    EXPECT_TRUE(faded) << "the pill rests at " << left_at.r << "," << left_at.g << "," << left_at.b;
    idles();
  }
}

// The draft of the opened picture fades into its clean render ("Slow": one second);
// every frame of the fade lies between the two pictures, pixel by pixel, and some
// frame half way is seen.
TEST_F(LiveWindowTest, ACrossFadeShowsOnlyPicturesBetweenTheOldAndTheNew) {
  const std::filesystem::path camera = testing::camera_raw_file();
  // The middle of the viewer of a 1920 x 1200 window, inside the picture at fit. The
  // window is this large so that the clean render is at the picture's full size: at a
  // smaller window it is a level down, and lands too soon for a fade.
  constexpr int kX = 880, kY = 570, kW = 160, kH = 96;
  const std::filesystem::path out = dir_.string() + ".stdout", err = dir_.string() + ".stderr";
  std::atomic<bool> ended{false};
  std::vector<PngImage> grabs;
  std::thread grabber([&] {
    // From the first frame that shows the draft until the screenshot is written.
    const std::regex shown("context .* SHOWN");
    std::size_t drawn_from = std::string::npos;
    while (!ended) {
      const std::string log = slurp(out);
      if (slurp(err).find("Screenshot written") != std::string::npos) break;
      std::smatch m;
      if (drawn_from == std::string::npos && std::regex_search(log, m, shown))
        drawn_from = std::size_t(m.position(0));
      if (drawn_from != std::string::npos && log.find("frame ", drawn_from) != std::string::npos) {
        PngImage g = grab_screen(display_, kX, kY, kW, kH);
        if (!g.rgba.empty()) grabs.push_back(std::move(g));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  });
  // A draft at an eighth of the picture's size is plainly softer than the clean render.
  // With exposure fusion on, the clean render waits for the draft's fusion context, so
  // it starts only once the draft is on screen; with grain too it takes far longer than
  // the least time a draft stays before it fades, and so the fade always happens.
  std::filesystem::create_directories(dir_ / "config");
  std::ofstream(settings_file()) << R"({"preview_resolution": "Eighth"})";
  const CliRun r = run_window(
      {"--open", camera.string(), "--set", "fade=2", "--set", "hdr_enabled=1", "--set", "hdr_mix=0.5",
       "--set", "grain_enabled=1", "--screenshot", "settled.png", "--size", "1920x1200"},
      "TINTAVER_LOG=info,tintaver::app=debug");
  ended = true;
  grabber.join();
  ASSERT_EQ(r.status, 0) << r.err;
  const PngImage settled = read_png(dir_ / "settled.png");
  ASSERT_EQ(settled.width, 1920);
  ASSERT_GE(grabs.size(), 3u) << r.out;
  const PngImage& old_picture = grabs.front();
  const auto at = [](const PngImage& img, int x, int y, int c) { return int(img.at(x, y)[c]); };
  // A blend of two 8-bit pictures rounds each channel; the tint's alpha is a whole step.
  constexpr int kTolerance = 3;
  std::size_t between = 0, outside_worst = 0;
  for (const PngImage& g : grabs) {
    std::size_t outside = 0, strictly = 0, differing = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) {
          const int o = at(old_picture, x, y, c), n = at(settled, kX + x, kY + y, c), v = at(g, x, y, c);
          if (v < std::min(o, n) - kTolerance || v > std::max(o, n) + kTolerance) ++outside;
          if (std::abs(o - n) > 24) {
            ++differing;
            if (std::abs(v - o) > kTolerance && std::abs(v - n) > kTolerance) ++strictly;
          }
        }
    outside_worst = std::max(outside_worst, outside);
    if (differing > 0 && strictly * 2 > differing) ++between;
  }
  const std::size_t channels = std::size_t(kW) * kH * 3;
  EXPECT_LE(outside_worst, channels / 200) << "a frame of the fade leaves the range of the two pictures";
  EXPECT_GE(between, 1u) << "no frame of the fade was seen among " << grabs.size();
  // The last frame before the screenshot is the settled picture itself.
  std::size_t last_differs = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c)
        if (at(grabs.back(), x, y, c) != at(settled, kX + x, kY + y, c)) ++last_differs;
  EXPECT_EQ(last_differs, 0u);
}

// The File tab scrolled down, a visit to the Geom tab opens Geom where it was left
// (at its top), and back on File the scroll is as it was.
TEST_F(LiveWindowTest, EachTabOfTheRightPanelKeepsItsOwnScroll) {
  start("");
  settle();
  // The window opens at its default 1280 x 800; the right panel is 364 points wide.
  constexpr int width = 1280;
  const float right_w = metric(&Metrics::card_width) + 2.0f * metric(&Metrics::row_gap);
  const float gap = metric(&Metrics::row_gap);
  const float strip_x0 = float(width) - right_w + gap, strip_x1 = float(width) - gap;
  const int strip_y = int(metric(&Metrics::bar_height) + gap + metric(&Metrics::tab_strip_h) / 2.0f);
  const auto tab_x = [&](look::SidebarTab t) {
    return int(strip_x0 + (strip_x1 - strip_x0) * (float(int(t)) + 0.5f) / 7.0f);
  };
  const int content_top = int(metric(&Metrics::bar_height) + gap + metric(&Metrics::tab_strip_h)) + 2;
  const int panel_x = int(float(width) - right_w);
  const auto panel = [&] {
    return grab_screen(display_, panel_x, content_top, int(right_w), 800 - content_top - 4);
  };
  const auto open_tab = [&](look::SidebarTab t) {
    xdo("mousemove --window " + window_ + " " + std::to_string(tab_x(t)) + " " + std::to_string(strip_y) +
        " click 1");
    settle();
  };
  const auto differing = [](const PngImage& a, const PngImage& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) n += a.rgba[i] != b.rgba[i];
    return n;
  };
  open_tab(look::SidebarTab::Geom);
  const PngImage geom_fresh = panel();
  open_tab(look::SidebarTab::File);
  const PngImage file_top = panel();
  // Scrolled down with the wheel over the File tab's cards, then the pointer back on its tab.
  xdo("mousemove --window " + window_ + " " + std::to_string(tab_x(look::SidebarTab::File)) +
      " 500 click --repeat 12 5");
  settle();
  xdo("mousemove --window " + window_ + " " + std::to_string(tab_x(look::SidebarTab::File)) + " " +
      std::to_string(strip_y));
  settle();
  const PngImage file_scrolled = panel();
  ASSERT_GT(differing(file_top, file_scrolled), file_top.rgba.size() / 10)
      << "the wheel scrolled the File tab";
  open_tab(look::SidebarTab::Geom);
  const PngImage geom_again = panel();
  open_tab(look::SidebarTab::File);
  const PngImage file_again = panel();
  EXPECT_LE(differing(geom_fresh, geom_again), geom_fresh.rgba.size() / 100) << "Geom opens at its own top";
  EXPECT_LE(differing(file_scrolled, file_again), file_scrolled.rgba.size() / 100) << "File keeps its scroll";
}

// The runs of pixels other than the window's fill along a row or a column of a
// screenshot, from `from` to `to` (both included).
std::vector<std::pair<int, int>> ink_runs(const PngImage& img, bool row, int at, int from, int to) {
  std::vector<std::pair<int, int>> runs;
  bool in = false;
  for (int i = from; i <= to; ++i) {
    const bool ink = !(rgb_at(img, row ? i : at, row ? at : i) == kFill);
    if (ink && !in) runs.emplace_back(i, i);
    if (ink) runs.back().second = i;
    in = ink;
  }
  return runs;
}

// From the smallest size up, the side columns stand apart with the viewer's least
// width between them, also when the stored widths would leave it nothing, the
// contact sheet keeps its least height and, once the window is tall enough for the
// sections' cards whole, the presets panel has room for its head, a row and its foot
// (below that the sections come first and the presets area takes what is left); a
// narrower window (without a window manager to hold it) still keeps the columns
// apart. The window asks the window manager for that smallest size.
TEST_F(LiveWindowTest, FromTheSmallestSizeUpThePanelsStandApart) {
  const std::array<float, 2> least = app::main_window_min_size();
  const std::string smallest = fmt::format("{}x{}", least[0], least[1]);
  struct Case {
    std::string size;
    bool wide_columns;  // both columns stored at the widest a sidebar may be
    int viewer_least;   // the least gap between the columns' cards
  };
  const int gaps = int(2.0f * metric(&Metrics::row_gap));
  const int viewer = int(app::kViewerLeastWidth) + gaps;
  const Case cases[] = {{smallest, false, viewer},
                        {"1000x700", false, viewer},
                        {"1280x800", true, viewer},
                        {"1600x1000", true, viewer},
                        {"800x500", false, gaps}};
  // A small landscape picture in a folder of its own, for the viewer and the sheet.
  std::filesystem::create_directories(dir_ / "pic");
  std::filesystem::rename(small_picture(), dir_ / "pic" / "small.png");
  for (const Case& c : cases) {
    std::filesystem::create_directories(dir_ / "config");
    if (c.wide_columns)
      std::ofstream(settings_file()) << fmt::format(R"({{"sidebar": {{"left_w": {0}, "right_w": {0}}}}})",
                                                    metric(&Metrics::max_sidebar_w));
    else
      std::filesystem::remove(settings_file());
    const std::string shot = "layout-" + c.size + ".png";
    const CliRun r = run_window({"--open", "pic/small.png", "--screenshot", shot, "--size", c.size});
    ASSERT_EQ(r.status, 0) << r.err;
    const PngImage img = read_png(dir_ / shot);
    ASSERT_GT(img.width, 0) << c.size;
    // Through the tab strip and the Info card: the left card, then the right strip.
    const int row = int(metric(&Metrics::bar_height) + metric(&Metrics::tab_strip_h) / 2.0f);
    const auto across = ink_runs(img, true, row, 0, img.width - 1);
    ASSERT_GE(across.size(), 2u) << c.size;
    // The cards' edges are smoothed over a pixel.
    EXPECT_NEAR(across.front().first, int(metric(&Metrics::row_gap)), 1) << c.size;
    EXPECT_NEAR(across.back().second, img.width - 1 - int(metric(&Metrics::row_gap)), 1) << c.size;
    EXPECT_GE(across.back().first - across.front().second - 1, c.viewer_least)
        << c.size << ": the left card ends at " << across.front().second << ", the right strip starts at "
        << across.back().first;
    if (c.size == "800x500") continue;
    // Down the left column: the sections' cards, the presets card and the contact sheet.
    const auto down = ink_runs(img, false, 20, int(metric(&Metrics::bar_height)), img.height - 1);
    ASSERT_GE(down.size(), 3u) << c.size;
    const auto presets = down[down.size() - 2], sheet = down.back();
    if (c.size == "1600x1000") {
      EXPECT_GE(presets.second - presets.first + 1, 120) << c.size << ": the presets card";
    }
    EXPECT_GE(sheet.second - sheet.first + 1,
              int(metric(&Metrics::left_min_sheet) - metric(&Metrics::row_gap)))
        << c.size << ": the contact sheet";
  }
  std::filesystem::remove(settings_file());
  start("");
  const std::string hints = shell("xprop -id " + window_ + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find(fmt::format("program specified minimum size: {} by {}", least[0], least[1])),
            std::string::npos)
      << hints;
}

}  // namespace
}  // namespace tintaver

// The viewer follows a slider drag: in the real window under Xvfb the Input EV slider
// is held and moved with xdotool, and the screen is read back while the button is
// down, counting the pictures the viewer shows; a clean render the stage caches
// answered leaves the draft previews on.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <vector>
#include <string_view>

#include "app/fonts.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/left.hpp"
#include "support/right_panel_layout.hpp"
#include "support/raw_fixtures.hpp"
#include "support/screen_grab.hpp"
#include "support/wait.hpp"
#include "support/drawn_text.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

// Lines of `text` that match `pattern`.
std::size_t count_lines(const std::string& text, const std::regex& pattern) {
  std::size_t n = 0;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string line(rest.substr(0, end));
    if (std::regex_search(line, pattern)) ++n;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return n;
}

// A picture of colour ramps under rings, `w` by `h`, as a 16-bit PNG.
void write_rings(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint16_t> samples(std::size_t(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint16_t* p = &samples[(std::size_t(y) * w + x) * 3];
      const double ring = 0.5 + 0.5 * std::sin(std::hypot(double(x) - w / 2.0, double(y) - h / 2.0) / 40.0);
      p[0] = std::uint16_t(9000 + 30000 * double(x) / w + 8000 * ring);
      p[1] = std::uint16_t(9000 + 30000 * double(y) / h);
      p[2] = std::uint16_t(30000 - 12000 * ring);
    }
  testing::write_png(path, w, h, 16, 3, samples);
}

const std::regex kCleanLanded("^debug frame +[0-9]+ ms"), kCleanSent("^debug clean "),
    kDraftShown("^debug context .* SHOWN");

class LiveViewWindowTest : public XvfbFixture {
 protected:
  // Opens the window `w` by `h` on the Basic tab on `picture` with the app's debug
  // lines (and the look's `--set` pairs), waits for its first clean render and focuses
  // it (there is no window manager to do it, and the GUI reads the pointer only in a
  // focused window); false when no clean render came.
  bool open(const std::string& picture, int w, int h, const std::vector<std::string>& set = {}) {
    std::string pairs;
    for (const std::string& pair : set) pairs += " --set " + shell_quote(pair);
    w_ = w;
    h_ = h;
    log_ = dir_ / "window.log";
    stop_ = dir_ / "stop";
    std::filesystem::create_directories(dir_ / "config");
    std::ofstream(settings_file()) << fmt::format(
        R"({{"window_size": [{}, {}], "sidebar": {{"tab": "Basic"}}}})", w, h);
    if (std::system(("cd " + shell_quote(dir_.string()) + "; " + window_env() +
                     " TINTAVER_LOG=info,tintaver::app=debug NO_COLOR=1 " +
                     shell_quote(testing::kTintaverBinary) + " --open " + shell_quote(picture) + pairs + " >" +
                     shell_quote(log_.string()) + " 2>&1 & echo $! >" + shell_quote((dir_ / "pid").string()))
                        .c_str()) != 0)
      return false;
    const bool opened =
        testing::wait_until([&] { return lines(kCleanLanded) > 0; }, std::chrono::milliseconds(50));
    // Then a first click on the viewer below the picture, where it changes nothing: the
    // window reads the pointer from then on.
    if (opened)
      xdotool(fmt::format(
          "windowfocus --sync $w sleep 1 mousemove --window $w {} {} mousedown 1 sleep 0.3 mouseup 1 "
          "sleep 1",
          w / 2, h - 30));
    return opened;
  }

  // Runs xdotool words on the window ($w) and waits for them.
  void xdotool(const std::string& words) {
    std::system(("DISPLAY=" + display_ + " bash -c " +
                 shell_quote("w=$(xdotool search --sync --name Tintaver | head -1); xdotool " + words))
                    .c_str());
  }

  // The hand: `step` pixels every 15 ms out to the right of `x` along `y` and back
  // across the slider, until `end_window` or the end of the X server; each move
  // changes the value.
  void keep_moving(int x, int y, int step) {
    const std::string stop = shell_quote(stop_.string());
    const std::string moves = fmt::format("$(seq {0} {0} 120) $(seq 120 -{0} -120) $(seq -120 {0} 0)", step);
    std::system(("DISPLAY=" + display_ + " bash -c " +
                 shell_quote("w=$(xdotool search --name Tintaver | head -1); while [ ! -e " + stop +
                             " ]; do for d in " + moves + "; do [ -e " + stop +
                             " ] && break; xdotool mousemove --window $w $((" + std::to_string(x) +
                             " + d)) " + std::to_string(y) + " || exit; sleep 0.015; done; done") +
                 " >/dev/null 2>&1 &")
                    .c_str());
  }

  void end_window() {
    std::ofstream(stop_).flush();
    std::system(("DISPLAY=" + display_ + " xdotool mouseup 1; kill $(cat " +
                 shell_quote((dir_ / "pid").string()) + ")")
                    .c_str());
  }

  std::size_t lines(const std::regex& pattern) const { return count_lines(slurp(log_), pattern); }

  // The middle of the picture at fit, clear of the progress toast at the viewer's top.
  std::vector<std::uint8_t> view() const {
    using sidebar::theme::metric;
    using sidebar::theme::Metrics;
    const int left =
        int(std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w))));
    const int right =
        w_ -
        int(std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_right_w))));
    return grab_screen(display_, (left + right) / 2 - 150, h_ / 2 - 82, 300, 200).rgba;
  }

  std::filesystem::path log_, stop_;
  int w_ = 0, h_ = 0;
};

// A picture drawn at fit from its half-size copy, which is also its draft: no draft
// previews the drag, so what the viewer shows while the button is held are clean
// renders, each of which the next move of the pointer used to cancel before it landed.
// The pointer keeps moving the whole time; once twelve clean renders were asked for
// during the drag, at least half of them are on screen as pictures of their own (every
// one that is let finish is, all but the last one asked for).
TEST_F(LiveViewWindowTest, ViewFollowsASliderDragWithCleanRenders) {
  constexpr int kW = 1280, kH = 800;
  write_rings(dir_ / "big.png", 2200, 1400);
  const std::optional<ImRect> row = testing::right_panel_row(ImVec2(kW, kH), "input_ev", look::SidebarTab::Basic);
  ASSERT_TRUE(row);
  ASSERT_LT(row->Max.y, float(kH)) << "the slider lies inside the window";
  const int x = int(row->GetCenter().x), y = int(row->GetCenter().y);
  const bool opened = open("big.png", kW, kH);
  if (!opened) end_window();
  ASSERT_TRUE(opened) << slurp(log_);
  xdotool(fmt::format("mousemove --window $w {} {} sleep 1 mousedown 1 sleep 1", x, y));
  const std::vector<std::uint8_t> first = view();
  const std::size_t sent_before = lines(kCleanSent);
  keep_moving(x, y, 3);
  std::set<std::vector<std::uint8_t>> shown;
  std::size_t sent = 0;
  testing::wait_until(
      [&] {
        if (std::vector<std::uint8_t> now = view(); now != first) shown.insert(std::move(now));
        sent = lines(kCleanSent) - sent_before;
        return sent >= 12;
      },
      std::chrono::milliseconds(5));
  end_window();
  EXPECT_GE(shown.size(), 6u) << sent << " clean renders asked for during the drag\n" << slurp(log_);
}

// A picture drawn at fit at its own size, four times its draft: drafts preview a drag
// while clean renders take 100 ms or more, which the look's grain makes sure of (without
// it this picture renders in some 30 ms). A drag, then Control+Z: the clean render of
// the look back from the drag comes from the stage caches in a few milliseconds, which
// says nothing of what the next look costs; the next drag is still previewed, its first
// render a draft on screen, not a clean render.
TEST_F(LiveViewWindowTest, ACleanRenderFromTheCachesLeavesPreviewsOn) {
  constexpr int kW = 1600, kH = 1000;
  write_rings(dir_ / "wide.png", 1700, 1100);
  const std::optional<ImRect> row = testing::right_panel_row(ImVec2(kW, kH), "input_ev", look::SidebarTab::Basic);
  ASSERT_TRUE(row);
  const int x = int(row->GetCenter().x), y = int(row->GetCenter().y);
  const bool opened = open("wide.png", kW, kH, {"grain_enabled=1"});
  if (!opened) end_window();
  ASSERT_TRUE(opened) << slurp(log_);
  const std::regex from_caches("^debug frame .* from caches");
  const auto await = [&](const std::regex& pattern, std::size_t count) {
    return testing::wait_until([&] { return lines(pattern) >= count; }, std::chrono::milliseconds(20));
  };
  // A drag, held a second at its end so that the release is read in a frame of its own.
  const std::size_t landed = lines(kCleanLanded);
  xdotool(
      fmt::format("mousemove --window $w {0} {1} sleep 1 mousedown 1 sleep 0.5 mousemove --window $w {2} {1} "
                  "sleep 1 mouseup 1",
                  x, y, x + 40));
  EXPECT_TRUE(await(kCleanLanded, landed + 1));
  xdotool("keydown ctrl+z sleep 1 keyup ctrl+z");
  EXPECT_TRUE(await(from_caches, 1)) << slurp(log_);
  const std::size_t drafts = lines(kDraftShown), cleans = lines(kCleanSent);
  xdotool(fmt::format("mousemove --window $w {} {} sleep 1 mousedown 1 sleep 0.3", x, y));
  keep_moving(x, y, 3);
  std::size_t drafts_now = 0, cleans_now = 0;
  testing::wait_until(
      [&] {
        const std::string text = slurp(log_);
        drafts_now = count_lines(text, kDraftShown);
        cleans_now = count_lines(text, kCleanSent);
        return drafts_now > drafts || cleans_now > cleans;
      },
      std::chrono::milliseconds(20));
  end_window();
  EXPECT_GT(drafts_now, drafts) << slurp(log_);
  EXPECT_EQ(cleans_now, cleans) << "a clean render was asked for before a draft showed the drag\n"
                                << slurp(log_);
}

}  // namespace
}  // namespace tintaver

// The viewer follows a slider drag: in the real window under Xvfb the Input EV slider
// is held and moved with xdotool, and the screen is read back while the button is
// down, counting the pictures the viewer shows; a clean render the stage caches
// answered leaves the draft previews on; an unseen draft waits for its look's clean render.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "app/fonts.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/left.hpp"
#include "support/drawn_text.hpp"
#include "support/raw_fixtures.hpp"
#include "support/right_panel_layout.hpp"
#include "support/screen_grab.hpp"
#include "support/wait.hpp"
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
  // lines (and the look's `--set` pairs, and the settings file's further `members`),
  // waits for its first clean render and focuses
  // it (there is no window manager to do it, and the GUI reads the pointer only in a
  // focused window); false when no clean render came.
  bool open(const std::string& picture, int w, int h, const std::vector<std::string>& set = {},
            const std::vector<std::string>& args = {}, const std::string& members = "") {
    std::string pairs;
    for (const std::string& pair : set) pairs += " --set " + shell_quote(pair);
    for (const std::string& arg : args) pairs += " " + shell_quote(arg);
    w_ = w;
    h_ = h;
    log_ = dir_ / "window.log";
    stop_ = dir_ / "stop";
    std::filesystem::create_directories(dir_ / "config");
    std::ofstream(settings_file()) << fmt::format(
        R"({{"window_size": [{}, {}], "sidebar": {{"tab": "Basic"}}{}}})", w, h, members);
    if (std::system(("cd " + shell_quote(dir_.string()) + "; " + window_env() +
                     " TINTAVER_LOG=info,tintaver::app=debug,tintaver::export=debug NO_COLOR=1 " +
                     shell_quote(testing::kTintaverBinary) + " --open " + shell_quote(picture) + pairs +
                     " >" + shell_quote(log_.string()) + " 2>&1 & echo $! >" +
                     shell_quote((dir_ / "pid").string()))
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

  // The hand: `step` pixels every 15 ms out to the right of `x` along `y` (to the left
  // first when `leftward`) and back across the slider, until `end_window` or the end of
  // the X server; each move changes the value.
  void keep_moving(int x, int y, int step, bool leftward = false) {
    const std::string stop = shell_quote(stop_.string());
    const std::string moves =
        leftward ? fmt::format("$(seq -{0} -{0} -120) $(seq -120 {0} 120) $(seq 120 -{0} 0)", step)
                 : fmt::format("$(seq {0} {0} 120) $(seq 120 -{0} -120) $(seq -120 {0} 0)", step);
    std::system(("DISPLAY=" + display_ + " bash -c " +
                 shell_quote("w=$(xdotool search --name Tintaver | head -1); while [ ! -e " + stop +
                             " ]; do for d in " + moves + "; do [ -e " + stop +
                             " ] && break; xdotool mousemove --window $w $((" + std::to_string(x) +
                             " + d)) " + std::to_string(y) + " || exit; sleep 0.015; done; done") +
                 " >/dev/null 2>&1 &")
                    .c_str());
  }

  // The hand stops and lets go of the button; the window goes on.
  void release() {
    std::ofstream(stop_).flush();
    std::system(("DISPLAY=" + display_ + " xdotool mouseup 1").c_str());
  }

  void end_window() {
    std::ofstream(stop_).flush();
    std::system(("DISPLAY=" + display_ + " xdotool mouseup 1; kill $(cat " +
                 shell_quote((dir_ / "pid").string()) + ")")
                    .c_str());
  }

  std::size_t lines(const std::regex& pattern) const { return count_lines(slurp(log_), pattern); }

  // A drag of 40 points to the right of (x, y), held a second at its end so that the
  // release is read in a frame of its own; true once a clean render landed after it.
  bool drag_until_landed(int x, int y) {
    const std::size_t landed = lines(kCleanLanded);
    xdotool(fmt::format(
        "mousemove --window $w {0} {1} sleep 1 mousedown 1 sleep 0.5 mousemove --window $w {2} {1} "
        "sleep 1 mouseup 1",
        x, y, x + 40));
    return testing::wait_until([&] { return lines(kCleanLanded) > landed; }, std::chrono::milliseconds(20));
  }

  // The viewer's width in device pixels at fit, between the side panels.
  int viewer_width() const {
    using sidebar::theme::metric;
    using sidebar::theme::Metrics;
    return w_ -
           int(std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w)))) -
           int(std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_right_w))));
  }

  // The 12-megapixel DNG of the benchmarks, 4000 x 3000, made in the test's folder.
  bool make_dng(const std::string& name) const {
    return std::system(("/usr/bin/python3 " +
                        shell_quote(std::string(testing::kSourceDir) + "/bench/make_dng.py") + " " +
                        shell_quote((dir_ / name).string()) + " >/dev/null")
                           .c_str()) == 0;
  }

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

// A picture drawn at fit from its half-size copy: what the viewer shows while the
// button is held are clean renders, or drafts a level coarser where the clean ones take
// longer than the window lets a drag wait (a loaded machine), each of which the next
// move of the pointer used to cancel before it landed. The pointer keeps moving the
// whole time; once twelve renders were asked for during the drag, at least half of
// them are on screen as pictures of their own (every one that is let finish is, all
// but the last one asked for).
TEST_F(LiveViewWindowTest, ViewFollowsASliderDragWithCleanRenders) {
  constexpr int kW = 1280, kH = 800;
  write_rings(dir_ / "big.png", 2200, 1400);
  const std::optional<ImRect> row =
      testing::right_panel_row(ImVec2(kW, kH), "input_ev", look::SidebarTab::Basic);
  ASSERT_TRUE(row);
  ASSERT_LT(row->Max.y, float(kH)) << "the slider lies inside the window";
  const int x = int(row->GetCenter().x), y = int(row->GetCenter().y);
  const bool opened = open("big.png", kW, kH);
  if (!opened) end_window();
  ASSERT_TRUE(opened) << slurp(log_);
  xdotool(fmt::format("mousemove --window $w {} {} sleep 1 mousedown 1 sleep 1", x, y));
  const std::vector<std::uint8_t> first = view();
  const auto asked = [&] {
    const std::string text = slurp(log_);
    return count_lines(text, kCleanSent) + count_lines(text, kDraftShown);
  };
  const std::size_t asked_before = asked();
  keep_moving(x, y, 3);
  std::set<std::vector<std::uint8_t>> shown;
  std::size_t sent = 0;
  testing::wait_until(
      [&] {
        if (std::vector<std::uint8_t> now = view(); now != first) shown.insert(std::move(now));
        sent = asked() - asked_before;
        return sent >= 12;
      },
      std::chrono::milliseconds(5));
  end_window();
  EXPECT_GE(shown.size(), 6u) << sent << " renders asked for during the drag\n" << slurp(log_);
}

// A picture drawn at fit at its own size, four times its draft: drafts preview a drag
// while clean renders take 100 ms or more, which the look's grain, halation, diffusion
// filter and print diffusion make sure of (with grain alone this picture renders in
// some 30 to 80 ms on a quiet machine, with all four several times that). A drag, then Control+Z: the clean
// render of the look back from the drag comes from the stage caches in a few milliseconds, which says nothing
// of what the next look costs; the next drag is still previewed, its first render a draft on screen, not a
// clean render.
TEST_F(LiveViewWindowTest, ACleanRenderFromTheCachesLeavesPreviewsOn) {
  constexpr int kW = 1600, kH = 1000;
  write_rings(dir_ / "wide.png", 1700, 1100);
  const std::optional<ImRect> row =
      testing::right_panel_row(ImVec2(kW, kH), "input_ev", look::SidebarTab::Basic);
  ASSERT_TRUE(row);
  const int x = int(row->GetCenter().x), y = int(row->GetCenter().y);
  const bool opened =
      open("wide.png", kW, kH,
           {"grain_enabled=1", "halation_enabled=1", "diffusion_enabled=1", "print_diffusion_enabled=1"});
  if (!opened) end_window();
  ASSERT_TRUE(opened) << slurp(log_);
  const std::regex from_caches("^debug frame .* from caches");
  const auto await = [&](const std::regex& pattern, std::size_t count) {
    return testing::wait_until([&] { return lines(pattern) >= count; }, std::chrono::milliseconds(20));
  };
  EXPECT_TRUE(drag_until_landed(x, y));
  xdotool("keydown ctrl+z sleep 1 keyup ctrl+z");
  EXPECT_TRUE(await(from_caches, 1)) << slurp(log_);
  const std::size_t drafts = lines(kDraftShown), cleans = lines(kCleanSent);
  // The second drag goes left first: the looks to the right of the press, up to the
  // first drag's end, are in the caches, and a look the caches hold is rendered clean at
  // once, which would be no sign of the rule.
  xdotool(fmt::format("mousemove --window $w {} {} sleep 1 mousedown 1 sleep 0.3", x, y));
  keep_moving(x, y, 3, true);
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

// Frames are drawn only where they change the screen: after a drag, with the slider's
// row and the picture drawn anew in each frame and the panels around them left as they
// were, the screen holds exactly the pixels of the whole last frame, which the window
// draws again once it is unmapped and mapped (its contents lost).
TEST_F(LiveViewWindowTest, AfterADragTheScreenHoldsTheWholeFrame) {
  constexpr int kW = 1280, kH = 800;
  write_rings(dir_ / "rings.png", 1200, 800);
  const std::optional<ImRect> row =
      testing::right_panel_row(ImVec2(kW, kH), "input_ev", look::SidebarTab::Basic);
  ASSERT_TRUE(row);
  const int x = int(row->GetCenter().x), y = int(row->GetCenter().y);
  const bool opened = open("rings.png", kW, kH, {}, {}, R"(, "fade": "Instant")");
  if (!opened) end_window();
  ASSERT_TRUE(opened) << slurp(log_);
  EXPECT_TRUE(drag_until_landed(x, y)) << slurp(log_);
  // The pointer off the slider, then the screen once the window has stopped drawing.
  xdotool(fmt::format("mousemove --window $w {} {}", kW / 2, kH - 30));
  const auto settled = [&] {
    int frames = -1;
    return testing::wait_until(
        [&] {
          const int now = frames_drawn(slurp(log_));
          return std::exchange(frames, now) == now;
        },
        std::chrono::milliseconds(300));
  };
  ASSERT_TRUE(settled());
  const PngImage drawn_in_parts = grab_screen(display_, 0, 0, kW, kH);
  const int before = frames_drawn(slurp(log_));
  xdotool("windowunmap --sync $w windowmap --sync $w");
  ASSERT_TRUE(
      testing::wait_until([&] { return frames_drawn(slurp(log_)) > before; }, std::chrono::milliseconds(20)));
  ASSERT_TRUE(settled());
  const PngImage drawn_whole = grab_screen(display_, 0, 0, kW, kH);
  end_window();
  ASSERT_EQ(drawn_in_parts.rgba.size(), drawn_whole.rgba.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < drawn_whole.rgba.size(); i += 4)
    differing += !std::equal(drawn_whole.rgba.begin() + std::ptrdiff_t(i),
                             drawn_whole.rgba.begin() + std::ptrdiff_t(i + 3),
                             drawn_in_parts.rgba.begin() + std::ptrdiff_t(i));
  EXPECT_EQ(differing, 0u) << "pixels the partial frames left otherwise than the whole frame draws";
}

// A look that changes while no button is held (Control+Z back to the look before a
// drag, which the caches hold, so that no draft previews it) is rendered clean first:
// the unseen draft that brings the scan analysis for the tone curve waits until the
// clean render of that look was asked for, and then comes, instead of taking the
// threads beside it in the frame that asks for the clean render.
TEST_F(LiveViewWindowTest, AnUnseenDraftOfALookWaitsForItsCleanRender) {
  constexpr int kW = 1600, kH = 1000;
  write_rings(dir_ / "wide.png", 1700, 1100);
  const std::optional<ImRect> row =
      testing::right_panel_row(ImVec2(kW, kH), "input_ev", look::SidebarTab::Basic);
  ASSERT_TRUE(row);
  const int x = int(row->GetCenter().x), y = int(row->GetCenter().y);
  const bool opened = open("wide.png", kW, kH);
  if (!opened) end_window();
  ASSERT_TRUE(opened) << slurp(log_);
  ASSERT_TRUE(drag_until_landed(x, y)) << slurp(log_);
  const std::size_t before = slurp(log_).size();
  xdotool("keydown ctrl+z sleep 1 keyup ctrl+z");
  const auto by_line = std::regex::ECMAScript | std::regex::multiline;
  const std::regex clean_look("^debug clean .* look ([0-9a-f]{16})", by_line);
  // The lines after the undo: the clean render of the look it brings back, and the
  // unseen drafts of that look, in the order they were asked for.
  std::optional<std::size_t> clean_at, draft_at;
  const bool both = testing::wait_until(
      [&] {
        const std::string after = slurp(log_).substr(before);
        std::smatch m;
        if (!std::regex_search(after, m, clean_look)) return false;
        const std::string look = m[1];
        clean_at = std::size_t(m.position(0));
        const std::regex draft_of("^debug draft .* unseen .* look " + look, by_line);
        std::smatch d;
        if (!std::regex_search(after, d, draft_of)) return false;
        draft_at = std::size_t(d.position(0));
        return true;
      },
      std::chrono::milliseconds(20));
  end_window();
  ASSERT_TRUE(both) << "no clean render and analysis draft of the undone look\n" << slurp(log_);
  EXPECT_LT(*clean_at, *draft_at) << "the analysis draft went out before the clean render\n" << slurp(log_);
}

// The first picture first: after the 12-megapixel DNG opens in a 1920 x 1200 window,
// the first render asked for is a draft no larger than the viewer, the clean render
// after it is at the level the view's scale needs (under twice the viewer's size, not
// the whole 4000 x 3000), and the draft is on screen, with frames drawn, before the
// clean render lands.
TEST_F(LiveViewWindowTest, TheFirstRenderIsADraftAtTheViewsSize) {
  constexpr int kW = 1920, kH = 1200;
  ASSERT_TRUE(make_dng("shot.dng"));
  const bool opened = open("shot.dng", kW, kH);
  const std::vector<std::uint8_t> screen = opened ? view() : std::vector<std::uint8_t>{};
  if (!opened) end_window();
  ASSERT_TRUE(opened) << slurp(log_);
  const std::string log = slurp(log_);
  end_window();
  const std::regex render(R"(^debug (draft|clean)  ([0-9]+)x([0-9]+) )"), frame("^debug frame [0-9]+\r?$");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = std::min(log.find('\n', at), log.size());
    lines.push_back(log.substr(at, end - at));
    at = end + 1;
  }
  const auto first = [&](const std::regex& pattern, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
      if (std::regex_search(lines[i], pattern)) return i;
    return lines.size();
  };
  const std::size_t asked = first(render), clean = first(std::regex("^debug clean  "));
  const std::size_t shown = first(kDraftShown), landed = first(kCleanLanded);
  ASSERT_LT(asked, lines.size()) << log;
  ASSERT_LT(clean, lines.size()) << log;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines[asked], m, render));
  EXPECT_EQ(m[1], "draft") << log;
  EXPECT_LE(std::stoi(m[2]), viewer_width()) << log;
  EXPECT_LE(std::stoi(m[3]), kH) << log;
  ASSERT_TRUE(std::regex_search(lines[clean], m, render));
  EXPECT_LT(std::stoi(m[2]), 2 * viewer_width()) << log;
  EXPECT_LT(std::stoi(m[3]), 2 * kH) << log;
  ASSERT_LT(shown, landed) << "the draft was on screen before the clean render landed\n" << log;
  EXPECT_LT(first(frame, shown), landed) << "a frame was drawn with the draft\n" << log;
  // The picture is on the screen: the middle of the viewer is not one fill.
  ASSERT_FALSE(screen.empty());
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < screen.size(); i += 4)
    colours.insert(std::uint32_t(screen[i]) << 16 | std::uint32_t(screen[i + 1]) << 8 | screen[i + 2]);
  EXPECT_GT(colours.size(), 100u);
}

// A draft cheaper than the clean render at every window size: at 1920 x 1200 the
// 12-megapixel DNG's draft and clean renders at fit would be the same 2000 x 1500 by
// the draft's own level rule; while the Input EV slider is dragged, the drafts that
// preview the drag are smaller than the clean render, and they are on screen.
TEST_F(LiveViewWindowTest, DuringADragTheDraftIsSmallerThanTheClean) {
  constexpr int kW = 1920, kH = 1200;
  ASSERT_TRUE(make_dng("shot.dng"));
  const std::optional<ImRect> row =
      testing::right_panel_row(ImVec2(kW, kH), "input_ev", look::SidebarTab::Basic);
  ASSERT_TRUE(row);
  const int x = int(row->GetCenter().x), y = int(row->GetCenter().y);
  const bool opened = open("shot.dng", kW, kH);
  if (!opened) end_window();
  ASSERT_TRUE(opened) << slurp(log_);
  const std::regex clean_size(R"(^debug clean  ([0-9]+)x([0-9]+) )"),
      draft_size(R"(^debug draft  ([0-9]+)x([0-9]+)   shown)");
  const std::size_t before = slurp(log_).size();
  xdotool(fmt::format("mousemove --window $w {} {} sleep 1 mousedown 1 sleep 0.3", x, y));
  const std::vector<std::uint8_t> first = view();
  keep_moving(x, y, 3);
  std::set<std::vector<std::uint8_t>> pictures;
  testing::wait_until(
      [&] {
        if (std::vector<std::uint8_t> now = view(); now != first) pictures.insert(std::move(now));
        return count_lines(slurp(log_).substr(before), kDraftShown) >= 4;
      },
      std::chrono::milliseconds(5));
  end_window();
  const std::string log = slurp(log_);
  long clean = 0;
  std::vector<long> drafts;
  std::string_view rest(log);
  for (std::size_t at = 0; !rest.empty(); rest.remove_prefix(std::min(rest.size(), at + 1))) {
    at = std::min(rest.find('\n'), rest.size());
    const std::size_t offset = std::size_t(rest.data() - log.data());
    const std::string line(rest.substr(0, at));
    std::smatch m;
    if (offset < before && std::regex_search(line, m, clean_size))
      clean = std::stol(m[1]) * std::stol(m[2]);
    else if (offset >= before && std::regex_search(line, m, draft_size))
      drafts.push_back(std::stol(m[1]) * std::stol(m[2]));
  }
  ASSERT_GE(drafts.size(), 4u) << log;
  for (long d : drafts) EXPECT_LT(d, clean) << log;
  EXPECT_GE(pictures.size(), 2u) << "the drafts are on screen during the drag\n" << log;
}

// At one screen pixel a picture pixel the clean view renders the part in view in square
// tiles, one after another: each tile is asked for once, while the one before it renders
// the next waits, instead of each cancelling the other until the stage caches let one
// through (the 12-megapixel DNG at 1920 x 1200 asked for 150 renders for its six tiles
// on a loaded machine). Pressing 1 at fit: once the last tile in view has landed, the
// clean renders asked for since the press are the tiles and at most two more (the
// whole picture at the new level, asked for in the frame before the view knew its
// region, and cancelled).
TEST_F(LiveViewWindowTest, AtOnePixelAPixelEachTileInViewIsAskedForOnce) {
  constexpr std::size_t kGiveUp = 24;
  ASSERT_TRUE(make_dng("shot.dng"));
  const bool opened = open("shot.dng", 1920, 1200);
  if (!opened) end_window();
  ASSERT_TRUE(opened) << slurp(log_);
  const std::size_t before = slurp(log_).size();
  xdotool("key 1");
  const std::regex landed_all(R"(^debug detail [0-9]+x[0-9]+ at .*   ([0-9]+) tiles   0 in view to go)"),
      asked_for("^debug clean  [0-9]+x[0-9]+ ");
  std::size_t asked = 0, tiles = 0;
  const bool done = testing::wait_until(
      [&] {
        const std::string after = slurp(log_).substr(before);
        std::istringstream lines(after);
        asked = 0;
        for (std::string line; std::getline(lines, line);) {
          std::smatch m;
          if (std::regex_search(line, m, landed_all)) {
            tiles = std::stoul(m[1]);
            return true;
          }
          if (std::regex_search(line, asked_for)) ++asked;
        }
        return asked > kGiveUp;
      },
      std::chrono::milliseconds(20));
  end_window();
  const std::string log = slurp(log_).substr(before);
  ASSERT_TRUE(done) << log;
  ASSERT_GT(tiles, 0u) << asked << " clean renders asked for before the tiles in view landed\n" << log;
  EXPECT_GE(tiles, 4u) << "the view at one pixel a pixel is cut in tiles\n" << log;
  EXPECT_LE(asked, tiles + 2) << log;
}

// The view's renders go first while a batch export runs: the test raw is open with six
// copies of it beside it in its folder, exported from the window's start. While the
// Input EV slider is dragged the exports wait at their steps whenever a render of the
// view is in flight, and the view keeps showing pictures; after the release the clean
// render of the last look is on screen and every picture of the batch is written: the
// exports held for the view go on once it is done.
TEST_F(LiveViewWindowTest, ABatchExportWaitsForTheViewsRendersAndEndsAfterTheDrag) {
  constexpr int kW = 1600, kH = 1000, kCopies = 6;
  const std::filesystem::path pictures = dir_ / "pictures";
  std::filesystem::create_directories(pictures);
  std::filesystem::copy_file(testing::camera_raw_file(), pictures / "a.crw");
  std::string chosen;
  for (int i = 0; i < kCopies; ++i) {
    std::filesystem::create_symlink(pictures / "a.crw", pictures / fmt::format("b{}.crw", i));
    chosen += (i ? "," : "") + std::to_string(i + 1);
  }
  const std::optional<ImRect> row =
      testing::right_panel_row(ImVec2(kW, kH), "input_ev", look::SidebarTab::Basic);
  ASSERT_TRUE(row);
  const int x = int(row->GetCenter().x), y = int(row->GetCenter().y);
  const bool opened = open("pictures/a.crw", kW, kH, {}, {"--sheet-select", chosen, "--sheet-export"});
  if (!opened) end_window();
  ASSERT_TRUE(opened) << slurp(log_);
  const std::regex held("^debug export of b[0-9]\\.crw held at [0-9]+ steps while the view rendered"),
      written("^\\[Export\\] wrote .*/b[0-9]\\.png");
  xdotool(fmt::format("mousemove --window $w {} {} sleep 1 mousedown 1 sleep 0.3", x, y));
  const std::vector<std::uint8_t> first = view();
  keep_moving(x, y, 3);
  std::set<std::vector<std::uint8_t>> shown;
  const bool export_held = testing::wait_until(
      [&] {
        if (std::vector<std::uint8_t> now = view(); now != first) shown.insert(std::move(now));
        return lines(held) > 0 && shown.size() >= 2;
      },
      std::chrono::milliseconds(5));
  release();
  const std::size_t landed = lines(kCleanLanded);
  const bool batch_done = testing::wait_until(
      [&] { return lines(written) == std::size_t(kCopies) && lines(kCleanLanded) > landed; },
      std::chrono::milliseconds(50));
  // The screen settles on the clean render of the last look.
  std::vector<std::uint8_t> settled = view(), again;
  testing::wait_until([&] { return std::exchange(settled, view()) == settled; },
                      std::chrono::milliseconds(400));
  again = view();
  end_window();
  const std::string log = slurp(log_);
  EXPECT_TRUE(export_held) << "no export held at its steps for the view's renders during the drag\n" << log;
  EXPECT_GE(shown.size(), 2u) << "the view showed pictures during the drag\n" << log;
  EXPECT_TRUE(batch_done) << lines(written) << " of " << kCopies << " pictures written\n" << log;
  EXPECT_NE(again, first) << "the viewer shows the look the drag left";
}

// The clean worker keeps the outputs a stage that "cache_entries_per_stage" asks for,
// however much memory they hold: after drags through many looks of a picture whose
// clean look holds over 171 MB (a third of 512 MB; the picture just over twice the
// viewer's width, so that the clean render is at full size, in 32-bit samples), the
// caches hold more than three times the first look's bytes, and at most four times.
TEST_F(LiveViewWindowTest, TheCleanCachesKeepTheLooksTheSettingAsks) {
  constexpr int kW = 1600, kH = 1000;
  w_ = kW;
  const std::uint32_t side = std::uint32_t(2 * viewer_width() - 20);
  write_rings(dir_ / "square.png", side, side);
  const std::optional<ImRect> row =
      testing::right_panel_row(ImVec2(kW, kH), "input_ev", look::SidebarTab::Basic);
  ASSERT_TRUE(row);
  const int x = int(row->GetCenter().x), y = int(row->GetCenter().y);
  const bool opened =
      open("square.png", kW, kH, {}, {}, R"(, "clean_precision": "Full", "cache_entries_per_stage": 4)");
  if (!opened) end_window();
  ASSERT_TRUE(opened) << slurp(log_);
  // The megabytes the clean caches hold after each clean render, in order.
  const auto held = [&] {
    std::vector<double> mb;
    const std::string text = slurp(log_);
    const std::regex line(R"(debug frame .*   cache ([0-9]+) MB)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
      mb.push_back(std::stod((*it)[1]));
    return mb;
  };
  ASSERT_FALSE(held().empty()) << slurp(log_);
  const double first = held().front();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(drag_until_landed(x + 10 * i, y)) << slurp(log_);
  const std::vector<double> mb = held();
  end_window();
  ASSERT_GT(first, 171.0) << "a look of the picture holds over 171 MB";
  const double most = *std::max_element(mb.begin(), mb.end());
  EXPECT_GT(most, 3.0 * first) << "four looks kept\n" << slurp(log_);
  EXPECT_LT(most, 4.0 * first + 1.0) << "no more than four";
}

}  // namespace
}  // namespace tintaver

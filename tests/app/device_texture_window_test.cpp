// The view's device renders on the screen of the real window under Xvfb, with the
// software device, by both roads: drawn from the display texture the device finished
// (its memory shared with OpenGL, which both software drivers offer) and, with
// TINTAVER_GL_READBACK=1, read back and uploaded. The log names the road; the view's
// timing reports end in the texture finish with nothing brought down on the shared
// road and with the read-back on the other; the picture is on screen, the same by
// both roads, and brightens as the Input EV slider is dragged.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string_view>

#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/left.hpp"
#include "support/live_window.hpp"
#include "support/raw_fixtures.hpp"
#include "support/right_panel_layout.hpp"
#include "support/screen_grab.hpp"
#include "support/wait.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

constexpr int kW = 1280, kH = 800;

std::size_t count_matches(const std::string& text, const std::regex& pattern) {
  return std::size_t(
      std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

// The view replies the window took: each draft's "context N ms" line and each clean
// render's "frame N ms" line.
std::size_t view_replies(const std::string& log) {
  static const std::regex reply(R"((^|\n)debug (context|frame) +[0-9]+ ms )");
  return count_matches(log, reply);
}

class DeviceTextureWindowTest : public XvfbFixture {
 protected:
  struct Run {
    std::string log;
    double before = 0, after = 0;  // the view's mean level before and after the drag
  };

  // Opens the test raw with `env`, waits for its first clean render, measures the view,
  // drags the Input EV slider 80 px right and waits until the view shows a brighter
  // render; ends the window and returns its log and the two levels.
  Run drag_exposure(const std::string& env) {
    Run run;
    const std::filesystem::path log = dir_ / "window.log";
    std::filesystem::remove(log);
    // A fresh settings folder: the catalogue beside the settings keeps the look the
    // previous run's drag left on the picture.
    std::filesystem::remove_all(dir_ / "config");
    std::filesystem::create_directories(dir_ / "config");
    std::ofstream(settings_file()) << fmt::format(
        R"({{"window_size": [{}, {}], "sidebar": {{"tab": "Basic"}}}})", kW, kH);
    const std::string start =
        "cd " + shell_quote(dir_.string()) + "; " + window_env() + " " + env +
        " TINTAVER_GPU_SOFTWARE=1 NO_COLOR=1"
        " TINTAVER_LOG=info,tintaver::app=debug,tintaver::film_simulation::stage_trait=debug " +
        shell_quote(testing::kTintaverBinary) + " --open " +
        shell_quote(testing::camera_raw_file().string()) + " >" + shell_quote(log.string()) +
        " 2>&1 & echo $! >" + shell_quote((dir_ / "pid").string());
    EXPECT_EQ(std::system(("bash -c " + shell_quote(start)).c_str()), 0);
    const std::regex landed(R"((^|\n)debug frame +[0-9]+ ms )");
    const auto clean_renders = [&] { return count_matches(slurp(log), landed); };
    const bool opened =
        testing::wait_until([&] { return clean_renders() > 0; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(opened) << slurp(log);
    if (opened) {
      // A first click below the picture, where it changes nothing: the window reads the
      // pointer from then on.
      xdotool(
          fmt::format("windowfocus --sync $w sleep 1 mousemove --window $w {} {} mousedown 1 sleep 0.3 "
                      "mouseup 1 sleep 1",
                      kW / 2, kH - 30));
      run.before = view_level();
      const std::optional<ImRect> row =
          testing::right_panel_row(ImVec2(kW, kH), "input_ev", look::SidebarTab::Basic);
      EXPECT_TRUE(row);
      const int x = int(row->GetCenter().x), y = int(row->GetCenter().y);
      const std::size_t landed_before = clean_renders();
      xdotool(
          fmt::format("mousemove --window $w {0} {1} sleep 0.5 mousedown 1 sleep 0.5 mousemove --window $w "
                      "{2} {1} sleep 0.5 mousemove --window $w {3} {1} sleep 0.5 mouseup 1",
                      x, y, x + 40, x + 80));
      EXPECT_TRUE(testing::wait_until(
          [&] { return clean_renders() > landed_before && view_level() > run.before + 8.0; },
          std::chrono::milliseconds(50)))
          << run.before << " -> " << view_level() << "\n"
          << slurp(log);
      run.after = view_level();
      keep(grab_screen(display_), env.empty() ? "device_texture_shared.png" : "device_texture_read_back.png");
    }
    const pid_t pid = std::stoi(slurp(dir_ / "pid"));
    ::kill(pid, SIGTERM);
    testing::wait_until([&] { return ::kill(pid, 0) != 0; }, std::chrono::milliseconds(50));
    run.log = slurp(log);
    return run;
  }

  void xdotool(const std::string& words) const {
    std::system(("DISPLAY=" + display_ + " bash -c " +
                 shell_quote("w=$(xdotool search --sync --name Tintaver | head -1); xdotool " + words))
                    .c_str());
  }

  // The mean level of the middle of the picture at fit, clear of the progress toast.
  double view_level() const {
    using sidebar::theme::metric;
    using sidebar::theme::Metrics;
    const int left =
        int(std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w))));
    const int right =
        kW -
        int(std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_right_w))));
    const PngImage view = grab_screen(display_, (left + right) / 2 - 150, kH / 2 - 82, 300, 200);
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < view.rgba.size(); i += 4, ++n)
      sum += (view.rgba[i] + view.rgba[i + 1] + view.rgba[i + 2]) / 3.0;
    return n ? sum / double(n) : 0.0;
  }
};

TEST_F(DeviceTextureWindowTest, ViewRendersReachTheScreenAsSharedTexturesOrByTheReadBack) {
  const Run shared = drag_exposure("");
  const Run read_back = drag_exposure("TINTAVER_GL_READBACK=1");

  // The timing reports of the runs on the device, each with its counter line.
  const std::regex on_device(R"(\n  GPU: [0-9]+ submissions \| [0-9]+ up / ([0-9]+) down)");
  const std::regex nothing_down(R"(\n  GPU: [0-9]+ submissions \| [0-9]+ up / 0 down)");
  const std::regex texture_finish(
      R"(\n  (Stage [0-9]+: [^\n]*, finished\)|Quantise) +[0-9]+ ms +[0-9]+%\n  GPU: )");

  EXPECT_EQ(count_matches(shared.log, std::regex("device renders reach the window as shared textures")), 1u)
      << shared.log;
  EXPECT_EQ(shared.log.find("by a read-back"), std::string::npos);
  // Every view reply's report brought nothing down but the band mask's colour sample,
  // which the Basic tab's band cards ask of a render the button is not held over (one
  // read-back each; the sheet's thumbnail, finished as bytes, is read back too).
  const std::regex mask_sample(R"((^|\n)debug mask +[0-9]+x[0-9]+ from the (draft|clean))");
  EXPECT_GT(view_replies(shared.log), 2u) << shared.log;
  EXPECT_GE(count_matches(shared.log, nothing_down) + count_matches(shared.log, mask_sample),
            view_replies(shared.log))
      << shared.log;
  EXPECT_GT(count_matches(shared.log, nothing_down), 0u) << shared.log;
  EXPECT_GE(count_matches(shared.log, texture_finish), count_matches(shared.log, on_device)) << shared.log;

  EXPECT_EQ(
      count_matches(read_back.log,
                    std::regex("device renders reach the window by a read-back: TINTAVER_GL_READBACK=1")),
      1u)
      << read_back.log;
  EXPECT_EQ(read_back.log.find("as shared textures"), std::string::npos);
  EXPECT_GT(view_replies(read_back.log), 2u) << read_back.log;
  EXPECT_EQ(count_matches(read_back.log, nothing_down), 0u) << read_back.log;

  // The same picture by both roads: the first render's level within 4 (at fit the
  // shared texture is drawn from its mip levels, averaged in linear light, which come
  // out a little brighter than the upload's encoded texels sampled without them), and
  // brighter after the drag.
  EXPECT_NEAR(shared.before, read_back.before, 4.0);
  EXPECT_GT(shared.before, 20.0) << "a picture, not an empty view";
  EXPECT_GT(shared.after, shared.before + 8.0);
  EXPECT_GT(read_back.after, read_back.before + 8.0);
}

// With the GPU switch off the view's renders are bytes finished on the CPU; where a
// device is there and OpenGL draws its memory in place they still reach the screen
// through the device's display texture, uploaded with the full chain of mip levels
// (the number of significant bits of the longer side), and the picture is on screen.
TEST_F(DeviceTextureWindowTest, HostPixelsReachTheScreenThroughTheDeviceWithTheirMipChain) {
  const std::string chart = std::string(testing::kSourceDir) + "/samples/chart.png";
  const CliRun r =
      run_window({"--open", chart, "--set", "gpu=0", "--screenshot", "host.png", "--size", "1280x800"},
                 "TINTAVER_GPU_SOFTWARE=1 NO_COLOR=1 TINTAVER_LOG=info,tintaver::app=debug");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string log = r.out + r.err;
  const std::regex uploaded(
      R"(\[texture\] display_image ([0-9]+)x([0-9]+) through the device, ([0-9]+) levels)");
  std::size_t seen = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), uploaded); it != std::sregex_iterator();
       ++it, ++seen) {
    const auto longer = unsigned(std::max(std::stoul((*it)[1]), std::stoul((*it)[2])));
    EXPECT_EQ(std::stoul((*it)[3]), std::bit_width(longer)) << it->str();
  }
  EXPECT_GT(seen, 0u) << log;
  EXPECT_EQ(log.find("by a read-back"), std::string::npos) << log;
  const PngImage shot = read_png(dir_ / "host.png");
  ASSERT_GT(shot.width, 0) << log;
  double sum = 0;
  for (std::size_t i = 0; i + 2 < shot.rgba.size(); i += 4)
    sum += (shot.rgba[i] + shot.rgba[i + 1] + shot.rgba[i + 2]) / 3.0;
  EXPECT_GT(sum / double(shot.rgba.size() / 4), 20.0) << "a picture, not an empty window";
}

}  // namespace
}  // namespace tintaver

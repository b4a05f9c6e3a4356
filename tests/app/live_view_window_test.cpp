// The viewer follows a slider drag: in the real window under Xvfb the Input EV slider
// is held and moved with xdotool, and the screen is read back while the button is
// down, counting the pictures the viewer shows.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string_view>

#include "app/fonts.hpp"
#include "sidebar/controls/state.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/panels/left.hpp"
#include "sidebar/panels/right_panel.hpp"
#include "support/imgui_frame.hpp"
#include "support/raw_fixtures.hpp"
#include "support/screen_grab.hpp"
#include "support/wait.hpp"
#include "support/xvfb_fixture.hpp"

namespace tintaver {
namespace {

constexpr int kW = 1280, kH = 800;  // the size the window opens at without a stored one

// The window's faces in the current headless context, their atlas built.
void install_window_faces() {
  app::install_fonts(app::kBodyFontSize, 1.0f);
  unsigned char* pixels = nullptr;
  int tw = 0, th = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
}

// The row of `control` in the right panel on the Basic tab at the window's size, from
// two headless frames laid out as the window lays its panel, with the window's faces.
std::optional<ImRect> basic_tab_row(const char* control) {
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  testing::ImGuiFrames gui;
  install_window_faces();
  ImGui::GetIO().DisplaySize = ImVec2(kW, kH);
  look::DevelopState state = look::default_settings_snapshot();
  sidebar::ModuleSources sources{state, state.modules.white_balance};
  look::SidebarState layout = look::default_sidebar_state();
  sidebar::seed_default_sets(layout);
  layout.tab = look::SidebarTab::Basic;
  layout.menu_control = *look::parse_control_id(control);
  const float width =
      std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_right_w)));
  const float bar = metric(&Metrics::bar_height);
  std::optional<ImRect> anchor;
  for (int frame = 0; frame < 2; ++frame) {
    gui.begin();
    ImGui::SetNextWindowPos(ImVec2(kW - width, bar));
    ImGui::SetNextWindowSize(ImVec2(width, kH - bar));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("right_panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(2);
    const auto response = sidebar::panel::show_right_panel(width, layout, sources, {});
    if (response.control_menu) anchor = response.control_menu->anchor;
    ImGui::End();
    gui.end();
  }
  return anchor;
}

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

class LiveViewWindowTest : public XvfbFixture {};

// A picture drawn at fit from its half-size copy, which is also its draft: no draft
// previews the drag, so what the viewer shows while the button is held are clean
// renders, each of which the next move of the pointer used to cancel before it landed.
// The pointer keeps moving the whole time; once twelve clean renders were asked for
// during the drag, at least half of them are on screen as pictures of their own (every
// one that is let finish is, all but the last one asked for).
TEST_F(LiveViewWindowTest, ViewFollowsASliderDragWithCleanRenders) {
  constexpr std::uint32_t pw = 2200, ph = 1400;
  std::vector<std::uint16_t> samples(std::size_t(pw) * ph * 3);
  for (std::uint32_t y = 0; y < ph; ++y)
    for (std::uint32_t x = 0; x < pw; ++x) {
      std::uint16_t* p = &samples[(std::size_t(y) * pw + x) * 3];
      const double ring = 0.5 + 0.5 * std::sin(std::hypot(double(x) - pw / 2.0, double(y) - ph / 2.0) / 40.0);
      p[0] = std::uint16_t(9000 + 30000 * double(x) / pw + 8000 * ring);
      p[1] = std::uint16_t(9000 + 30000 * double(y) / ph);
      p[2] = std::uint16_t(30000 - 12000 * ring);
    }
  testing::write_png(dir_ / "big.png", pw, ph, 16, 3, samples);
  std::filesystem::create_directories(dir_ / "config");
  std::ofstream(settings_file()) << R"({"sidebar": {"tab": "Basic"}})";
  const std::optional<ImRect> row = basic_tab_row("input_ev");
  ASSERT_TRUE(row);
  ASSERT_LT(row->Max.y, float(kH)) << "the slider lies inside the window";
  const int slider_x = int(row->GetCenter().x), slider_y = int(row->GetCenter().y);

  // The middle of the picture at fit, clear of the progress toast at the viewer's top.
  using sidebar::theme::metric;
  using sidebar::theme::Metrics;
  const int left = int(std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_left_w))));
  const int right =
      kW - int(std::round(sidebar::left::clamp_to_token_bounds(std::nullopt, metric(&Metrics::min_right_w))));
  const int cx = (left + right) / 2, cy = kH / 2 + 18;
  const auto view = [&] { return grab_screen(display_, cx - 150, cy - 100, 300, 200).rgba; };

  const std::filesystem::path log = dir_ / "window.log", stop = dir_ / "stop", pid = dir_ / "pid";
  const std::string x = "DISPLAY=" + display_ + " ";
  ASSERT_EQ(std::system(("cd " + shell_quote(dir_.string()) + "; " + window_env() +
                         " TINTAVER_LOG=info,tintaver::app=debug NO_COLOR=1 " +
                         shell_quote(testing::kTintaverBinary) + " --open big.png >" + shell_quote(log.string()) +
                         " 2>&1 & echo $! >" + shell_quote(pid.string()))
                            .c_str()),
            0);
  const std::regex clean_landed("^debug frame +[0-9]+ ms"), clean_sent("^debug clean ");
  const bool opened = testing::wait_until([&] { return count_lines(slurp(log), clean_landed) > 0; },
                                          std::chrono::milliseconds(50));
  const auto end_window = [&] {
    std::ofstream(stop).flush();
    std::system((x + "xdotool mouseup 1; kill $(cat " + shell_quote(pid.string()) + ")").c_str());
  };
  if (!opened) end_window();
  ASSERT_TRUE(opened) << slurp(log);
  // The window is focused first: there is no window manager to do it, and the GUI reads
  // the pointer only in a focused window.
  std::system((x + "bash -c 'w=$(xdotool search --sync --name Tintaver | head -1); xdotool windowfocus --sync $w; "
                   "sleep 1; xdotool mousemove --window $w " +
               std::to_string(slider_x) + " " + std::to_string(slider_y) + " sleep 1 mousedown 1 sleep 1'")
                  .c_str());
  const std::vector<std::uint8_t> first = view();
  const std::size_t sent_before = count_lines(slurp(log), clean_sent);
  // The hand: three pixels every 15 ms, out to the right and back across the slider,
  // until told to stop; each move changes the value.
  const std::string moves = "$(seq 3 3 120) $(seq 117 -3 -120) $(seq -117 3 0)";
  std::system((x + "bash -c 'w=$(xdotool search --name Tintaver | head -1); while [ ! -e " +
               shell_quote(stop.string()) + " ]; do for d in " + moves + "; do [ -e " + shell_quote(stop.string()) +
               " ] && break; xdotool mousemove --window $w $((" + std::to_string(slider_x) + " + d)) " +
               std::to_string(slider_y) + "; sleep 0.015; done; done' >/dev/null 2>&1 &")
                  .c_str());
  std::set<std::vector<std::uint8_t>> shown;
  std::size_t sent = 0;
  testing::wait_until(
      [&] {
        if (std::vector<std::uint8_t> now = view(); now != first) shown.insert(std::move(now));
        sent = count_lines(slurp(log), clean_sent) - sent_before;
        return sent >= 12;
      },
      std::chrono::milliseconds(5));
  end_window();
  // Each landed render is a picture; at most the last one asked for is still in flight.
  EXPECT_GE(shown.size(), 6u) << sent << " clean renders asked for during the drag\n" << slurp(log);
}

}  // namespace
}  // namespace tintaver

// The main window's application object and the widget-scratch window's shell: what
// each draws every frame, and the start-up values the window options gave them.
#pragma once

#include <imgui.h>

#include <memory>
#include <vector>

#include "app/platform.hpp"
#include "app/screenshot.hpp"
#include "app/window_options.hpp"
#include "look/sidebar_layout.hpp"

namespace tintaver::app {

inline constexpr const char* kMainTitle = "Tintaver v" TINTAVER_VERSION;
inline constexpr const char* kDemoTitle = "Tintaver \u2014 widget scratch";

// The main window: the title bar with the window buttons, the left and right columns
// at their stored widths, and the viewer between them, which shows the drop
// placeholder while no picture is open.
class App : public WindowApp {
 public:
  explicit App(LaunchOptions options);
  void update(Window& window) override;

 private:
  void save_size_when_settled(Window& window);

  LaunchOptions options_;
  ScreenshotRequest screenshot_;
  look::SidebarState sidebar_;
  std::optional<std::array<float, 2>> saved_size_;
};

// The widget-scratch window's shell: its scene's panel filled in the theme's colour.
class DemoApp : public WindowApp {
 public:
  explicit DemoApp(DemoLaunchOptions options);
  void update(Window& window) override;

 private:
  DemoLaunchOptions options_;
  ScreenshotRequest screenshot_;
};

// Whether the light theme is in use: the `--theme` choice, else dark.
bool light_theme();
// The fill of the title bar, the side panels and the viewer in the current theme.
ImU32 panel_fill();

std::unique_ptr<WindowApp> create_main_app(Window& window, LaunchOptions options);
std::unique_ptr<WindowApp> create_demo_app(Window& window, DemoLaunchOptions options);

// The window branch of the entry point: reads the window options, opens the window
// and returns the exit status.
int run_window_mode(const std::vector<std::string>& args);

}  // namespace tintaver::app

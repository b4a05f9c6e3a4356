// The window's command-line options: read and checked once before the window opens,
// then handed to the main window's or the widget-scratch window's creator. Names
// match exactly, the first occurrence counts and a value is the next argument.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/options.hpp"
#include "look/control_id.hpp"
#include "look/module_id.hpp"
#include "look/sidebar_layout.hpp"
#include "util/result.hpp"

namespace tintaver::app {

enum class ThemeChoice { Light, Dark };

// The theme fixed by `--theme` for the whole run, set once before the window opens.
void set_theme_choice(ThemeChoice choice);
std::optional<ThemeChoice> theme_choice();

enum class BarMenuChoice { Overflow, Pin };
enum class FavsState { Rename, Menu, Drag };

// One start-up action of the contact sheet.
struct SheetAction {
  enum class Kind { Rate, Menu, Lens, Clear, Open, Paste, Trash, Export };
  Kind kind = Kind::Rate;
  std::uint8_t stars = 0;  // for `Rate`
  bool operator==(const SheetAction&) const = default;
};

// `--screenshot`: the output path, the pixels per point and the window size in points.
struct ScreenshotOption {
  std::string path;
  std::optional<float> pixels_per_point;
  std::array<float, 2> size{1600, 1000};
};

struct LaunchOptions {
  std::optional<BarMenuChoice> bar_menu;
  std::optional<std::vector<look::BarItem>> bar_pins;
  std::vector<std::uint64_t> sheet_select;
  std::vector<cli::SetPair> set_pairs;
  std::optional<ScreenshotOption> screenshot;
  std::optional<std::string> open;
  std::optional<std::string> preset_hover, preset_apply;
  std::optional<float> progress;
  std::optional<float> zoom;  // screen points per picture pixel
  std::optional<float> tune_scale;
  bool dev = false, export_now = false, tune = false, sheet_expanded = false;
  std::optional<look::SheetDensity> sheet_density;
  std::optional<SheetAction> sheet_action;
};

// The widget-scratch window's scenes beside the develop modules.
enum class NamedScene {
  Slider,
  Mini,
  Header,
  Panel,
  PanelCollapsed,
  Denoise,
  CurateFav,
  CuratePins,
  Menu,
  RowMenu,
  Basic,
  Favs,
  Dialog,
  Presets,
  ContactSheet
};
// A named scene, or the cards of one or more modules one under the other.
using DemoScene = std::variant<NamedScene, std::vector<look::ModuleId>>;

struct DemoLaunchOptions {
  DemoScene scene = NamedScene::Slider;
  std::optional<std::uint64_t> film, bands, presets, fav_groups;
  std::vector<cli::SetPair> set_pairs;
  std::optional<std::vector<look::BarItem>> bar_pins;
  std::optional<ScreenshotOption> screenshot;
  std::optional<std::string> open;
  std::optional<std::string> only, preset_state, sheet_state;
  std::optional<float> progress, scroll;
  std::optional<FavsState> favs_state;
  std::optional<look::SheetDensity> sheet_density;
  std::optional<float> tune_scale;
  std::optional<look::ControlId> pin;
  std::vector<std::string> args;
};

// The process ends before any window opens: `message` goes to standard error.
struct WindowExit {
  int status = 0;
  std::string message;
};

struct WindowOptions {
  std::optional<ThemeChoice> theme;
  std::variant<LaunchOptions, DemoLaunchOptions, WindowExit> start;
};

// Reads every window option in the checking order; the first failing option is the
// one reported. `--dev` writes "Developer mode enabled" to standard error at once.
WindowOptions parse_window_options(const std::vector<std::string>& args);

// The single parsers; a failure is the message that ends the process with status 2.
Result<std::vector<look::BarItem>> parse_bar_pins(const std::string& text);
Result<BarMenuChoice> parse_bar_menu(const std::string& text);
std::optional<FavsState> parse_favs_state(const std::string& text);
Result<look::SheetDensity> parse_sheet_density(const std::string& text);
std::vector<std::uint64_t> parse_sheet_select(const std::string& text);
Result<std::uint8_t> parse_sheet_rate(const std::string& text);
std::optional<std::array<float, 2>> parse_window_size(const std::string& text);
std::optional<DemoScene> parse_demo_scene(const std::string& text);

}  // namespace tintaver::app

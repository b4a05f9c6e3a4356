// The widget-scratch window: one component of the panels at a time, fed with built-in
// sample data, so its look can be judged without a picture, a catalogue or a settings
// file. The scratch state is built once from the window's options; every frame
// `demo_ui` draws the scene from it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "look/develop_state.hpp"
#include "look/sidebar_layout.hpp"
#include "sidebar/modules/mod.hpp"

namespace tintaver::sidebar::demo {

// The scene byte: a `ModuleId` (0 to 26) or one of the named scenes.
enum class Scene : std::uint8_t {
  Slider = 27, Mini = 28, Header = 29, PanelCollapsed = 30, Panel = 31, Denoise = 32, CurateFav = 34, CuratePins = 35,
  Menu = 36, RowMenu = 37, Basic = 38, Favs = 39, Dialog = 40, Presets = 41, ContactSheet = 42
};
inline Scene module_scene(ModuleId id) { return static_cast<Scene>(id); }
std::optional<ModuleId> scene_module(Scene scene);

// One frame of the sample contact sheet.
struct SampleFrame {
  std::string file;
  std::int64_t captured = 0;  // Unix seconds
  std::uint8_t rating = 0;
  std::optional<std::string_view> lens;
  bool flagged = false;
};
struct SampleFolder {
  std::string_view name;
  std::uint32_t frames = 0;
  std::int64_t dated = 0;
};
inline constexpr std::string_view kSampleFolder = "/media/archive/Pictures/Shoots/Summer/Jul_04_Riverside";
std::vector<SampleFrame> sample_frames();
std::vector<SampleFolder> sample_folders();

enum class FavsState : std::uint8_t { Rename, Menu, Drag };

// The options of the scratch window, read and checked by the caller.
struct DemoOptions {
  std::optional<ControlId> pin;
  std::optional<std::vector<look::BarItem>> bar_pins;
  std::optional<std::string> only;
  std::optional<float> progress, scroll;
  std::optional<std::uint64_t> film, fav_groups, bands;
  std::optional<FavsState> favs_state;
};

struct DemoState {
  Scene scene = Scene::Slider;
  look::SidebarState sidebar;
  look::DevelopState develop;
  look::WhiteBalanceParams as_shot;
  std::map<ModuleId, float> progress;
  float scroll = 0.0f;
  std::optional<FavsState> favs_state;
  std::vector<SampleFrame> frames;
  // The module scene's modules, drawn one under the other; none: the scene's own.
  std::vector<ModuleId> modules;
  // Sample values the chip scene's strips edit.
  float dir = 0.8f, gamma = 1.0f, exposure = 0.0f, black = 0.0f, white = 1.0f;
  float slider_values[10] = {3.0f, 0.5f, 1.0f, 5600.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 2.0f};
};

// The base state of a scene: its layout, the seeded stars and pins, the default look.
DemoState demo_sidebar(Scene scene);
// Sets every module visible when `text` (comma-separated module ids) names it.
void demo_sections(DemoState& state, std::string_view text);
// The film stock at that position of the catalogue, clamped to its last entry.
void demo_pick_film_stock(DemoState& state, std::uint64_t index);
// Switches the Selective and Colorize stages on, each with `count` new bands.
void colorize_and_selective_settings(SettingsList& stages, std::uint64_t count);
// Applies the options in their order; the `--set` pairs are the caller's.
void apply_demo_options(DemoState& state, const DemoOptions& options);
// Draws the scene into the current area.
void demo_ui(DemoState& state);

}  // namespace tintaver::sidebar::demo

// The widget-scratch window: one component of the panels at a time, fed with built-in
// sample data, so its look can be judged without a picture, a catalogue or a settings
// file. The scratch state is built once from the window's options; every frame
// `demo_ui` draws the scene from it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "look/develop_state.hpp"
#include "look/sidebar_layout.hpp"
#include "presets/presets.hpp"
#include "render/texture_sink.hpp"
#include "sheet/scan.hpp"
#include "sheet/sheet_thumbs.hpp"
#include "sidebar/controls/modules/mod.hpp"
#include "sidebar/panels/contact_sheet.hpp"
#include "sidebar/panels/presets_panel.hpp"

namespace tintaver::sidebar::demo {

// The scene byte: a `ModuleId` (below `kModuleCount`) or one of the named scenes after them.
enum class Scene : std::uint8_t {
  Slider = kModuleCount,
  Mini,
  Header,
  PanelCollapsed,
  Panel,
  Denoise,
  CurateFav = Denoise + 2,
  CuratePins,
  Menu,
  RowMenu,
  Basic,
  Favs,
  Dialog,
  Presets,
  ContactSheet
};
inline Scene module_scene(ModuleId id) {
  return static_cast<Scene>(id);
}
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
  std::uint32_t folders = 0, nested = 0;  // its own subfolders and the pictures in them
};
inline constexpr std::string_view kSampleFolder = "/media/archive/Pictures/Shoots/Summer/Jul_04_Riverside";
std::vector<SampleFrame> sample_frames();
std::vector<SampleFolder> sample_folders();
// The sample contact sheet: the frames in the sample folder, already identified, and
// the folder entries beside it.
sheet::Sheet sample_sheet();

enum class FavsState : std::uint8_t { Rename, Menu, Drag };

// The options of the scratch window, read and checked by the caller.
struct DemoOptions {
  std::optional<ControlId> pin{};
  std::optional<std::vector<look::BarItem>> bar_pins{};
  std::optional<std::string> only{};
  std::optional<float> progress{}, scroll{};
  std::optional<std::uint64_t> film{}, fav_groups{}, bands{}, presets{};
  std::optional<FavsState> favs_state{};
  std::optional<std::string> preset_state{}, sheet_state{};
  std::optional<look::SheetDensity> sheet_density{};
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
  // The presets scene's presets and panel.
  presets::PresetStore presets = presets::PresetStore::of_entries({});
  presets_panel::PresetsPanelState presets_view;
  // The contact sheet: the sample one, or a real folder's listing with its scan and
  // thumbnail workers.
  sheet::Sheet sheet;
  sheet::ListedSheet listed;
  std::unique_ptr<sheet::SheetThumbs> thumbs;
  contact_sheet::SheetViewState sheet_view;
  contact_sheet::SheetHead sheet_form = contact_sheet::SheetHead::Browsing;
  std::vector<std::size_t> sheet_visible;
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
// The sample warm look and five presets captured from it, created from `base` on.
void demo_looks(DemoState& state, std::uint64_t base);
// The presets panel's state by name; an unknown name changes nothing.
void demo_presets_state(DemoState& state, std::string_view name);
// The contact sheet's state by name; false for an unknown name.
bool demo_sheet_state(DemoState& state, std::string_view name);
// Applies the options in their order; the `--set` pairs, `--open` and the catalogue
// are the caller's.
void apply_demo_options(DemoState& state, const DemoOptions& options);
// Shows a real folder in the contact sheet: its listing, the scan through `catalogue`
// and thumbnail workers on the device or not, as `use_gpu` says.
void demo_open_folder(DemoState& state, const std::filesystem::path& folder,
                      catalogue::SharedCatalogue catalogue, bool use_gpu);
// Draws the scene into the current area.
void demo_ui(DemoState& state);
// After the frame: the real folder's scan results and thumbnails (into `sink`); true
// while the sheet has not settled.
bool demo_sheet_step(DemoState& state, render::TextureSink* sink);

}  // namespace tintaver::sidebar::demo

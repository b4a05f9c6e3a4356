// The sidebar layout: which module cards are open, visible and dense, the starred
// and pinned controls, the favourites groups, the pinned bar, the dropped header
// slots, the tab, and the widths and folds of the columns; stored as the member
// `sidebar` of the settings file. A few transient members for the panels' menus and
// the curation mode ride along and are never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "look/control_id.hpp"
#include "look/module_id.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace tintaver::look {

enum class ModuleDensity : std::uint8_t { Essential, Full };
enum class PresetView : std::uint8_t { List, Thumbs };
enum class LeftSection : std::uint8_t { Info, Scopes };
enum class SheetDensity : std::uint8_t { Roomy, Regular, Tight };
enum class SidebarTab : std::uint8_t { Favs, Basic, File, Geom, Tone, Film, Print, App };
// What a click on a control does while curating: star it, pin it, or nothing.
enum class CurationMode : std::uint8_t { Star, Pin, Off };

TINTAVER_ENUM_NAMES(ModuleDensity, "Essential", "Full");
TINTAVER_ENUM_NAMES(PresetView, "list", "thumbs");
TINTAVER_ENUM_NAMES(LeftSection, "Info", "Scopes");
TINTAVER_ENUM_NAMES(SheetDensity, "roomy", "regular", "tight");
TINTAVER_ENUM_NAMES(SidebarTab, "Favs", "Basic", "File", "Geom", "Tone", "Film", "Print", "App");

using ControlSet = std::set<ControlId, ControlKeyLess>;

struct FavGroup {
  std::optional<std::string> name;
  std::vector<ControlId> controls;  // in the group's order, repeats kept
  std::set<ModuleId> titles_dropped;

  bool operator==(const FavGroup&) const = default;
};

// A slot of a collapsed module header's pinned-value readout.
struct HeaderSlot {
  ModuleId module = ModuleId::Input;
  std::uint64_t index = 0;

  auto operator<=>(const HeaderSlot&) const = default;
};

// Which popup of the pinned bar is open: the column menu, one item's menu, or none.
struct BarMenu {
  enum class Kind : std::uint8_t { Columns, Item, Closed };
  Kind kind = Kind::Closed;
  std::size_t item = 0;  // the bar item's index while `kind` is `Item`

  bool operator==(const BarMenu&) const = default;
};

struct GroupRename {
  std::string text;
  std::size_t group = 0;
  bool focus = false;

  bool operator==(const GroupRename&) const = default;
};

// The submenu of a control menu: the favourites groups, the control's module, or none open.
enum class ControlSubmenu : std::uint8_t { Groups = 0, Module = 1, None = 2 };

struct SidebarState {
  // Persisted, in written order.
  std::map<ModuleId, ModuleDensity> density;  // absent: Essential
  std::map<ModuleId, bool> open;              // absent: open
  std::map<ModuleId, bool> visible;           // absent: visible
  ControlSet starred;
  std::vector<FavGroup> fav_groups;
  ControlSet pinned;
  std::vector<BarItem> bar_pinned;
  std::set<HeaderSlot> head_dropped;
  PresetView preset_view = PresetView::List;
  std::set<LeftSection> left_folded;
  std::optional<float> left_accordion;
  std::optional<float> left_presets;
  SheetDensity sheet_density = SheetDensity::Roomy;
  bool right_closed = false;
  bool left_closed = false;
  std::optional<float> left_w;
  std::optional<float> right_w;
  SidebarTab tab = SidebarTab::File;
  bool seeded = false;

  // Transient: never written, never read.
  bool dirty = false;
  CurationMode curation_mode = CurationMode::Off;
  BarMenu bar_menu;
  ControlId menu_control;  // none while no control menu is open
  ControlSubmenu menu_submenu = ControlSubmenu::None;
  std::optional<ModuleId> menu_module;    // the module whose header menu is open
  std::optional<ModuleId> reveal_module;  // a module the right panel must bring into view
  std::optional<std::size_t> fav_menu_group;
  std::optional<std::size_t> fav_drag_group;
  std::optional<GroupRename> rename;
  std::set<ModuleId> advanced_closed;  // modules whose "Advanced" rows the user folded away

  bool operator==(const SidebarState&) const = default;
};

SidebarState default_sidebar_state();

// Reads the value of the `sidebar` member: an object of the persisted members (or an
// array of them in order); unknown keys and names that match no control, bar item or
// module are dropped. The value must come from `json::parse_unique`, so that a
// repeated key is refused with "duplicate field `{}`".
Result<SidebarState> read_sidebar_state(const json::Value& v);

// The persisted members as pretty JSON text in declaration order, for a value nested
// `level` deep (its inner lines indented by two more spaces per level).
std::string write_sidebar_state(const SidebarState& s, int level);

}  // namespace tintaver::look

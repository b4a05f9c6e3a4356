// The operations on the sidebar layout: seeding the default stars and pins once,
// curating controls into the starred and pinned sets, the favourites groups and their
// display form, and the pinned bar with the actions of its popup.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "sidebar/controls/modules/mod.hpp"

namespace tintaver::sidebar {

using look::BarItem;
using look::SidebarState;

// Adds every module's default stars and pins, section by section, once per state;
// `dirty` is left alone.
void seed_default_sets(SidebarState& s);

// A click on a control while curating: toggles it in the pinned set, or in the
// starred set (an unstarred control also leaves every favourites group).
void curate_toggle(SidebarState& s, ControlId id);

// Removes the first occurrence of the control from every favourites group.
void remove_from_fav_groups(SidebarState& s, ControlId id);

// Takes the item off the pinned bar when it is there, else appends it.
void toggle_bar_item(SidebarState& s, BarItem item);

// The tab of the module's section.
look::SidebarTab module_tab(ModuleId module);

// Shows the module: its section's tab, the module visible again, and its card to be
// brought into view and flashed; marks the layout dirty.
void jump_to_module(SidebarState& s, ModuleId module);

// Appends an empty group and returns its index.
std::size_t new_fav_group(SidebarState& s);

// A stretch of a group's controls that belong to one module.
struct ControlRun {
  ModuleId module;
  std::vector<ControlId> controls;
  bool show_title = true;

  bool operator==(const ControlRun&) const = default;
};

struct FavGroupView {
  std::size_t index = 0;
  std::optional<std::string> name;
  std::vector<ControlRun> runs;

  bool operator==(const FavGroupView&) const = default;
};

// Splits the controls into maximal runs of one module.
std::vector<ControlRun> controls_by_module(std::span<const ControlId> controls,
                                           const std::set<ModuleId>& titles_dropped);

// The display form of the groups; a control already in `shown` (extended as groups
// are visited) is left out of later groups.
std::vector<FavGroupView> fav_group_views(std::span<const look::FavGroup> groups, std::size_t first_index,
                                          std::vector<ControlId>& shown);

// An entry chosen in the pinned bar's popup.
struct ColumnAction {
  enum class Kind : std::uint8_t { Column = 0, Application = 1, Move = 2, Unpin = 3 };
  Kind kind = Kind::Column;
  bool right = false;      // Column: the right column rather than the left
  std::size_t index = 0;   // Move and Unpin: the bar item
  std::size_t target = 0;  // Move: where it goes
};

// Carries out a chosen popup entry on the state; indices are checked against the bar.
void apply_column_action(SidebarState& s, const ColumnAction& action);

// The widget-scratch window's favourites: up to four demo groups (one of stars only).
void seed_demo_favourites(SidebarState& s, std::size_t count);

}  // namespace tintaver::sidebar

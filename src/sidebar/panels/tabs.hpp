// The tab strip across the top of the right panel: seven tabs (Favs, Basic and the
// five sections of the chain), each an icon over its label, the current one filled;
// a click chooses the panel's tab. Beside it: each tab's label and icon, and the
// modules of given tabs that declare Basic controls, for the Basic tab.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "sidebar/controls/modules/mod.hpp"

namespace tintaver::sidebar {

// The tabs on the strip, in order; App has no tab there.
inline constexpr look::SidebarTab kStripTabs[] = {
    look::SidebarTab::Favs, look::SidebarTab::Basic, look::SidebarTab::File, look::SidebarTab::Geom,
    look::SidebarTab::Tone, look::SidebarTab::Film,  look::SidebarTab::Print};

// The label under a tab (its written name) and the icon over it.
std::string_view tab_label(look::SidebarTab tab);
std::string_view tab_icon(look::SidebarTab tab);

// Takes the strip's row at the cursor of the current area, after a `row_gap` space,
// and returns the rectangle the strip fills: the row less `row_gap` at either side.
ImRect reserve_tab_strip();

// Draws the strip into `rect` and applies a click on a tab other than the current
// one to the layout's `tab`, marking it dirty.
void show_tab_strip(const ImRect& rect, look::SidebarState& sidebar);

// A module of a Basic section and its Basic controls.
struct BasicModule {
  const ModuleDescriptor* module = nullptr;
  std::span<const ControlId> controls;
};
// For each tab in order: its section's modules that declare Basic controls, each with
// them; a tab without any is left out.
std::vector<std::pair<std::vector<BasicModule>, look::SidebarTab>> basic_sections(
    std::span<const look::SidebarTab> tabs);

}  // namespace tintaver::sidebar

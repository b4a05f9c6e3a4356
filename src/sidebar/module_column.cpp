/*
 * Draws the module cards of the sidebar's current tab and turns the answers of two menus into
 * changes of the layout and the look. show_module_column lets each shown card add to one shared
 * response and runs an open menu only afterwards, so a menu's action can't change the layout while
 * the cards are being walked. Single values are changed by sending a request through the owning
 * module's body, while layout changes edit SidebarState directly.
 */
#include "sidebar/module_column.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "look/module_values.hpp"
#include "sidebar/modules/bodies.hpp"
#include "sidebar/modules/pinned.hpp"
#include "sidebar/state.hpp"
#include "sidebar/theme.hpp"
#include "sidebar/icons.hpp"
#include "sidebar/widgets/module_header.hpp"
#include "sidebar/widgets/pill.hpp"
#include "sidebar/widgets/theme_flags.hpp"

namespace tintaver::sidebar {

using look::SidebarTab;
using theme::Metrics;
using theme::metric;

namespace {

// Finds a module's home tab by walking the section table; an id listed in no section falls back to
// File.
SidebarTab tab_of(ModuleId id) {
  for (const SidebarSection& section : sidebar_sections())
    for (const ModuleDescriptor& m : section.modules)
      if (m.id == id) return section.tab;
  return SidebarTab::File;
}

// The result points into the caller's span and lives no longer than those rows. nullptr means the
// module declared no row for the control, so callers have to test it.
const CollectedRow* row_of(std::span<const CollectedRow> rows, ControlId id) {
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const CollectedRow& r) { return row_id(r) == id; });
  return it == rows.end() ? nullptr : &*it;
}

// Routes one change through the module body that owns the control, found from the id's group, so
// the menu writes values by way of the same rows as the card. A failure is printed to stderr and
// not passed on to the caller.
void apply_one(ModuleSources& sources, const look::SidebarState& sidebar, const ControlRequest& request) {
  const ModuleId module = look::group_module(request.id.control_group());
  if (auto applied = apply_module_requests(module, sources, sidebar, std::span(&request, 1)); !applied)
    fmt::print(stderr, "{}\n", applied.message());
}

}  // namespace

panel_cards::ControlMenuRequest control_menu_request(ControlId control, ModuleId module,
                                                     std::span<const CollectedRow> rows, const ImRect& anchor) {
  panel_cards::ControlMenuRequest request;
  request.control = control;
  request.anchor = anchor;
  request.module = module;
  // A control without a row keeps the request's initial pinnable and default value. Only a slider
  // brings a default to go back to.
  if (const CollectedRow* row = row_of(rows, control)) {
    request.pinnable = std::holds_alternative<SliderRow>(*row) || std::holds_alternative<SwitchRow>(*row) ||
                       std::holds_alternative<ChoiceRow>(*row);
    if (const auto* slider = std::get_if<SliderRow>(row)) request.default_value = slider->default_value;
  }
  if (const auto sw = module_switch_state(module, rows)) request.module_switch = std::pair{sw->control, sw->on};
  return request;
}

namespace {

// Whether the tab shows the module's card: its section's tab, or for Basic and Favs a
// module with a Basic or a starred control.
bool shown_on(look::SidebarTab tab, const SidebarSection& section, ModuleId module, const look::SidebarState& sidebar) {
  // Basic leaves out the App section even when one of its modules lists basic controls.
  if (tab == SidebarTab::Basic) return section.tab != SidebarTab::App && !module_essentials(module).basic.empty();
  if (tab == SidebarTab::Favs)
    return std::any_of(sidebar.starred.begin(), sidebar.starred.end(),
                       [&](ControlId c) { return look::group_module(c.control_group()) == module; });
  return section.tab == tab;
}

}  // namespace

ColumnOutcome show_module_column(ModuleSources& sources, look::SidebarState& sidebar, float width,
                                 const CardInputs& inputs) {
  ColumnOutcome out;
  panel_cards::PanelResponse response;
  for (const SidebarSection& section : sidebar_sections())
    for (const ModuleDescriptor& m : section.modules) {
      // A module missing from the map counts as visible; only an entry holding false hides it.
      if (const auto v = sidebar.visible.find(m.id); v != sidebar.visible.end() && !v->second) continue;
      if (!shown_on(sidebar.tab, section, m.id, sidebar)) continue;
      panel_cards::card_slot(width, [&](float content_w) { show_module_card(sources, sidebar, m, content_w, inputs, response); });
    }
  out.curation_clicks = response.curation_clicks;
  out.actions = response.actions;
  // At most one menu runs per call, the control menu first. The module's rows are collected again
  // here, after the cards, so the default and switch state offered include edits the cards have
  // just made.
  if (response.control_menu) {
    const ModuleId module = response.control_menu->module;
    const ModuleRows rows = run_module_body(module, sources, sidebar);
    const auto request = control_menu_request(response.control_menu->control, module, rows.rows,
                                              response.control_menu->anchor);
    if (auto action = menu::show_control_menu(request, sidebar)) apply_control_menu_action(sidebar, sources, *action);
  } else if (response.module_menu) {
    if (auto action = menu::show_module_menu(*response.module_menu))
      apply_module_menu_action(sidebar, response.module_menu->module->id, *action);
  }
  return out;
}

void apply_control_menu_action(look::SidebarState& sidebar, ModuleSources& sources, const menu::ControlMenuAction& a) {
  using Kind = menu::ControlMenuAction::Kind;
  // Cleared before the switch so that each action, Dismiss included, closes the menu.
  sidebar.menu_control = ControlId{};
  sidebar.menu_submenu = 2;
  switch (a.kind) {
    case Kind::ToggleFavourite:
      sidebar.dirty = true;
      // erase returns how many entries it removed: 1 means the control was starred. It then leaves
      // its favourite groups too, because the group branches below keep grouped controls starred.
      if (sidebar.starred.erase(a.control)) remove_from_fav_groups(sidebar, a.control);
      else sidebar.starred.insert(a.control);
      return;
    case Kind::AddToGroup:
      // An index past the last group is ignored without setting dirty, and a control already in
      // the group isn't added twice.
      if (a.group < sidebar.fav_groups.size()) {
        auto& controls = sidebar.fav_groups[a.group].controls;
        if (std::find(controls.begin(), controls.end(), a.control) == controls.end()) controls.push_back(a.control);
        sidebar.starred.insert(a.control);
        sidebar.dirty = true;
      }
      return;
    case Kind::NewGroup: {
      const std::size_t g = new_fav_group(sidebar);
      sidebar.fav_groups[g].controls.push_back(a.control);
      sidebar.starred.insert(a.control);
      return;
    }
    case Kind::ToggleBarPin: toggle_bar_item(sidebar, look::BarItem{a.control}); return;
    case Kind::SetSwitch: apply_one(sources, sidebar, ControlRequest::switch_to(a.control, a.on)); return;
    case Kind::ResetModule: reset_module_values(a.module, sources); return;
    case Kind::ShowModule:
      sidebar.tab = tab_of(a.module);
      sidebar.reveal_module = a.module;
      sidebar.dirty = true;
      return;
    case Kind::ResetToDefault: apply_one(sources, sidebar, ControlRequest::number(a.control, a.value)); return;
    case Kind::Dismiss: return;
  }
}

void apply_module_menu_action(look::SidebarState& sidebar, ModuleId module, const menu::ModuleMenuAction& action) {
  using Kind = menu::ModuleMenuAction::Kind;
  sidebar.menu_module.reset();
  switch (action.kind) {
    case Kind::ChooseFavourites: sidebar.curation_mode = look::CurationMode::Star; return;
    case Kind::ChooseTitleBar: sidebar.curation_mode = look::CurationMode::Pin; return;
    case Kind::PinSwitch:
      // Toggles the pin of the module's own switch; a module whose head lists no such item is left
      // as it is.
      for (const HeadItem& item : module_essentials(module).head)
        if (item.kind == HeadItem::Kind::ModuleSwitch) toggle_bar_item(sidebar, look::BarItem{item.control});
      return;
    case Kind::HideModule:
      sidebar.visible[module] = false;
      sidebar.dirty = true;
      return;
    case Kind::Dismiss: return;
  }
}

void curation_banner(look::SidebarState& sidebar, const ImRect& area) {
  if (sidebar.curation_mode == look::CurationMode::Off) return;
  const bool stars = sidebar.curation_mode == look::CurationMode::Star;
  const float gap = metric(&Metrics::row_gap);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImRect visible(list->GetClipRectMin(), list->GetClipRectMax());
  // The banner follows the visible part when the area is cut off: with an area ending at 900, a
  // clip ending at 700 and a gap of 8, its bottom lies at 692.
  const float bottom = std::min(area.Max.y, visible.Max.y) - gap;
  const ImRect banner(ImVec2(area.Min.x + gap, bottom - metric(&Metrics::panel_banner_h)), ImVec2(area.Max.x - gap, bottom));
  ImRect shadow = banner;
  shadow.Translate(ImVec2(0.0f, 3.0f));
  paint::fill_rect(list, shadow, paint::Corners::all(19.0f), widgets::themed(paint::argb(120, 0, 0, 0), paint::argb(40, 0, 0, 0)));
  paint::fill_rect(list, banner, paint::Corners::all(19.0f), widgets::accent_colour());
  const float mid = banner.GetCenter().y;
  const paint::Colour ink = paint::argb(255, 26, 26, 26);
  paint_icon(list, ImRect(ImVec2(banner.Min.x + 11.0f, mid - 6.5f), ImVec2(banner.Min.x + 24.0f, mid + 6.5f)),
             stars ? "star" : "push-pin-simple", ink);
  const float size = theme::font(&theme::Fonts::label);
  paint::text_left_middle(list, ImVec2(banner.Min.x + 31.5f, mid), "InterTightMedium", size,
                          stars ? "Choosing favourites" : "Choosing title bars", ink);
  ImRect done(ImVec2(banner.Max.x - 46.0f, banner.Min.y), ImVec2(banner.Max.x - 11.0f, banner.Max.y));
  // Clipping keeps the button from taking clicks where it is out of sight.
  done.ClipWithFull(visible);
  const ui::Response r = ui::interact(ui::id_of("curate-done"), done, ui::kClick | ui::kFocus);
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  const float w = paint::text_width("InterTightMedium", size, "Done");
  paint::text_left_middle(list, ImVec2(banner.Max.x - 11.0f - w, mid), "InterTightMedium", size, "Done",
                          r.hovered ? ink : paint::scaled(ink, 0.7f));
  if (r.clicked) sidebar.curation_mode = look::CurationMode::Off;
}

}  // namespace tintaver::sidebar

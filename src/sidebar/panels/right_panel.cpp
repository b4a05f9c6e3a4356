/*
 * Draws the column of the current sidebar tab and applies what the user does in it.
 * show_right_panel sets aside room for the tab strip, runs show inside the tab's scroll area, then
 * draws the strip and handles the clicks and module jumps left in the PanelResponse. Within show
 * the cards come first and fill that response; the curation banner and the menus follow, because
 * they depend on what the cards reported. SidebarState carries the open menu, the rename, the
 * reveal request and the curation mode from one frame to the next.
 */
#include "sidebar/panels/right_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sidebar/controls/modules/panel_rows.hpp"
#include "sidebar/controls/state.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/panels/basic.hpp"
#include "sidebar/panels/favs.hpp"
#include "sidebar/panels/tabs.hpp"

namespace tintaver::sidebar {

using look::SidebarTab;
using theme::metric;
using theme::Metrics;

namespace {

// The result points into the caller's rows, so it is valid as long as they are; null when no row
// has the id.
const CollectedRow* row_of(std::span<const CollectedRow> rows, ControlId id) {
  const auto it =
      std::find_if(rows.begin(), rows.end(), [&](const CollectedRow& r) { return row_id(r) == id; });
  return it == rows.end() ? nullptr : &*it;
}

void apply_one(ModuleSources& sources, const look::SidebarState& sidebar, const ControlRequest& request,
               panel_cards::PanelResponse& response) {
  // The request runs against a copy with curation switched off, so a value set from the menu does
  // not depend on the mode the user is in, and the real state keeps that mode.
  look::SidebarState sets = sidebar;
  sets.curation_mode = look::CurationMode::Off;
  const ModuleId module = look::group_module(request.id.control_group());
  apply_card_requests(sources, sets, module, std::span(&request, 1), response);
}

// `group` must be an index into fav_groups: it is used below without a check, so callers test it
// or take it from new_fav_group.
void star_into_group(look::SidebarState& sidebar, ControlId control, std::size_t group) {
  sidebar.dirty = true;
  // Repeats until no group holds the control, so it ends up in one group, once. A control in
  // groups 0 and 2 that is added to 1 leaves both; one already in the target group moves to its
  // end. The loop relies on each call taking out at least one entry.
  while (std::any_of(sidebar.fav_groups.begin(), sidebar.fav_groups.end(), [&](const look::FavGroup& g) {
    return std::find(g.controls.begin(), g.controls.end(), control) != g.controls.end();
  }))
    remove_from_fav_groups(sidebar, control);
  // A control in a group is starred as well. ToggleFavourite keeps the same rule from the other
  // side: taking the star away also takes the control out of the groups.
  sidebar.starred.insert(control);
  sidebar.fav_groups[group].controls.push_back(control);
}

}  // namespace

panel_cards::ControlMenuRequest control_menu_request(ControlId control, ModuleId module,
                                                     std::span<const CollectedRow> rows,
                                                     const ImRect& anchor) {
  panel_cards::ControlMenuRequest request;
  request.control = control;
  request.anchor = anchor;
  request.module = module;
  // A control without a row in this module keeps the request's initial pinnable and default_value.
  if (const CollectedRow* row = row_of(rows, control)) {
    request.pinnable = std::holds_alternative<SliderRow>(*row) || std::holds_alternative<SwitchRow>(*row) ||
                       std::holds_alternative<ChoiceRow>(*row);
    if (const auto* slider = std::get_if<SliderRow>(row)) request.default_value = slider->default_value;
  }
  // Filled from the module as a whole, whichever control the menu belongs to, and left unset when
  // the module has no switch.
  if (const auto sw = module_switch_state(module, rows))
    request.module_switch = std::pair{sw->control, sw->on};
  return request;
}

void apply_control_menu_action(look::SidebarState& sidebar, ModuleSources& sources,
                               const menu::ControlMenuAction& a, panel_cards::PanelResponse& response) {
  using Kind = menu::ControlMenuAction::Kind;
  // Cleared before the switch so that each kind closes the menu, Dismiss included, which has
  // nothing else to do.
  sidebar.menu_control = ControlId{};
  sidebar.menu_submenu = look::ControlSubmenu::None;
  switch (a.kind) {
    case Kind::ToggleFavourite:
      sidebar.dirty = true;
      // erase returns how many entries went: 1 means the control was starred and now is not, 0
      // means it was not and gets its star in the else branch.
      if (sidebar.starred.erase(a.control))
        remove_from_fav_groups(sidebar, a.control);
      else
        sidebar.starred.insert(a.control);
      return;
    case Kind::AddToGroup:
      // An index past the last group is dropped here, before star_into_group uses it.
      if (a.group < sidebar.fav_groups.size()) star_into_group(sidebar, a.control, a.group);
      return;
    case Kind::NewGroup:
      star_into_group(sidebar, a.control, new_fav_group(sidebar));
      return;
    case Kind::ToggleBarPin:
      toggle_bar_item(sidebar, look::BarItem{a.control});
      return;
    case Kind::SetSwitch:
      apply_one(sources, sidebar, ControlRequest::switch_to(a.control, a.on), response);
      return;
    case Kind::ResetModule:
      // The reset writes to the sources without being handed the response, so the flag is set
      // here.
      reset_module_values(a.module, sources);
      response.body_flag = true;
      return;
    case Kind::ShowModule:
      jump_to_module(sidebar, a.module);
      return;
    case Kind::ResetToDefault:
      apply_one(sources, sidebar, ControlRequest::number(a.control, a.value), response);
      return;
    case Kind::Dismiss:
      return;
  }
}

void apply_module_menu_action(look::SidebarState& sidebar, ModuleId module,
                              const menu::ModuleMenuAction& action) {
  using Kind = menu::ModuleMenuAction::Kind;
  sidebar.menu_module.reset();
  // Choosing the mode that is already on turns it off; choosing the other one switches straight
  // over, as with Star while Pin is on.
  const auto choose = [&](look::CurationMode mode) {
    sidebar.curation_mode = sidebar.curation_mode == mode ? look::CurationMode::Off : mode;
  };
  switch (action.kind) {
    case Kind::ChooseFavourites:
      choose(look::CurationMode::Star);
      return;
    case Kind::ChooseTitleBar:
      choose(look::CurationMode::Pin);
      return;
    case Kind::PinSwitch:
      for (const HeadItem& item : module_essentials(module).head)
        if (item.kind == HeadItem::Kind::ModuleSwitch) toggle_bar_item(sidebar, look::BarItem{item.control});
      return;
    case Kind::HideModule:
      // The false has to be stored, not the entry erased: section_cards shows a module that has no
      // entry.
      sidebar.visible[module] = false;
      sidebar.dirty = true;
      return;
    case Kind::Dismiss:
      return;
  }
}

void curation_banner(look::SidebarState& sidebar, const ImRect& area) {
  if (sidebar.curation_mode == look::CurationMode::Off) return;
  const bool stars = sidebar.curation_mode == look::CurationMode::Star;
  const float gap = metric(&Metrics::row_gap);
  ImGuiWindow* column = ImGui::GetCurrentWindow();
  // The clip rectangle is the part of the column on screen, while `area` may reach past it.
  const ImRect visible(column->DrawList->GetClipRectMin(), column->DrawList->GetClipRectMax());
  // The higher of the two bottom edges counts: with the area ending at 900, the visible part at
  // 700 and a gap of 8, the banner ends at 692.
  const float bottom = std::min(area.Max.y, visible.Max.y) - gap;
  const ImRect banner(ImVec2(area.Min.x + gap, bottom - metric(&Metrics::panel_banner_h)),
                      ImVec2(area.Max.x - gap, bottom));
  constexpr float kShadowDrop = 3.0f;
  // The banner is a child area of its own, begun after the cards: it is drawn over
  // them and their cell areas, and the pointer over it reaches the banner alone, never
  // a row below it. Its place takes nothing from the column's layout.
  const ImVec2 cursor = column->DC.CursorPos, cursor_max = column->DC.CursorMaxPos;
  // The area holds the shadow and the shapes' smoothed edges.
  ImRect place(ImVec2(banner.Min.x - 2.0f, banner.Min.y - 2.0f),
               ImVec2(banner.Max.x + 2.0f, banner.Max.y + kShadowDrop + 2.0f));
  place.ClipWithFull(visible);
  ImGui::SetCursorScreenPos(place.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  // The size is held to at least 1 because BeginChild reads 0 as "fill the remaining space", which
  // a place clipped away entirely would otherwise ask for.
  const bool open = ImGui::BeginChild(
      "curation-banner", ImVec2(std::max(place.GetWidth(), 1.0f), std::max(place.GetHeight(), 1.0f)), false,
      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  if (open) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImRect shadow = banner;
    shadow.Translate(ImVec2(0.0f, kShadowDrop));
    paint::fill_rect(list, shadow, paint::Corners::all(19.0f),
                     widgets::themed(paint::argb(120, 0, 0, 0), paint::argb(40, 0, 0, 0)));
    paint::fill_rect(list, banner, paint::Corners::all(19.0f), widgets::accent_colour());
    const float mid = banner.GetCenter().y;
    const paint::Colour ink = paint::argb(255, 26, 26, 26);
    paint_icon(list,
               ImRect(ImVec2(banner.Min.x + 11.0f, mid - 6.5f), ImVec2(banner.Min.x + 24.0f, mid + 6.5f)),
               stars ? "star" : "push-pin-simple", ink);
    const float size = theme::font(&theme::Fonts::label);
    paint::text_left_middle(list, ImVec2(banner.Min.x + 31.5f, mid), "InterTightMedium", size,
                            stars ? "Choosing favourites" : "Choosing title bars", ink);
    // The click area is 35 wide and as high as the banner; the word is set against its right edge.
    // A banner ending at x = 300 gives 254 to 289.
    ImRect done(ImVec2(banner.Max.x - 46.0f, banner.Min.y), ImVec2(banner.Max.x - 11.0f, banner.Max.y));
    done.ClipWithFull(visible);
    const ui::Response r = ui::interact(ui::id_of("curate-done"), done, ui::kClick | ui::kFocus);
    if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
    const float w = paint::text_width("InterTightMedium", size, "Done");
    paint::text_left_middle(list, ImVec2(banner.Max.x - 11.0f - w, mid), "InterTightMedium", size, "Done",
                            r.hovered ? ink : paint::scaled(ink, 0.7f));
    // Escape ends the choice as Done does, unless a text field has the keyboard.
    const bool escape =
        !ImGui::GetIO().WantTextInput && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (r.clicked || escape) sidebar.curation_mode = look::CurationMode::Off;
  }
  // EndChild must follow BeginChild even when that returned false.
  ImGui::EndChild();
  // The child moved both values as an item of the column. Putting back the cursor keeps what
  // follows in place, and putting back the maximum keeps the banner out of the scroll range.
  column->DC.CursorPos = cursor;
  column->DC.CursorMaxPos = cursor_max;
}

namespace panel {
namespace {

// The ring of a card brought into view: full at the reveal, fading over 0.9 s.
void reveal_ring(look::SidebarState& sidebar, ModuleId module, const ImRect& frame) {
  // The strength is kept per module between frames and starts at 0, so a card that was not
  // revealed draws no ring.
  float& v =
      ui::memory().get_or<float>(ui::id_of(ui::id_of("jump"), "module", static_cast<int>(module)), 0.0f);
  if (sidebar.reveal_module == module) {
    v = 1.0f;
    ImGui::ScrollToRect(ImGui::GetCurrentWindow(), frame,
                        ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
    // Clearing the request makes the scroll happen once; otherwise the column would be pulled back
    // to this card each frame.
    sidebar.reveal_module.reset();
  } else {
    // A frame of 0.018 s takes off 0.018 / 0.9 = 0.02, so the ring is gone after about 50 such
    // frames.
    v = std::max(0.0f, v - ImGui::GetIO().DeltaTime / 0.9f);
  }
  if (v <= 0.0f) return;
  // Asks for another frame while the ring shows, so the fade goes on without input; the return
  // above ends the requests at zero.
  ui::request_frame();
  const float radius = std::trunc(metric(&Metrics::row_r) + metric(&Metrics::card_pad));
  paint::stroke_rect(ImGui::GetWindowDrawList(), frame, paint::Corners::all(std::clamp(radius, 0.0f, 255.0f)),
                     paint::scaled(widgets::accent_colour(), v), 1.0f, paint::Stroke::Inside);
}

void section_cards(float width, look::SidebarState& sidebar, ModuleSources& sources, const CardInputs& inputs,
                   panel_cards::PanelResponse& response) {
  for (const SidebarSection& section : sidebar_sections()) {
    if (section.tab != sidebar.tab) continue;
    for (const ModuleDescriptor& m : section.modules) {
      // A module without an entry in `visible` counts as shown.
      if (const auto v = sidebar.visible.find(m.id); v != sidebar.visible.end() && !v->second) continue;
      // Ids come from the module and not its position, so hiding one card leaves the widget ids of
      // the others as they were.
      ImGui::PushID(static_cast<int>(m.id));
      panel_cards::card_slot(width, [&](float content_w) {
        const ImRect frame = show_module_card(sources, sidebar, m, content_w, inputs, response);
        reveal_ring(sidebar, m.id, frame);
      });
      ImGui::PopID();
    }
  }
}

// The Favs cards, the "New group" pill and the drag; true when a name field was drawn.
bool favs_content(float width, look::SidebarState& sidebar, ModuleSources& sources, const CardInputs& inputs,
                  panel_cards::PanelResponse& response) {
  const std::vector<favs::FavCard> cards = favs::fav_cards(sidebar);
  std::vector<std::pair<std::size_t, ImRect>> group_cards;
  bool name_drawn = false;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const favs::FavCard& card = cards[i];
    ImGui::PushID(static_cast<int>(i));
    panel_cards::card_slot(width, [&](float content_w) {
      const ImRect frame = panel_cards::module_card_frame(content_w, [&] {
        name_drawn |= favs::show_favs_tab(content_w, sidebar, sources, card, inputs, response);
      });
      // The group's index is stored with its frame because the card's position in the list may
      // differ from it.
      if (card.kind == favs::FavCard::Kind::Group) group_cards.emplace_back(card.group, frame);
    });
    ImGui::PopID();
  }
  if (cards.empty()) {
    panel_cards::card_slot(width, [&](float content_w) {
      panel_cards::module_card_frame(content_w, [&] { favs::favs_empty(content_w, width); });
    });
  }
  // An empty item of this width indents the pill on the same line.
  ImGui::Dummy(
      ImVec2(panel_cards::snapped_gap(metric(&Metrics::row_gap) + metric(&Metrics::card_pad)), 0.0f));
  ImGui::SameLine(0.0f, 0.0f);
  favs::new_group_button(sidebar);
  panel_cards::add_snapped_space(metric(&Metrics::row_gap));
  // Runs after the loop, since the drag needs the frames of all the group cards drawn this frame.
  favs::drag_group(sidebar, group_cards);
  return name_drawn;
}

void control_menu(look::SidebarState& sidebar, ModuleSources& sources, ControlId open_at_start,
                  panel_cards::PanelResponse& response) {
  if (!response.control_menu) {
    // No card reported the menu, so the control it belongs to was not drawn. It is closed if it
    // was already open when the frame began; one opened during this frame has a different control
    // from the snapshot and stays for the next.
    if (!open_at_start.is_none() && sidebar.menu_control == open_at_start) {
      sidebar.menu_control = ControlId{};
      sidebar.menu_submenu = look::ControlSubmenu::None;
    }
    return;
  }
  const ModuleId module = response.control_menu->module;
  look::SidebarState sets = sidebar;
  sets.curation_mode = look::CurationMode::Off;
  // The module body is run again to get the rows the menu reads, with curation off in the copy it
  // sees.
  const ModuleRows rows = run_module_body(module, sources, sets);
  const auto request =
      control_menu_request(response.control_menu->control, module, rows.rows, response.control_menu->anchor);
  if (auto action = menu::show_control_menu(request, sidebar))
    apply_control_menu_action(sidebar, sources, *action, response);
}

void group_menu(look::SidebarState& sidebar, std::optional<std::size_t> open_at_start, bool rename_at_start,
                bool name_drawn, const panel_cards::PanelResponse& response) {
  if (response.group_menu) {
    const auto [group, anchor] = *response.group_menu;
    std::optional<std::string> name;
    // A missing group, an unnamed one and one with an empty name all reach the menu as no name.
    if (group < sidebar.fav_groups.size() && sidebar.fav_groups[group].name &&
        !sidebar.fav_groups[group].name->empty())
      name = sidebar.fav_groups[group].name;
    if (auto action = menu::show_group_menu(name, anchor))
      favs::apply_group_menu_action(sidebar, group, *action);
  } else if (open_at_start && sidebar.fav_menu_group == open_at_start) {
    sidebar.fav_menu_group.reset();
  }
  // A rename under way at the start whose name field was not drawn, for example because another
  // tab is showing, is committed here. One begun during this frame is left alone, as its field has
  // had no chance to appear.
  if (rename_at_start && !name_drawn) favs::commit_rename(sidebar);
}

}  // namespace

panel_cards::PanelResponse show(const ImRect& area, look::SidebarState& sidebar, ModuleSources& sources,
                                const FrameInputs& inputs) {
  panel_cards::PanelResponse response;
  const float width = area.GetWidth();
  // These snapshots must be taken before the cards are drawn, as the cards can change the fields;
  // control_menu and group_menu compare against them.
  const ControlId control_at_start = sidebar.menu_control;
  const std::optional<std::size_t> group_at_start = sidebar.fav_menu_group;
  const bool rename_at_start = sidebar.rename.has_value();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  panel_cards::add_snapped_space(metric(&Metrics::row_gap));
  bool name_drawn = false;
  if (sidebar.tab == SidebarTab::Favs)
    name_drawn = favs_content(width, sidebar, sources, inputs.cards, response);
  if (sidebar.tab == SidebarTab::Basic) {
    const basic::FootInputs foot{inputs.export_job, inputs.export_progress, inputs.export_fill,
                                 inputs.picker_active};
    basic::show_basic_tab(width, sidebar, sources, inputs.cards, foot, response);
  }
  section_cards(width, sidebar, sources, inputs.cards, response);
  // A request for this tab that no card took, such as one for a hidden module, is dropped so that
  // it cannot scroll the column later. A request for another tab waits until that tab is drawn.
  if (sidebar.reveal_module && module_tab(*sidebar.reveal_module) == sidebar.tab)
    sidebar.reveal_module.reset();
  curation_banner(sidebar, area);
  control_menu(sidebar, sources, control_at_start, response);
  group_menu(sidebar, group_at_start, rename_at_start, name_drawn, response);
  if (response.module_menu) {
    if (auto action = menu::show_module_menu(*response.module_menu))
      apply_module_menu_action(sidebar, response.module_menu->module->id, *action);
  }
  ImGui::PopStyleVar();
  return response;
}

panel_cards::PanelResponse show_right_panel(float width, look::SidebarState& sidebar, ModuleSources& sources,
                                            const FrameInputs& inputs, std::optional<float> scroll) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // The strip's place is reserved ahead of the content but painted after it, outside the tab's id
  // scope, so its own ids stay the same from tab to tab.
  const ImRect strip = reserve_tab_strip();
  panel_cards::PanelResponse response;
  // Each tab scrolls in a scroll area of its own, so that a tab opens where it was
  // left and not at the offset of a longer tab.
  ImGui::PushID(static_cast<int>(sidebar.tab));
  const auto content = [&] {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The top moves with the scroll offset, while the bottom is the window's inner edge and stays
    // put, which is what the banner is placed against.
    const ImRect area(at, ImVec2(at.x + width, ImGui::GetCurrentWindow()->InnerRect.Max.y));
    response = show(area, sidebar, sources, inputs);
  };
  // The widget-scratch window holds the column at its stored offset; the window's
  // column keeps its own.
  if (scroll)
    demo_module_scroll_column(*scroll, content);
  else
    module_scroll_column(std::nullopt, content);
  ImGui::PopID();
  show_tab_strip(strip, sidebar);
  ImGui::PopStyleVar();
  // Applied once the column is finished, so the cards of one frame are all drawn from the same
  // choices.
  for (ControlId click : response.curation_clicks) curate_toggle(sidebar, click);
  // Open-module actions are carried out here and removed; the others go back to the caller in
  // their original order.
  std::erase_if(response.actions, [&](const panel_cards::AppAction& a) {
    if (a.code != kOpenModule) return false;
    sidebar::jump_to_module(sidebar, static_cast<ModuleId>(a.argument));
    return true;
  });
  return response;
}

}  // namespace panel
}  // namespace tintaver::sidebar

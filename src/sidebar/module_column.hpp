// The modules of the layout's current tab drawn as module cards, one under the other
// (the Basic and Favs tabs show the cards of the modules their controls belong to),
// with the control menu a secondary click on a row opens and the module menu of a
// header; and the two menus' actions carried out on the layout and the look.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <optional>
#include <span>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "sidebar/menu.hpp"
#include "sidebar/modules/mod.hpp"
#include "sidebar/modules/card.hpp"
#include "sidebar/panel_cards.hpp"

namespace tintaver::sidebar {

// The control menu's request for a control of the module whose rows were collected:
// whether it can be pinned, its default and the module's switch.
panel_cards::ControlMenuRequest control_menu_request(ControlId control, ModuleId module,
                                                     std::span<const CollectedRow> rows, const ImRect& anchor);

struct ColumnOutcome {
  std::vector<ControlId> curation_clicks;
  std::vector<panel_cards::AppAction> actions;  // for the frame to carry out
};

// Draws the tab's cards into the current area, `width` wide, each reading what the
// frame knows from `inputs`, and the open control menu over them, applying what it
// returns.
ColumnOutcome show_module_column(ModuleSources& sources, look::SidebarState& sidebar, float width,
                                 const CardInputs& inputs = {});

// The banner over the bottom of the visible area of `area` while curating, with its
// "Done" button, which ends the curation.
void curation_banner(look::SidebarState& sidebar, const ImRect& area);

// Carries out a control menu's action and closes the menu.
void apply_control_menu_action(look::SidebarState& sidebar, ModuleSources& sources, const menu::ControlMenuAction& action);
// Carries out a module menu's action on the layout and closes the menu.
void apply_module_menu_action(look::SidebarState& sidebar, ModuleId module, const menu::ModuleMenuAction& action);

}  // namespace tintaver::sidebar

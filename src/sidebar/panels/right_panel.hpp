// The right panel: under its tab strip, the cards of the current tab in the panel's
// own scroll area (the favourites, the Basic page or one section's module cards,
// each with the ring that flashes on a card brought into view), the curation banner
// over them, and the control, group and module menus, whose results are applied to
// the layout and the develop state here. What only the caller can carry out comes
// back in the panel's response.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <span>

#include "look/sidebar_layout.hpp"
#include "sidebar/controls/modules/card.hpp"
#include "sidebar/controls/modules/mod.hpp"
#include "sidebar/controls/panel_cards.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/panels/menu.hpp"

namespace tintaver::sidebar {

// The control menu's request for a control of the module whose rows were collected:
// whether it can be pinned, its default and the module's switch.
panel_cards::ControlMenuRequest control_menu_request(ControlId control, ModuleId module,
                                                     std::span<const CollectedRow> rows,
                                                     const ImRect& anchor);

// Carries out a control menu's action and closes the menu; what the bodies reported
// lands in the response.
void apply_control_menu_action(look::SidebarState& sidebar, ModuleSources& sources,
                               const menu::ControlMenuAction& action, panel_cards::PanelResponse& response);
// Carries out a module menu's action on the layout and closes the menu.
void apply_module_menu_action(look::SidebarState& sidebar, ModuleId module,
                              const menu::ModuleMenuAction& action);

// The banner over the bottom of the visible part of `area` while curating, with its
// "Done" button, which ends the curation.
void curation_banner(look::SidebarState& sidebar, const ImRect& area);

namespace panel {

// What the panel reads of the frame besides the layout and the develop state.
struct FrameInputs {
  CardInputs cards;
  std::optional<widgets::PillJob> export_job;
  std::optional<float> export_progress;
  float export_fill = 0.0f;
  bool picker_active = false;  // the white-balance picker
};

// The open-in-tab action of a module header; its argument is the module.
inline constexpr std::uint8_t kOpenModule = 23;

// The tab's content into the current area (`area` its inside): the favourites, the
// Basic page or the section's cards, the reveal, the banner and the open menus.
panel_cards::PanelResponse show(const ImRect& area, look::SidebarState& sidebar, ModuleSources& sources,
                                const FrameInputs& inputs);

// The whole right panel into the current area, `width` wide: the tab strip's row,
// the content in the current tab's scroll area (each tab keeps its own offset; `scroll`,
// when given, sets it), and the strip.
// The curation clicks and the open-in-tab actions are applied; the other actions are
// the caller's.
panel_cards::PanelResponse show_right_panel(float width, look::SidebarState& sidebar, ModuleSources& sources,
                                            const FrameInputs& inputs,
                                            std::optional<float> scroll = std::nullopt);

}  // namespace panel
}  // namespace tintaver::sidebar

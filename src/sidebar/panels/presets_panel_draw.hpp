// The presets panel's drawn pieces over its model: the dash badge of a layered preset
// and the preset context menu, a floating card of eight actions for one preset.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <span>

#include "sidebar/panels/presets_panel.hpp"

namespace tintaver::sidebar::presets_panel {

// The dash badge centred on `centre`.
void badge(ImDrawList* list, ImVec2 centre);

// The preset menu's card for its target in `area`, or none when closed.
std::optional<ImRect> preset_menu_rect(const ImRect& area, const PresetsPanelState& state);
// Draws the preset menu while `menu_target` names a stored preset and returns its
// action; a press off the card closes it.
std::optional<PresetAction> show_preset_menu(const ImRect& area, PresetsPanelState& state,
                                             std::span<const PresetEntry> presets);

}  // namespace tintaver::sidebar::presets_panel

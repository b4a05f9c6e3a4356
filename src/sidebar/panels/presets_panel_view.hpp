// The presets panel as drawn: its card, head with the search, view and reset buttons,
// the search row, the trouble line, the rows or tiles with the inline rename and the
// preview, the foot, the preset editor and its form, and the popup pass that shows the
// preset menu and the reset button's pin menu over the left column.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "look/control_id.hpp"
#include "presets/preset_thumbs.hpp"
#include "sidebar/panels/presets_panel.hpp"

namespace tintaver::sidebar::presets_panel {

// What the left column hands the panel each frame.
struct PresetsPanelInputs {
  const presets::PresetStore& store;
  const presets::PresetThumbs* thumbs = nullptr;
  PresetsPanelState& state;
  PresetView& view;
  std::string picture_name;
};

// The card behind the panel: the light theme's soft shadow, the fill and the hairline.
void paint_presets_card(const ImRect& rect);

// The rows or tiles of `matching` at the top of `area`; the action of the frame goes to
// `slot`.
void preset_rows(const ImRect& area, std::span<const PresetEntry> matching, const PresetsPanelInputs& inputs,
                 std::optional<PresetAction>& slot);

// The preset editor in `rect` while a draft is open: `SaveEditor` on SAVE.
std::optional<PresetAction> show_preset_editor(const ImRect& rect, PresetsPanelState& state);

std::optional<PresetAction> show_presets_panel(const ImRect& rect, const PresetsPanelInputs& inputs);

// The popups over `area`: the reset button's pin menu while it is open, else the
// preset menu.
std::optional<PresetAction> show_presets_popups(const ImRect& area, PresetsPanelState& state,
                                                std::span<const PresetEntry> presets,
                                                const std::vector<look::BarItem>& bar_pinned);

}  // namespace tintaver::sidebar::presets_panel

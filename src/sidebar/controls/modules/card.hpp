// A develop module on screen: its card (header, disabled reason, body), the header
// alone for the tabs that draw rows themselves, and the way requests reach the
// bodies from the header and from elsewhere in the frame. Beside them: the module's
// switch read from its collected rows, its reset, and the fade over a panel's top.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "film_simulation/stages/bands/band_stage.hpp"
#include "look/sidebar_layout.hpp"
#include "sidebar/controls/ctl.hpp"
#include "sidebar/controls/modules/mod.hpp"
#include "sidebar/controls/modules/pinned.hpp"
#include "sidebar/controls/panel_cards.hpp"

namespace tintaver::sidebar {

// What a card reads of the frame besides the develop state and the sidebar layout.
struct CardInputs {
  const BodyFacts* facts = nullptr;
  // The picture's colour distribution and the band stage it was measured for.
  const film_simulation::MaskData* band_sample = nullptr;
  film_simulation::BandStage band_sample_stage = film_simulation::BandStage::None;
  // The band the picker is armed on: its band stage and index.
  film_simulation::BandStage band_pick = film_simulation::BandStage::None;
  std::uint64_t band_pick_value = 0;
  HeadStatus status;
  ToolFlags tools{};
};

// The module's header switch and its value, from rows its body collected.
struct ModuleSwitchState {
  ControlId control;
  bool on = false;
};
std::optional<ModuleSwitchState> module_switch_state(ModuleId module, std::span<const CollectedRow> rows);

// Writes what the card's reset button writes: the module's defaults, the White
// Balance module's taken from the picture's as-shot values.
void reset_module_values(ModuleId module, ModuleSources& sources);

// The draw pass of a module body for a card: the header's controls hidden, the
// curation mode and the "Advanced" fold taken from the layout, whose fold is flipped
// when the pill was clicked. With `only`, just those controls' rows are drawn. What
// the pass did lands in the response.
BodyCtx draw_module_body(ModuleId module, ModuleSources& sources, look::SidebarState& sidebar,
                         std::span<const ControlId> hidden, const CardInputs& inputs,
                         panel_cards::PanelResponse& response,
                         std::optional<std::span<const ControlId>> only = std::nullopt);

// One module card of a section tab: the card's frame around the header and, while
// open, its body. Returns the frame's rectangle.
ImRect show_module_card(ModuleSources& sources, look::SidebarState& sidebar, const ModuleDescriptor& module,
                        float content_width, const CardInputs& inputs, panel_cards::PanelResponse& response);

// The header of a module whose rows its caller draws: the controls the header shows
// and the requests the header made, for `apply_card_requests`.
struct SummaryRows {
  std::vector<ControlId> shown;
  std::vector<ControlRequest> requests;
};
SummaryRows module_summary_rows(ModuleSources& sources, look::SidebarState& sidebar,
                                const ModuleDescriptor& module, const ModuleRows& rows,
                                const CardInputs& inputs, panel_cards::PanelResponse& response);

// Runs the module's body once in the apply pass with the requests (none: nothing),
// folding its change into the response and raising its body flag.
void apply_card_requests(ModuleSources& sources, const look::SidebarState& sidebar, ModuleId module,
                         std::span<const ControlRequest> requests, panel_cards::PanelResponse& response);

// Applies requests that may belong to several modules: each module's body runs once,
// in the order its first request comes, with all of its requests in order. Returns
// the folded change (2 when no body ran).
ChangeNote draw_modules_for_controls(ModuleSources& sources, const look::SidebarState& sidebar,
                                     std::span<const ControlRequest> requests);

// The fade from the backdrop into the panel over `row_gap` below the visible top edge.
void panel_scroll_area(ImDrawList* list, const ImRect& visible);

}  // namespace tintaver::sidebar

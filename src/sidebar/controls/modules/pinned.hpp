// The header of one module card for this frame: the module's own head declarations
// and, while the card is collapsed, its pinned controls (slider values as chips,
// switches and choices as header items), the declarations showing a pinned control
// stepping back. While title bars are being chosen it also carries the entries that
// drop elements from the header or bring them back.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "sidebar/controls/ctl.hpp"
#include "sidebar/controls/module_header.hpp"
#include "sidebar/controls/modules/mod.hpp"

namespace tintaver::sidebar {

// The panel's status for module headers: text slots (0 the open picture's name, 2
// the performance summary), the pill's progress and glow with the module whose pill
// they belong to (none: every pill's), and busy modules.
struct HeadStatus {
  std::vector<std::string> slots;
  std::optional<float> pill_progress;
  float pill_glow = 0.0f;
  std::optional<ModuleId> pill_module;
  std::map<ModuleId, float> busy;
};

// The five tool flags that light header buttons: the white-balance eyedropper, the
// crop button, the band eyedroppers, their "eye" buttons, the crop toggle.
using ToolFlags = std::array<bool, 5>;

struct HeadSource {
  std::optional<std::size_t> band_count;
  const ModuleDescriptor* module = nullptr;
  std::span<const HeadItem> decls;
  std::span<const CollectedRow> rows;
  bool open = false;
  bool differs = false;
};

// The slider rows whose control is pinned, and the pinned switch and choice
// controls, in row order.
std::vector<const SliderRow*> pinned_slider_rows(std::span<const CollectedRow> rows,
                                                 const look::ControlSet& pinned);
std::vector<ControlId> pinned_switch_ids(std::span<const CollectedRow> rows, const look::ControlSet& pinned);
std::vector<ControlId> pinned_choice_ids(std::span<const CollectedRow> rows, const look::ControlSet& pinned);
// The on value of a control's switch row; false when there is none.
bool switch_value(std::span<const CollectedRow> rows, ControlId id);

widgets::HeadSpec pinned_values(const HeadSource& source, const ToolFlags& tools, const HeadStatus& status,
                                const look::SidebarState& sidebar);

// A step of building a collapsed header's items: `item` appended after those pushed
// before it; the same header description is handed back for the next step.
widgets::HeadSpec& push_pin_item(widgets::HeadSpec& spec, widgets::HeadItem item);

}  // namespace tintaver::sidebar

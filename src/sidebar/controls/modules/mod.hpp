// The registry of the develop modules, read from their one list (`TINTAVER_MODULES`):
// identity, title, icon, section, where the settings live, the body that declares the
// module's rows, the seeds of the favourites and pins, the header items, and whether
// the module differs from its defaults. Every walk over all modules goes section by section.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "look/control_id.hpp"
#include "look/develop_state.hpp"
#include "look/module_id.hpp"
#include "look/params.hpp"
#include "look/sidebar_layout.hpp"
#include "sidebar/controls/ctl.hpp"

namespace tintaver::sidebar {

using look::ModuleId;

using look::kModuleCount;

struct ModuleDescriptor {
  std::string_view title;
  std::string_view icon;
  ModuleId id;
};

struct SidebarSection {
  std::string_view title;
  std::span<const ModuleDescriptor> modules;
  look::SidebarTab tab;
};

// The six sections in panel order: File, Geometry, Tone, Film, Print, Application.
std::span<const SidebarSection> sidebar_sections();
const ModuleDescriptor& module_descriptor(ModuleId id);

// One item of a module card's header.
struct HeadItem {
  enum class Kind : std::uint8_t {
    ModuleSwitch,
    Readout,
    Label,
    Text,
    Stock,
    Count,
    Arrows,
    Picker,
    Button,
    Chips,
    IconButton,
    Joiner
  };
  Kind kind = Kind::Label;
  ControlId control{};                         // switch, readout, picker
  std::string_view text{};                     // label, text, count noun, button label, icon, joiner
  std::uint8_t source = 0;                     // text, stock and chips: where the shown text comes from
  std::uint8_t flag = 1;                       // readout flag; button style; icon-button slot
  std::array<std::uint16_t, 2> actions{};      // action codes: low byte the action, high byte its argument
  std::span<const std::string_view> labels{};  // picker options
  std::array<ControlId, 2> joined{};           // the readouts a joiner joins
};

// The static per-module lists: starred and pinned seeds, the Basic tab's controls and
// the header items.
struct ModuleEssentials {
  std::span<const ControlId> starred{};
  std::span<const ControlId> pinned{};
  std::span<const ControlId> basic{};
  std::span<const HeadItem> head{};
};

const ModuleEssentials& module_essentials(ModuleId id);

// What the registry finds a module's settings in: the develop state and the picture's
// as-shot white balance (the White Balance module's defaults).
struct ModuleSources {
  look::DevelopState& state;
  look::WhiteBalanceParams as_shot;
};

struct ModuleRows {
  std::optional<std::size_t> band_count;
  std::vector<CollectedRow> rows;
  std::span<const HeadItem> head;
  bool differs = false;
};

// Whether the module's current values differ from its defaults (White Balance: from
// the as-shot values); a NaN always differs.
bool module_differs_from_default(ModuleId id, const ModuleSources& sources);

// Runs the module's body in the collect pass.
ModuleRows run_module_body(ModuleId id, ModuleSources& sources, const look::SidebarState& sidebar);

// Runs the module's body once in the apply pass with the requests; a refused request
// is the error.
Status apply_module_requests(ModuleId id, ModuleSources& sources, const look::SidebarState& sidebar,
                             std::span<const ControlRequest> requests);

}  // namespace tintaver::sidebar

// Command-line control overrides: "--set id=value" pairs turned into apply requests
// by asking the module bodies what each control is, and applied to a develop state in
// one frame of a scratch GUI context of their own, never the window's.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "sidebar/controls/ctl.hpp"
#include "sidebar/controls/modules/mod.hpp"
#include "util/result.hpp"

namespace tintaver::sidebar {

// A control and the number the command line gives it.
struct SetPair {
  ControlId id;
  float value = 0.0f;
};

// The request a pair makes against one module's declared rows, by the declared kind:
// a slider takes the value, a switch is on for any non-zero value, a choice takes the
// value truncated toward zero (negative or NaN give 0, saturating). None when no row
// declares the control; with `unmatched`, a found row removes every entry of its id.
// A row without a single value is the error "--set: {} takes no single value".
Result<std::optional<ControlRequest>> set_override_request(std::span<const CollectedRow> rows, SetPair pair,
                                                           std::vector<ControlId>* unmatched);

// Walks every module section by section: its rows are collected and, when pairs
// address it, its body runs once in the apply pass with their requests. A pair some
// module declares leaves `unmatched`. Errors: a row without a single value and a
// refused option.
Status apply_set_values_to_modules(ModuleSources& sources, const look::SidebarState& sidebar,
                                   std::span<const SetPair> pairs, std::vector<ControlId>& unmatched);

// Applies the pairs to the develop state: every module, section by section, has its
// rows collected and then, when pairs address it, its body run once in the apply pass.
// Keeps no state; with no pairs it creates nothing. Errors: a row without a single
// value, a refused option ("{} has no option {}"), and "--set named controls no
// module declares: {}" for pairs no module declared.
Status apply_set_controls(ModuleSources& sources, const look::SidebarState& sidebar,
                          std::span<const SetPair> pairs);

}  // namespace tintaver::sidebar

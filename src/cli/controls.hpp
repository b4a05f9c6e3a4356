// The `--set` pairs of the one-shot modes resolved to controls and applied to a
// develop state through the module bodies.
#pragma once

#include <span>
#include <vector>

#include "cli/options.hpp"
#include "look/develop_state.hpp"
#include "sidebar/controls/panel.hpp"
#include "util/result.hpp"

namespace tintaver::cli {

// Each pair's name resolved to its control; an unknown one is "--set: no control named {}".
Result<std::vector<sidebar::SetPair>> resolve_set_pairs(std::span<const SetPair> pairs);

// Applies the pairs to the state; the White Balance module's defaults are `as_shot`.
Status apply_controls(look::DevelopState& state, const look::WhiteBalanceParams& as_shot,
                      std::span<const sidebar::SetPair> pairs);

}  // namespace tintaver::cli

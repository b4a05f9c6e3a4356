/*
 * Turns the textual `--set` pairs into control ids with values, then hands them to the sidebar's
 * own code to change a develop state.
 */
#include "cli/controls.hpp"

#include "look/sidebar_layout.hpp"

namespace tintaver::cli {

Result<std::vector<sidebar::SetPair>> resolve_set_pairs(std::span<const SetPair> pairs) {
  std::vector<sidebar::SetPair> out;
  for (const SetPair& p : pairs) {
    auto id = look::parse_control_id(p.name);
    // The first unknown name ends the whole call; otherwise pairs keep their order, repeats
    // included.
    if (!id) return error("--set: no control named {}", p.name);
    out.push_back({*id, p.value});
  }
  return out;
}

Status apply_controls(look::DevelopState& state, const look::WhiteBalanceParams& as_shot,
                      std::span<const sidebar::SetPair> pairs) {
  sidebar::ModuleSources sources{state, as_shot};
  return sidebar::apply_set_controls(sources, look::default_sidebar_state(), pairs);
}

}  // namespace tintaver::cli

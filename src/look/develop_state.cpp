// The complete set of look parameters at their defaults, and with a stored look
// applied over them.
#include "look/develop_state.hpp"

#include "film_simulation/pipeline.hpp"

namespace tintaver::look {

void default_stock_ids(ModuleState& state) {
  ModuleState defaults;
  defaults.film_stock = kDefaultFilmStock;
  defaults.paper_stock = kDefaultPaperStock;
  defaults.frame_box = state.frame_box;
  defaults.frame_flag = state.frame_flag;
  state = std::move(defaults);
}

void default_film_stock(std::string& stock) { stock = kDefaultFilmStock; }

DevelopState default_settings_snapshot() {
  DevelopState state;
  state.stages = std::move(film_simulation::create_pipeline(1)->settings());
  default_stock_ids(state.modules);
  return state;
}

LookSnapshot look_settings_snapshot(const std::optional<Look>& look) {
  DevelopState state = default_settings_snapshot();
  if (look) (void)apply_look(state, *look, true, kWhiteBalanceReset);
  return LookSnapshot{std::move(state.modules), std::move(state.stages)};
}

}  // namespace tintaver::look

/*
 * Clones each stage's settings into a new list, so later edits to the originals don't reach the
 * snapshot.
 */
#include "render/stock_bundle.hpp"

namespace tintaver::render_core {

film_simulation::SettingsSnapshot snapshot_of(const SettingsList& settings) {
  auto list = std::make_shared<std::vector<std::unique_ptr<film_simulation::StageSettings>>>();
  for (const auto& s : settings) list->push_back(s->clone_box());
  return list;
}

}  // namespace tintaver::render_core

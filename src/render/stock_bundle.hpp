// The stocks of one render: the film and paper profiles loaded together with copies of
// the look's stock record and of the stage settings, so a job on another thread owns
// everything it reads.
#pragma once

#include "film_data/profile_store.hpp"
#include "film_simulation/extent.hpp"
#include "film_simulation/pipeline.hpp"
#include "util/result.hpp"

namespace tintaver::render_core {

// The film and paper a LUT bake renders with, beside copies of the look's stock record
// (film stock id, paper stock id and further look parameters) and of the stage settings.
template <typename StockRecord>
struct StockBundle {
  StockRecord stock;
  film_simulation::SettingsSnapshot settings;
  film_data::SharedProfile film;
  film_data::SharedProfile paper;
};

film_simulation::SettingsSnapshot snapshot_of(const SettingsList& settings);

template <typename StockRecord>
Result<StockBundle<StockRecord>> load_stock_profiles(const StockRecord& stock, const SettingsList& settings) {
  StockBundle<StockRecord> bundle{stock, snapshot_of(settings), nullptr, nullptr};
  auto pair = film_data::load_profile_pair(bundle.stock.film_stock, bundle.stock.paper_stock);
  if (!pair) return pair.error();
  bundle.film = std::move(pair->first);
  bundle.paper = std::move(pair->second);
  return bundle;
}

}  // namespace tintaver::render_core

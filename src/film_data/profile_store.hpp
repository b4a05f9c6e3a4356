// Loading of the built-in film and paper profiles by stock id, and of the film and
// paper pair a LUT bake needs together with a snapshot of the stage settings.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "extent.hpp"
#include "film_data/profile.hpp"
#include "film_simulation/pipeline.hpp"
#include "util/result.hpp"

namespace tintaver::film_data {

inline constexpr std::string_view kProfileGroup = "profiles";

// The built-in profile "<stock id>.json", parsed afresh on every call.
Result<Profile> load_profile(std::string_view stock_id);

// A profile from the bytes of a profile file: checks UTF-8, turns every NaN token into
// null and reads the text; errors name the stock id.
Result<Profile> profile_from_bytes(std::string_view stock_id, std::string_view bytes);

// The film and paper a LUT bake renders with, beside copies of the look's stock record
// (film stock id, paper stock id and further look parameters) and of the stage settings.
template <typename StockRecord>
struct StockBundle {
  StockRecord stock;
  film_simulation::SettingsSnapshot settings;
  SharedProfile film;
  SharedProfile paper;
};

// Loads the film, then the paper; the first error is returned and no profile is held.
Result<std::pair<SharedProfile, SharedProfile>> load_profile_pair(std::string_view film_id,
                                                                  std::string_view paper_id);

film_simulation::SettingsSnapshot snapshot_of(const SettingsList& settings);

template <typename StockRecord>
Result<StockBundle<StockRecord>> load_stock_profiles(const StockRecord& stock, const SettingsList& settings) {
  StockBundle<StockRecord> bundle{stock, snapshot_of(settings), nullptr, nullptr};
  auto pair = load_profile_pair(bundle.stock.film_stock, bundle.stock.paper_stock);
  if (!pair) return pair.error();
  bundle.film = std::move(pair->first);
  bundle.paper = std::move(pair->second);
  return bundle;
}

}  // namespace tintaver::film_data

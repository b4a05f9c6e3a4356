/*
 * Turns panel action codes into commands, and finds the neighbour of a picture or stock by
 * locating the current entry in its list and stepping from there with wrap-around.
 */
#include "app/app_command.hpp"

#include <algorithm>

#include "film_data/stock_catalogue.hpp"

namespace tintaver::app {

std::optional<AppCommand> command_of(const sidebar::panel_cards::AppAction& action) {
  // Checked before the cast, so that codes from 24 up never become a kind without an enumerator.
  if (action.code >= kCommandKinds) return std::nullopt;
  return AppCommand{CommandKind(action.code), action.argument, action.value};
}

std::size_t wrapped_step(std::size_t index, std::size_t count, bool forward) {
  // `count` must not be zero. Going back adds `count` first because the index is unsigned: 0 of 5
  // gives (0 + 5 - 1) % 5 = 4.
  return forward ? (index + 1) % count : (index + count - 1) % count;
}

std::optional<std::filesystem::path> neighbour_picture(std::span<const std::filesystem::path> pictures,
                                                       const std::filesystem::path& current, bool forward) {
  const auto same = [&](const std::filesystem::path& p) {
    return p == current || p.lexically_normal() == current.lexically_normal();
  };
  const auto found = std::find_if(pictures.begin(), pictures.end(), same);
  if (found == pictures.end()) return std::nullopt;
  return pictures[wrapped_step(std::size_t(found - pictures.begin()), pictures.size(), forward)];
}

std::optional<std::string_view> neighbour_stock(std::string_view current, bool paper, bool forward) {
  const std::span<const film_data::StockEntry> all = film_data::stock_catalogue();
  // Camera films come first in the catalogue and papers follow, so a step never crosses from one
  // to the other.
  const std::span<const film_data::StockEntry> list =
      paper ? all.subspan(film_data::kCameraFilmCount) : all.first(film_data::kCameraFilmCount);
  const auto found =
      std::find_if(list.begin(), list.end(), [&](const film_data::StockEntry& e) { return e.id == current; });
  if (found == list.end()) return std::nullopt;
  return list[wrapped_step(std::size_t(found - list.begin()), list.size(), forward)].id;
}

}  // namespace tintaver::app

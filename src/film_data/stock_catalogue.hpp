// The built-in stock catalogue: the names the stock pickers, title bar and module cards
// show, 20 camera films first, then the 8 print materials, and the slide-film test.
#pragma once

#include <span>
#include <string_view>

namespace tintaver::film_data {

struct StockEntry {
  std::string_view id;
  std::string_view full_name;
  std::string_view short_name;
  std::string_view group;
};

inline constexpr std::size_t kCameraFilmCount = 20;
inline constexpr std::string_view kSlideFilmGroup = "Slide Film";

// All 28 entries in catalogue order.
std::span<const StockEntry> stock_catalogue();
// The first 20 entries: the camera films.
std::span<const StockEntry> camera_films();
// The catalogue entry with exactly this id, or nullptr.
const StockEntry* find_stock(std::string_view id);
// True when `id` is a camera film of the "Slide Film" group.
bool is_slide_film(std::string_view id);

}  // namespace tintaver::film_data

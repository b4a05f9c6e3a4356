/*
 * Keeps the built-in stocks in one compile-time table and answers every query from it. The spans
 * and pointers handed out refer straight into that static table, so they stay valid for the whole
 * run and callers own nothing. Lookups are linear scans comparing ids exactly, case included, and
 * the camera films are simply the leading part of the table, which makes row order part of the
 * contract.
 */
#include "film_data/stock_catalogue.hpp"

#include <array>

namespace tintaver::film_data {
namespace {

// The first kCameraFilmCount rows must be the camera films. A new one goes before
// kodak_portra_endura, with both that count and the array size raised by one. An array size larger
// than the number of rows still compiles, but leaves blank entries at the end that an empty id
// would match.
constexpr std::array<StockEntry, 28> kCatalogue{{
    {"kodak_vision3_50d", "Kodak Vision3 50D", "Vision3 50D", "Kodak Cine"},
    {"kodak_vision3_250d", "Kodak Vision3 250D", "Vision3 250D", "Kodak Cine"},
    {"kodak_vision3_200t", "Kodak Vision3 200T", "Vision3 200T", "Kodak Cine"},
    {"kodak_vision3_500t", "Kodak Vision3 500T", "Vision3 500T", "Kodak Cine"},
    {"kodak_verita_200d", "Kodak Verita 200D", "Verita 200D", "Kodak Cine"},
    {"kodak_portra_160", "Kodak Portra 160", "Portra 160", "Kodak Pro"},
    {"kodak_portra_400", "Kodak Portra 400", "Portra 400", "Kodak Pro"},
    {"kodak_portra_800", "Kodak Portra 800", "Portra 800", "Kodak Pro"},
    {"kodak_portra_800_push1", "Kodak Portra 800 (Push +1)", "Portra 800 +1", "Kodak Pro"},
    {"kodak_portra_800_push2", "Kodak Portra 800 (Push +2)", "Portra 800 +2", "Kodak Pro"},
    {"kodak_ektar_100", "Kodak Ektar 100", "Ektar 100", "Kodak Pro"},
    {"kodak_gold_200", "Kodak Gold 200", "Gold 200", "Kodak Consumer"},
    {"kodak_ultramax_400", "Kodak Ultramax 400", "Ultramax 400", "Kodak Consumer"},
    {"fujifilm_c200", "Fujifilm C200", "C200", "Fujifilm"},
    {"fujifilm_pro_400h", "Fujifilm Pro 400H", "Pro 400H", "Fujifilm"},
    {"fujifilm_xtra_400", "Fujifilm Xtra 400", "Xtra 400", "Fujifilm"},
    {"fujifilm_velvia_100", "Fujifilm Velvia 100", "Velvia 100", kSlideFilmGroup},
    {"fujifilm_provia_100f", "Fujifilm Provia 100F", "Provia 100F", kSlideFilmGroup},
    {"kodak_ektachrome_100", "Kodak Ektachrome 100", "Ektachrome 100", kSlideFilmGroup},
    {"kodak_kodachrome_64", "Kodak Kodachrome 64", "Kodachrome 64", kSlideFilmGroup},
    {"kodak_portra_endura", "Kodak Portra Endura", "Portra Endura", "Kodak Pro"},
    {"kodak_supra_endura", "Kodak Supra Endura", "Supra Endura", "Kodak Pro"},
    {"kodak_ultra_endura", "Kodak Ultra Endura", "Ultra Endura", "Kodak Pro"},
    {"kodak_ektacolor_edge", "Kodak Ektacolor Edge", "Ektacolor Edge", "Kodak Consumer"},
    {"kodak_endura_premier", "Kodak Endura Premier", "Endura Premier", "Kodak Consumer"},
    {"kodak_2383", "Kodak Vision 2383 Print Film", "Vision 2383", "Kodak Cine"},
    {"kodak_2393", "Kodak Vision 2393 Print Film", "Vision 2393", "Kodak Cine"},
    {"fujifilm_crystal_archive_typeii", "Fujifilm Crystal Archive Type II", "Crystal Archive II", "Fujifilm"},
}};

}  // namespace

std::span<const StockEntry> stock_catalogue() {
  return kCatalogue;
}

std::span<const StockEntry> camera_films() {
  return stock_catalogue().first(kCameraFilmCount);
}

const StockEntry* find_stock(std::string_view id) {
  for (const StockEntry& e : kCatalogue)
    if (e.id == id) return &e;
  return nullptr;
}

// Only the camera films are scanned, so a print material gives false whatever its group, as does
// an unknown id.
bool is_slide_film(std::string_view id) {
  for (const StockEntry& e : camera_films())
    if (e.id == id && e.group == kSlideFilmGroup) return true;
  return false;
}

}  // namespace tintaver::film_data

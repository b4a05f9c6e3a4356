// The Film card: the film stock picker.
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool film_stock_body(ModuleSources& src, BodyCtx& ctx) {
  return stock_row(ctx, control(look::FilmStockControl::film_stock), false, src.state.modules.film_stock);
}

namespace {

constexpr ControlId kFilmStockBasic[] = {control(look::FilmStockControl::film_stock)};
constexpr HeadItem kFilmStockHead[] = {stock_item(), arrows(3, 4)};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials film_stock_essentials{.basic = kFilmStockBasic, .head = kFilmStockHead};

}  // namespace tintaver::sidebar

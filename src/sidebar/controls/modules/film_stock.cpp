// The Film card: the film stock picker.
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool film_stock_body(ModuleSources& src, BodyCtx& ctx) {
  return stock_row(ctx, control(look::FilmStockControl::film_stock), false, src.state.modules.film_stock);
}

}  // namespace tintaver::sidebar

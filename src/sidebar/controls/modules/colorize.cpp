// The Colorize card: the module switch and its band list.
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "sidebar/controls/editors/band_list.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool colorize_body(ModuleSources& src, BodyCtx& ctx) {
  return band_module_body<film_simulation::ColorizeSettings>(src, ctx, "Colorize",
                                                             editors::colorize_bands_row);
}

}  // namespace tintaver::sidebar

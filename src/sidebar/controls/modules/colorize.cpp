// The Colorize card: the module switch and its band list.
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "sidebar/controls/editors/band_list.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool colorize_body(ModuleSources& src, BodyCtx& ctx) {
  return band_module_body<film_simulation::ColorizeSettings>(src, ctx, "Colorize",
                                                             editors::colorize_bands_row);
}

namespace {

constexpr HeadItem kColorizeHead[] = {module_switch(control(look::ColorizeControl::colorize_enabled)),
                                      count("tint"), icon_button(2, "eyedropper", act(11, 1)),
                                      icon_button(3, "eye", act(12))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials colorize_essentials{.head = kColorizeHead};

}  // namespace tintaver::sidebar

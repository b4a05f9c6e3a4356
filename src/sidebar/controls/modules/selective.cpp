// The Selective card: the module switch and its band list.
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "sidebar/controls/editors/selective_bands.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool selective_body(ModuleSources& src, BodyCtx& ctx) {
  return band_module_body<film_simulation::SelectiveSettings>(src, ctx, "Selective",
                                                              editors::selective_bands_row);
}

namespace {

constexpr HeadItem kSelectiveHead[] = {module_switch(control(look::SelectiveControl::selective_enabled)),
                                       count("band"), icon_button(2, "eyedropper", act(11, 0)),
                                       icon_button(3, "eye", act(12))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials selective_essentials{.head = kSelectiveHead};

}  // namespace tintaver::sidebar

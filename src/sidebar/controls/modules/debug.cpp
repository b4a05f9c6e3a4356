// The Debug card: the two calibration patterns.
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

// The two calibration patterns the picture can be swapped for; it declares nothing.
bool debug_body(ModuleSources&, BodyCtx& ctx) {
  static constexpr rows::PillButton kPatterns[] = {
      {rows::RowAction{kColourPattern}, "swatches", "Color Pattern"},
      {rows::RowAction{kGreyPattern}, "circle-half", "Gray Pattern"}};
  action_pills(ctx, kPatterns);
  return false;
}

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials debug_essentials{};

}  // namespace tintaver::sidebar

// The About card: the version, the credits and the links to the profile data.
#include <fmt/format.h>

#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

// The program's version and credits, and the pills to the profile data and its
// licence; it declares nothing.
bool about_body(ModuleSources&, BodyCtx& ctx) {
  if (ctx.pass != BodyPass::Draw || ctx.filter) return false;
  const auto note = [&](std::string_view text) {
    row_gap_before(ctx);
    rows::note(text);
  };
  note(fmt::format("Tintaver {}", TINTAVER_VERSION));
  note(
      "Film and paper profiles: generated from the source measurements in data/source by the built-in "
      "profile "
      "generator; the enlarger's neutral filter table is generated here.");
  note(kProfileDataAddress);
  note("");
  note("Capture sharpening: Richardson-Lucy deconvolution with a Gaussian point-spread function.");
  static constexpr rows::PillButton kLinks[] = {
      {rows::RowAction{kProfileData}, "info", "Profile data"},
      {rows::RowAction{kProfileLicence}, "scroll", "Profile licence"}};
  action_pills(ctx, kLinks);
  return false;
}

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials about_essentials{};

}  // namespace tintaver::sidebar

// The Modules card: it declares nothing and asks the panel for the module list, which
// the panel draws under it.
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool modules_body(ModuleSources&, BodyCtx& ctx) {
  if (ctx.pass == BodyPass::Draw && !ctx.filter) ctx.wants_module_list = true;
  return false;
}

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials modules_essentials{};

}  // namespace tintaver::sidebar

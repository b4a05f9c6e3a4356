// The Paper card: the print switch and the paper stock picker.
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool paper_stock_body(ModuleSources& src, BodyCtx& ctx) {
  auto& enlarger = look::find_stage_settings<fs::EnlargerSettings>(src.state.stages);
  bool changed = derived_switch(
      ctx, control(look::PaperStockControl::paper_enabled), "Print",
      enlarger.route == fs::NegativeOutput::Print,
      [&](bool on) { enlarger.route = on ? fs::NegativeOutput::Print : fs::NegativeOutput::ScanInverted; });
  changed |=
      stock_row(ctx, control(look::PaperStockControl::paper_stock), true, src.state.modules.paper_stock);
  return changed;
}

namespace {

constexpr ControlId kPaperStockBasic[] = {control(look::PaperStockControl::paper_stock)};
constexpr HeadItem kPaperStockHead[] = {module_switch(control(look::PaperStockControl::paper_enabled)),
                                        stock_item(), arrows(5, 6)};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials paper_stock_essentials{.basic = kPaperStockBasic, .head = kPaperStockHead};

}  // namespace tintaver::sidebar

// The Paper Development card: the paper's gamma and its development chemistry.
#include "film_simulation/stages/paper/paper_settings.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool paper_development_body(ModuleSources& src, BodyCtx& ctx) {
  auto& s = look::find_stage_settings<fs::PaperSettings>(src.state.stages);
  const SliderSpec gamma{.short_label = "γ"};
  const Nested<fs::Chemistry> chemistry = nested<&fs::PaperSettings::chemistry>(s);
  bool changed = slider_row(ctx, field_slider<&fs::Chemistry::gamma_factor>(chemistry, gamma));
  changed |= advanced_section(ctx, [&] { return chemistry_rows(ctx, true, chemistry); });
  return changed;
}

namespace {

constexpr ControlId kPaperDevSeed[] = {control(look::PaperDevelopmentControl::print_gamma)};
constexpr HeadItem kPaperDevHead[] = {readout(control(look::PaperDevelopmentControl::print_gamma))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials paper_development_essentials{
    .starred = kPaperDevSeed, .pinned = kPaperDevSeed, .basic = kPaperDevSeed, .head = kPaperDevHead};

}  // namespace tintaver::sidebar

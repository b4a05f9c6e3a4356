// The Enlarger card: the print exposure, the dichroic filters, the enlarger's diffusion
// filter, the preflash and the enlarger's table.
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool enlarger_body(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::EnlargerSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  // The dichroic filters' hues, shared by the filter head and the preflash.
  const float yellow = theme::metric(&theme::Metrics::enlarger_yellow);
  const float magenta = theme::metric(&theme::Metrics::enlarger_magenta);
  const float cyan = theme::metric(&theme::Metrics::enlarger_cyan);
  auto filter = [](float hue) {
    return SliderSpec{.is_signed = true,
                      .track_colouring = TrackColouring::ramp_of(RampKind::Complement, hue)};
  };
  bool changed = slider_row(ctx, field_slider<&S::print_exposure>(s, {.short_label = "Exp"}));
  direct_caption(ctx, "Dichroic filters · Kodak CC");
  changed |= slider_row(ctx, field_slider<&S::dichroic_y>(s, filter(yellow)));
  changed |= slider_row(ctx, field_slider<&S::dichroic_m>(s, filter(magenta)));
  changed |= slider_row(ctx, field_slider<&S::dichroic_c>(s, filter(cyan)));
  changed |= diffusion_rows(ctx, nested<&S::diffusion>(s));
  changed |= advanced_section(ctx, [&] {
    bool c = switch_row(ctx, "Normalize print exposure",
                        field_value<&fs::PrintExposureFactor::normalize>(s.print_exposure_factor));
    c |= switch_row(ctx, "Compensate print exposure",
                    field_value<&fs::PrintExposureFactor::compensate>(s.print_exposure_factor));
    c |= diffusion_detail_rows(ctx, nested<&S::diffusion>(s));
    c |= captioned(ctx, caption("Preflash"), [&] {
      bool p = slider_row(ctx, field_slider<&S::preflash_exposure>(s, {.short_label = "Exp"}));
      p |= slider_row(ctx, field_slider<&S::preflash_dichroic_y>(s, filter(yellow)));
      p |= slider_row(ctx, field_slider<&S::preflash_dichroic_m>(s, filter(magenta)));
      return p;
    });
    c |= switch_row(ctx, "LUT approximation", field_value<&fs::LutParams::enabled>(nested<&S::lut>(s)));
    c |= lut_rows(ctx, nested<&S::lut>(s));
    static constexpr rows::PillButton kSave[] = {
        {rows::RowAction{kSaveCalibration}, "swatches", "Save to calibration DB"}};
    action_pills(ctx, kSave);
    return c;
  });
  return changed;
}

void reset_enlarger_defaults(fs::EnlargerSettings& s) {
  s = fs::EnlargerSettings{};
}

namespace {

constexpr ControlId kEnlargerSeed[] = {control(look::EnlargerControl::print_exposure)};
constexpr HeadItem kEnlargerHead[] = {readout(control(look::EnlargerControl::print_exposure))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials enlarger_essentials{
    .starred = kEnlargerSeed, .pinned = kEnlargerSeed, .head = kEnlargerHead};

}  // namespace tintaver::sidebar

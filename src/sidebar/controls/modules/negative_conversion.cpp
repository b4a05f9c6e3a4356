// The Negative Conversion card: the scan's inversion switch, exposure, contrast, shadow
// ramp and flare.
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/scanner/scanner_settings.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

// The inversion switch is a route kept in the enlarger's settings, while the rows below it edit
// the scanner's, so the body looks up both stages. It returns true when the switch or a row
// reports a change.
bool negative_conversion_body(ModuleSources& src, BodyCtx& ctx) {
  auto& enlarger = look::find_stage_settings<fs::EnlargerSettings>(src.state.stages);
  auto& scanner = look::find_stage_settings<fs::ScannerSettings>(src.state.stages);
  const bool on = enlarger.route == fs::NegativeOutput::ScanInverted;
  bool changed = derived_switch(ctx, control(look::NegativeConversionControl::negative_conversion_enabled),
                                "Negative Conversion", on, [&](bool now) {
                                  // Writing the route replaces whatever was there, `Print`
                                  // included. The Paper card's switch writes the same field and
                                  // sets `ScanInverted` when turned off, so switching Print off
                                  // turns this switch on.
                                  enlarger.route =
                                      now ? fs::NegativeOutput::ScanInverted : fs::NegativeOutput::ScanRaw;
                                });
  using Sc = fs::ScannerSettings;
  // `on` was copied before the switch row ran, so a flip in this pass leaves the dimming on the
  // old route until the body runs again. The `|=` does not short-circuit: with `||`, a change in
  // one row would skip the rows after it.
  changed |= dimmed_body(ctx, on, [&] {
    bool c = slider_row(ctx, field_slider<&Sc::negative_exposure_ev>(scanner, {.short_label = "EV"}));
    c |= slider_row(ctx, field_slider<&Sc::negative_contrast>(scanner, {.short_label = "Con"}));
    c |= switch_row(ctx, "Shadow Ramp", field_value<&Sc::negative_shadow_ramp>(scanner));
    c |= slider_row(
        ctx, field_slider<&Sc::negative_flare>(scanner, {.short_label = "Flr", .display_scale = 1000.0f}));
    return c;
  });
  return changed;
}

namespace {

constexpr ControlId kNegativeSeed[] = {
    control(look::NegativeConversionControl::negative_conversion_exposure),
    control(look::NegativeConversionControl::negative_conversion_contrast)};
constexpr HeadItem kNegativeHead[] = {
    module_switch(control(look::NegativeConversionControl::negative_conversion_enabled)),
    readout(control(look::NegativeConversionControl::negative_conversion_exposure))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials negative_conversion_essentials{
    .starred = kNegativeSeed, .pinned = kNegativeSeed, .head = kNegativeHead};

}  // namespace tintaver::sidebar

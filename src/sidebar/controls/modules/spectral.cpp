// The Spectral card: the upsampling table, the scene light and the input's gamut
// compression and adaptation surface.
#include "film_simulation/stages/spectral/spectral_settings.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

// Edits the stage's settings in place and collects whether any row changed them. Each row is
// combined with a compound assignment, so one reporting a change does not keep the later ones from
// being built.
bool spectral_body(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::SpectralSettings;
  using L = fs::LutParams;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  // One handle to the nested table parameters serves the switch, the resolution and the
  // interpolation row, so all three edit the same table.
  const Nested<fs::LutParams> lut = nested<&S::lut>(s);
  bool changed = switch_row(ctx, "LUT approximation", field_value<&L::enabled>(lut));
  changed |= switch_row(ctx, "Scene light", field_value<&S::scene_light>(s));
  row_note(ctx,
           "Expose the film with the shot's own light — the White Balance temperature — instead of balanced "
           "light. "
           "The negative carries the cast; the enlarger's filtration (or the negative conversion) balances "
           "it, as a lab "
           "would.");
  changed |= enum_choice_row(ctx, "LUT resolution", kLutResolutions, field_value<&L::resolution>(lut));
  changed |= advanced_section(ctx, [&] {
    bool c = enum_choice_row(ctx, "Interpolation", kInterpolations, field_value<&L::interpolation>(lut));
    // The setting is an enumeration presented as a switch. TowardLocus reads as on and every other
    // value as off; switching off stores Off, so a further enumerator would be lost after one
    // round of clicks.
    c |= derived_switch(
        ctx, control(look::SpectralControl::spectral_gamut_compression), "Gamut compress input",
        s.input_compression == fs::InputCompression::TowardLocus, [&](bool on) {
          s.input_compression = on ? fs::InputCompression::TowardLocus : fs::InputCompression::Off;
        });
    row_note(ctx,
             "Chromaticities outside the visible spectrum have no spectrum to upsample. Compressing them "
             "costs nothing "
             "per pixel — it is baked into the film's table.");
    c |= switch_row(ctx, "Log-exposure surface", field_value<&S::adaptation_surface>(s));
    row_note(
        ctx,
        "The stock's fitted correction to the upsampling. It moves nothing at the film's reference white, "
        "hundredths of a stop on skin, and up to two stops on a fully saturated colour.");
    return c;
  });
  return changed;
}

namespace {

// A starred control with no pinned seed beside it, so this card declares no default pins for its
// closed header.
constexpr ControlId kSpectralStarred[] = {control(look::SpectralControl::spectral_lut_resolution)};
constexpr HeadItem kSpectralHead[] = {label_item("LUT"),
                                      module_switch(control(look::SpectralControl::spectral_lut))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials spectral_essentials{.starred = kSpectralStarred, .head = kSpectralHead};

}  // namespace tintaver::sidebar

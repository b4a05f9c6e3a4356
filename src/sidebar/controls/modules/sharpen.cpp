// The Sharpen card: the output sharpening switch, amount, radius and chroma/luma mix.
#include "film_simulation/stages/sharpen/sharpen_settings.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

// The three sliders are handed to switched_module as one callback next to the enabling field, and
// each writes straight into the stage's settings.
bool sharpen_body(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::SharpenSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  return switched_module(ctx, "Sharpen", field_value<&S::enabled>(s), [&] {
    // A pinned slider shows its short label in the header and falls back to the full label when it
    // has none, as the mix does.
    bool c = slider_row(ctx, field_slider<&S::amount>(s, {.short_label = "Amt"}));
    c |= slider_row(ctx, field_slider<&S::radius_pct>(s, {.short_label = "R"}));
    c |= slider_row(ctx, field_slider<&S::luma_mix>(s, {}));
    return c;
  });
}

namespace {

constexpr ControlId kSharpenSeed[] = {control(look::SharpenControl::sharpen_amount),
                                      control(look::SharpenControl::sharpen_radius)};
// The amount is pinned by the seed, so in a closed header its pin replaces this readout, while the
// switch stays until it is pinned or dropped.
constexpr HeadItem kSharpenHead[] = {module_switch(control(look::SharpenControl::sharpen_enabled)),
                                     readout(control(look::SharpenControl::sharpen_amount))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials sharpen_essentials{
    .starred = kSharpenSeed, .pinned = kSharpenSeed, .head = kSharpenHead};

}  // namespace tintaver::sidebar

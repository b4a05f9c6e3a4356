// The HDR card: the exposure fusion's switch, mix, lift, recovery and width, and its
// scales, saturation and local contrast under Advanced.
#include "film_simulation/stages/hdr/hdr_settings.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool hdr_body(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::HdrSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  return switched_module(ctx, "HDR", field_value<&S::enabled>(s), [&] {
    bool c = slider_row(ctx, field_slider<&S::mix>(s, {.percent = true}));
    c |= slider_row(ctx, field_slider<&S::shadow_lift>(s, {.short_label = "Lift"}));
    c |= slider_row(ctx, field_slider<&S::highlight_recovery>(s, {.short_label = "Recovery"}));
    c |= slider_row(ctx, field_slider<&S::width_ev>(s, {.short_label = "Width"}));
    c |= advanced_section(ctx, [&] {
      bool a = slider_row(ctx, field_slider<&S::levels>(s, {.step = 1.0f}));
      a |= slider_row(ctx, field_slider<&S::saturation>(s, {.short_label = "Sat"}));
      a |= slider_row(ctx, field_slider<&S::local_contrast>(s, {.short_label = "Clarity"}));
      return a;
    });
    return c;
  });
}

namespace {

constexpr ControlId kHdrSeed[] = {control(look::HdrControl::hdr_shadow_lift),
                                  control(look::HdrControl::hdr_mix)};
constexpr HeadItem kHdrHead[] = {module_switch(control(look::HdrControl::hdr_enabled)),
                                 readout(control(look::HdrControl::hdr_mix))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials hdr_essentials{.starred = kHdrSeed, .pinned = kHdrSeed, .head = kHdrHead};

}  // namespace tintaver::sidebar

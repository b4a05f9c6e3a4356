// The HDR card: the exposure fusion's switch, mix, lift, recovery and width, and its
// scales, saturation and local contrast under Advanced.
#include "sidebar/controls/modules/card_rows.hpp"

#include "film_simulation/stages/hdr/hdr_settings.hpp"

namespace tintaver::sidebar {

bool hdr_body(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::HdrSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  return switched_module(ctx, "HDR", field_value<&S::enabled>(s), [&] {
    bool c = slider_row(ctx, field_slider<&S::mix>(s, {.label = "Mix", .percent = true}));
    c |= slider_row(ctx,
                    field_slider<&S::shadow_lift>(
                        s, {.label = "Shadow lift", .unit = " EV", .short_label = "Lift", .decimals = 1}));
    c |= slider_row(
        ctx,
        field_slider<&S::highlight_recovery>(
            s, {.label = "Highlight recovery", .unit = " EV", .short_label = "Recovery", .decimals = 1}));
    c |= slider_row(ctx,
                    field_slider<&S::width_ev>(
                        s, {.label = "Blend width", .unit = " EV", .short_label = "Width", .decimals = 1}));
    c |= advanced_section(ctx, [&] {
      bool a = slider_row(ctx, field_slider<&S::levels>(s, {.label = "Scales", .step = 1.0f}));
      a |= slider_row(
          ctx, field_slider<&S::saturation>(s, {.label = "Saturation", .short_label = "Sat", .decimals = 2}));
      a |= slider_row(ctx, field_slider<&S::local_contrast>(
                               s, {.label = "Local contrast", .short_label = "Clarity", .decimals = 2}));
      return a;
    });
    return c;
  });
}

}  // namespace tintaver::sidebar

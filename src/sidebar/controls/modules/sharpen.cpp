// The Sharpen card: the output sharpening switch, amount, radius and chroma/luma mix.
#include "sidebar/controls/modules/card_rows.hpp"

#include "film_simulation/stages/sharpen/sharpen_settings.hpp"

namespace tintaver::sidebar {

bool sharpen_body(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::SharpenSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  return switched_module(ctx, "Sharpen", field_value<&S::enabled>(s), [&] {
    bool c = slider_row(
        ctx, field_slider<&S::amount>(s, {.label = "Amount", .short_label = "Amt", .decimals = 2}));
    c |= slider_row(ctx, field_slider<&S::radius_pct>(
                             s, {.label = "Radius", .unit = "%", .short_label = "R", .decimals = 2}));
    c |= slider_row(ctx, field_slider<&S::luma_mix>(s, {.label = "Chroma / Luma", .decimals = 2}));
    return c;
  });
}

}  // namespace tintaver::sidebar

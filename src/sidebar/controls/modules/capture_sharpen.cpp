// The Capture Sharpen card: the deconvolution switch, the radius the picture supplies or
// the one set, the iterations and the contrast.
#include "sidebar/controls/modules/card_rows.hpp"
#include "sidebar/kit/widgets/toggle.hpp"

namespace tintaver::sidebar {

// The row for the radius has two forms. The draw pass, with auto on, a measured text at hand and
// no curation, builds it by hand; each other case goes through `switched_slider_row`, so the
// passes that do not draw still declare both the switch and the slider.
bool capture_sharpen_body(ModuleSources& src, BodyCtx& ctx) {
  using P = look::CaptureSharpenParams;
  P& p = src.state.modules.capture_sharpen;
  return switched_module(ctx, "Capture Sharpen", field_value<&P::enabled>(p), [&] {
    const auto radius = field_slider<&P::radius>(p, {.step = 0.05f});
    const ControlId auto_id = field_control<&P::auto_radius>(), radius_id = radius.id;
    const std::string_view measured = ctx.facts_record().auto_radius;
    bool c = false;
    if (p.auto_radius && !measured.empty() && ctx.pass == BodyPass::Draw && !ctx.curating()) {
      // The radius the picture supplies stands in the row, with the switch on.
      ctx.row_shown = false;
      // This path goes round the shared slider row, so the pending captions, the gap and the list
      // of drawn controls are seen to here. Both ids are listed because one row holds the two.
      if (row_visible(ctx, radius_id)) {
        flush_captions(ctx);
        row_gap_before(ctx);
        ctx.drawn.insert(ctx.drawn.end(), {auto_id, radius_id});
        SliderSpec shown = radius.spec;
        shown.label_prefix = ctx.label_prefix;
        float value = p.radius;
        const RowStart start = row_start();
        // The slider gets a local copy that is never written back, so `p.radius` keeps the number
        // that was set and shows it again once auto is off.
        const widgets::SliderOutcome out =
            widgets::row_switch_on(slider_args(shown, value, value), "auto", measured, 1.0f, 1.0f);
        note_pair_row_hover(ctx, auto_id, radius_id, start);
        if (out.switch_clicked) {
          p.auto_radius = !p.auto_radius;
          ctx.note_change(true);
          c = true;
        }
      }
    } else {
      c = switched_slider_row(ctx, field_value<&P::auto_radius>(p), radius);
    }
    // `|=` calls the row even when `c` is already true; with `||` a change above would leave the
    // rows below undeclared.
    c |= slider_row(ctx, field_slider<&P::iterations>(p, {.step = 1.0f}));
    c |= slider_row(ctx, field_slider<&P::contrast>(p, {.step = 1.0f}));
    return c;
  });
}

namespace {

constexpr ControlId kCaptureStarred[] = {control(look::CaptureSharpenControl::capture_radius),
                                         control(look::CaptureSharpenControl::capture_contrast)};
// Serves as both the pinned and the basic list, so an id added here lands in both.
constexpr ControlId kCapturePinned[] = {control(look::CaptureSharpenControl::capture_radius)};
constexpr HeadItem kCaptureHead[] = {module_switch(control(look::CaptureSharpenControl::capture_enabled))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials capture_sharpen_essentials{
    .starred = kCaptureStarred, .pinned = kCapturePinned, .basic = kCapturePinned, .head = kCaptureHead};

}  // namespace tintaver::sidebar

// The White Balance card: temperature, tint and the channel multipliers, each reset to
// the picture's as-shot value.
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

// Rows are submitted in call order, which is their order in the card. `|=` on a bool does not
// short-circuit, so a change in one row never keeps the later rows from running in the same pass.
bool white_balance_body(ModuleSources& src, BodyCtx& ctx) {
  using P = look::WhiteBalanceParams;
  P& p = src.state.modules.white_balance;
  const P& ref = src.as_shot;
  // The reset of a white-balance slider is the picture's as-shot value, not the record's default.
  const auto as_shot = [&](FieldSlider<float> s, float P::*member) {
    // `s` is a copy, so only the slider handed to the row gets the new default. `member` must name
    // the same field as the `field_slider` template argument, or a reset would bring in another
    // field's as-shot value.
    s.default_value = ref.*member;
    return s;
  };
  // The track scale and the fill origin both use 5003, while the default comes from the picture,
  // so the fill may start away from the reset position.
  bool changed =
      slider_row(ctx, as_shot(field_slider<&P::temperature_k>(
                                  p, {.short_label = "",
                                      .track_scale = TrackScale::mired(5003.0f),
                                      .fill_origin = 5003.0f,
                                      .track_colouring = TrackColouring::ramp_of(RampKind::Temperature)}),
                              &P::temperature_k));
  changed |= slider_row(
      ctx, as_shot(field_slider<&P::tint>(p, {.short_label = "",
                                              .fill_origin = 16.0f,
                                              .step = 1.0f,
                                              .is_signed = true,
                                              .track_colouring = TrackColouring::ramp_of(RampKind::Tint)}),
                   &P::tint));
  // The inner lambda collects the three multiplier rows in its own flag and returns it outward
  // through both wrappers.
  changed |= advanced_section(ctx, [&] {
    return captioned(ctx, caption("Channel multipliers"), [&] {
      bool c = slider_row(ctx, as_shot(field_slider<&P::red>(p, {}), &P::red));
      c |= slider_row(ctx, as_shot(field_slider<&P::green>(p, {}), &P::green));
      c |= slider_row(ctx, as_shot(field_slider<&P::blue>(p, {}), &P::blue));
      return c;
    });
  });
  return changed;
}

namespace {

// One array feeds the starred, pinned and basic lists below, so an entry added here joins all
// three. The channel multipliers are in none of them.
constexpr ControlId kWhiteBalanceSeed[] = {control(look::WhiteBalanceControl::white_balance_temperature),
                                           control(look::WhiteBalanceControl::white_balance_tint)};
constexpr HeadItem kWhiteBalanceHead[] = {
    readout(control(look::WhiteBalanceControl::white_balance_temperature), 0),
    readout(control(look::WhiteBalanceControl::white_balance_tint), 0),
    icon_button(0, "eyedropper", act(10))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials white_balance_essentials{.starred = kWhiteBalanceSeed,
                                                    .pinned = kWhiteBalanceSeed,
                                                    .basic = kWhiteBalanceSeed,
                                                    .head = kWhiteBalanceHead};

}  // namespace tintaver::sidebar

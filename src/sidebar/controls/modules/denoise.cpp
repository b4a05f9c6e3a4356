// The Denoise card: the chroma denoise switch, strength, radius and threshold.
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {

bool denoise_body(ModuleSources& src, BodyCtx& ctx) {
  using P = look::ChromaDenoiseParams;
  P& p = src.state.modules.denoise;
  return switched_module(ctx, "Denoise", field_value<&P::enabled>(p), [&] {
    bool c = slider_row(ctx, field_slider<&P::strength>(p, {.step = 0.05f, .percent = true}));
    c |= slider_row(ctx, field_slider<&P::radius>(p, {.track_scale = TrackScale::log()}));
    c |= slider_row(ctx, field_slider<&P::threshold>(p, {.step = 1.0f}));
    return c;
  });
}

namespace {

constexpr ControlId kDenoiseSeed[] = {control(look::DenoiseControl::denoise_strength),
                                      control(look::DenoiseControl::denoise_radius)};
constexpr ControlId kDenoiseBasic[] = {control(look::DenoiseControl::denoise_strength)};
constexpr HeadItem kDenoiseHead[] = {module_switch(control(look::DenoiseControl::denoise_enabled)),
                                     readout(control(look::DenoiseControl::denoise_strength))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials denoise_essentials{
    .starred = kDenoiseSeed, .pinned = kDenoiseSeed, .basic = kDenoiseBasic, .head = kDenoiseHead};

}  // namespace tintaver::sidebar

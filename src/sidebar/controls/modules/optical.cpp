// The Optical card: lens blur, halation and its scatter, the highlight boost, the camera's
// diffusion filter and the format.
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {
namespace {

// Holds the detailed halation rows, which `optical_body` places in its advanced section under the
// halation switch. The changes of both captioned groups are merged into one result, and each group
// runs whether or not the one before it changed.
bool scatter_halation_rows(BodyCtx& ctx, fs::HalationSettings& h) {
  using H = fs::HalationSettings;
  bool changed = captioned(ctx, caption("In-film scatter"), [&] {
    bool c = slider_row(ctx, field_slider<&H::scatter_spatial_scale>(h, {}));
    c |= triple_row<&H::scatter_core_um>(ctx, "Core R/G/B µm", h);
    c |= triple_row<&H::scatter_tail_um>(ctx, "Tail R/G/B µm", h);
    c |= triple_row<&H::scatter_tail_weight>(ctx, "Tail weight R/G/B", h);
    return c;
  });
  changed |= captioned(ctx, caption("Back-reflection"), [&] {
    bool c = slider_row(ctx, field_slider<&H::halation_spatial_scale>(h, {}));
    c |= slider_row(ctx, field_slider<&H::halation_n_bounces>(h, {.step = 1.0f}));
    c |= slider_row(ctx, field_slider<&H::halation_bounce_decay>(h, {}));
    c |= switch_row(ctx, "Renormalize", field_value<&H::halation_renormalize>(h));
    return c;
  });
  return changed;
}

}  // namespace

// `h` refers to the halation settings nested in the optical ones, so its rows edit the develop
// state directly. The order of the calls is the order of the card: main rows first, the advanced
// section last.
bool optical_body(ModuleSources& src, BodyCtx& ctx) {
  using S = fs::OpticalSettings;
  using H = fs::HalationSettings;
  auto& s = look::find_stage_settings<S>(src.state.stages);
  H& h = s.halation;
  bool changed = switched_slider_row(ctx, field_value<&S::enable_lens_blur>(s),
                                     field_slider<&S::lens_blur_um>(s, {.short_label = "Blur"}));
  // The switch is a field of the optical settings and the amount a field of the nested halation
  // settings; this row ties the two together.
  changed |= switched_slider_row(
      ctx, field_value<&S::enable_halation>(s),
      field_slider<&H::halation_amount>(h, {.short_label = "Halo", .track_scale = TrackScale::log()}));
  direct_caption(ctx, "Belongs to Halation");
  // The condition reads the field itself rather than a copy taken at the top, so whatever the
  // switch row above has written to it by now already counts for the dimming.
  changed |= dimmed_body(ctx, s.enable_halation, [&] {
    return slider_row(ctx, field_slider<&H::scatter_amount>(h, {.short_label = "Scat", .percent = true}));
  });
  direct_caption(ctx, "Independent of both switches");
  // The boost is stored with the halation settings but stays outside `dimmed_body`, because
  // neither the blur switch nor the halation switch governs it. Its detail rows in the advanced
  // section are left undimmed for the same reason.
  changed |= slider_row(ctx, field_slider<&H::boost_ev>(h, {.short_label = "Boost"}));
  changed |= diffusion_rows(ctx, nested<&S::diffusion>(s));
  changed |= advanced_section(ctx, [&] {
    bool c = captioned(ctx, caption("Highlight boost detail"), [&] {
      bool b = slider_row(ctx, field_slider<&H::boost_range>(h, {}));
      b |= slider_row(ctx, field_slider<&H::protect_ev>(h, {}));
      b |= slider_row(ctx, field_slider<&H::boost_ceiling_ev>(h, {}));
      return b;
    });
    // Only this group of the advanced section follows the halation switch, so the dimming wraps
    // this call alone and not the whole section.
    c |= dimmed_body(ctx, s.enable_halation, [&] { return scatter_halation_rows(ctx, h); });
    c |= diffusion_detail_rows(ctx, nested<&S::diffusion>(s));
    c |= slider_row(ctx, field_slider<&S::film_format_mm>(s, {.step = 1.0f}));
    c |= switch_row(ctx, "Fast optical (decimated)", field_value<&S::enable_fast_optical>(s));
    return c;
  });
  return changed;
}

namespace {

constexpr ControlId kOpticalSeed[] = {control(look::OpticalControl::lens_blur),
                                      control(look::OpticalControl::halation)};
// The Basic tab gets halation alone, whereas the starred and pinned seeds and the header readouts
// also take in the lens blur.
constexpr ControlId kOpticalBasic[] = {control(look::OpticalControl::halation)};
constexpr HeadItem kOpticalHead[] = {readout(control(look::OpticalControl::lens_blur)),
                                     readout(control(look::OpticalControl::halation))};

}  // namespace

// The card's seeds, Basic controls and header items.
constexpr ModuleEssentials optical_essentials{
    .starred = kOpticalSeed, .pinned = kOpticalSeed, .basic = kOpticalBasic, .head = kOpticalHead};

}  // namespace tintaver::sidebar

/*
 * Declares groups of rows that several module bodies share, so that each setting behaves alike
 * wherever it appears. The row functions return true when a value was set and join their calls
 * with `|=`, so each row is declared even after an earlier one changed. The two helpers that draw
 * directly have no control id, so they act only in an unfiltered draw pass.
 */
#include "sidebar/controls/modules/card_rows.hpp"

namespace tintaver::sidebar {
namespace {

constexpr std::string_view kFamilies[] = {"Glimmer", "BPM", "Mist", "Bloom"};

}  // namespace

void action_pills(BodyCtx& ctx, std::span<const rows::PillButton> pills) {
  if (ctx.pass != BodyPass::Draw || ctx.filter) return;
  // Captions still waiting for a row are drawn first, or they would end up below the pills.
  flush_captions(ctx);
  row_gap_before(ctx);
  if (const auto clicked = rows::pill_row(pills)) ctx.body_action = PanelAction{(*clicked)[0], 0, 0};
}

void direct_caption(BodyCtx& ctx, std::string_view text) {
  if (ctx.pass != BodyPass::Draw || ctx.filter) return;
  flush_captions(ctx);
  // The first item of a body gets no gap above it; setting `row_placed` afterwards makes the next
  // row leave one below the caption.
  if (ctx.row_placed) rows::advance(theme::metric(&theme::Metrics::row_gap));
  ctx.row_placed = true;
  rows::caption_row(text);
}

bool lut_rows(BodyCtx& ctx, const Nested<fs::LutParams>& lut) {
  using L = fs::LutParams;
  bool changed = enum_choice_row(ctx, "LUT resolution", kLutResolutions, field_value<&L::resolution>(lut));
  changed |= enum_choice_row(ctx, "Interpolation", kInterpolations, field_value<&L::interpolation>(lut));
  return changed;
}

bool diffusion_rows(BodyCtx& ctx, const Nested<fs::DiffusionSettings>& d) {
  using D = fs::DiffusionSettings;
  bool changed = switched_slider_row(
      ctx, field_value<&D::enabled>(d),
      field_slider<&D::strength>(d, {.short_label = "Diff", .track_scale = TrackScale::log()}));
  // `enabled` is read after the switch's row has run, so a click there dims or restores the filter
  // choice in the same pass.
  changed |= dimmed_body(ctx, d.record->enabled, [&] {
    return enum_choice_row(ctx, "Filter", kFamilies, field_value<&D::family>(d));
  });
  return changed;
}

namespace {

// An intensity and its "Size" side by side in one row.
bool intensity_size_row(BodyCtx& ctx, const Nested<fs::DiffusionSettings>& d,
                        float fs::DiffusionSettings::*intensity, float fs::DiffusionSettings::*size) {
  return slider_pair_row(ctx, paired(field_slider(d, intensity, {})), paired(field_slider(d, size, {})));
}

}  // namespace

// Follows the same `enabled` as `diffusion_rows` but holds no switch of its own, so the body has
// to declare that switch elsewhere.
bool diffusion_detail_rows(BodyCtx& ctx, const Nested<fs::DiffusionSettings>& d) {
  using D = fs::DiffusionSettings;
  return dimmed_body(ctx, d.record->enabled, [&] {
    bool changed = captioned(ctx, caption("Diffusion filter"), [&] {
      bool c = slider_row(ctx, field_slider<&D::spatial_scale>(d, {}));
      c |= slider_row(ctx, field_slider<&D::halo_warmth>(d, {.short_label = "Warm", .is_signed = true}));
      return c;
    });
    changed |= captioned(ctx, caption("Core / halo / bloom"), [&] {
      bool c = intensity_size_row(ctx, d, &D::core_intensity, &D::core_size);
      c |= intensity_size_row(ctx, d, &D::halo_intensity, &D::halo_size);
      c |= intensity_size_row(ctx, d, &D::bloom_intensity, &D::bloom_size);
      return c;
    });
    return changed;
  });
}

bool chemistry_rows(BodyCtx& ctx, bool paper, const Nested<fs::Chemistry>& c) {
  using C = fs::Chemistry;
  bool changed = slider_row(ctx, field_slider<&C::developer_exhaustion>(c, {.short_label = "Exhaust"}));
  changed |= captioned(ctx, caption("Sub-layer gamma"), [&] {
    bool r = slider_row(ctx, field_slider<&C::gamma_factor_fast>(c, {}));
    r |= slider_row(ctx, field_slider<&C::gamma_factor_slow>(c, {}));
    return r;
  });
  // Each channel's track runs from its complement to its own hue (paper) or back (film).
  constexpr float kHues[3] = {25, 145, 265};
  // Has to keep the order of `kHues`, because the loop pairs the two by index.
  float C::*const values[3] = {&C::gamma_factor_red, &C::gamma_factor_green, &C::gamma_factor_blue};
  changed |= captioned(ctx, range_caption("Channel gamma", 0.25f, 2.0f), [&] {
    bool r = false;
    for (int k = 0; k < 3; ++k) {
      // The complement lies half a turn away, wrapped to stay below 360: red 25 gives 205, green
      // 145 gives 325, and blue 265 gives 445, which becomes 85.
      const float own = kHues[k], complement = std::fmod(kHues[k] + 180.0f, 360.0f);
      SliderSpec spec;
      spec.track_colouring = paper ? TrackColouring::pair({0.78f, 0.10f, complement}, {0.80f, 0.12f, own})
                                   : TrackColouring::pair({0.79f, 0.10f, own}, {0.79f, 0.09f, complement});
      r |= slider_row(ctx, field_slider(c, values[k], spec));
    }
    return r;
  });
  return changed;
}

}  // namespace tintaver::sidebar

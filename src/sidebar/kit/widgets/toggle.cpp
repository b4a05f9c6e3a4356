/*
 * Draws on/off switches and operates them, either alone, in a labelled row, or riding on a slider
 * row. Direct switches go through one toggle routine, which handles input first, flips the
 * caller's bool on a click, then paints from the new value and an eased animation position.
 * Measuring and painting read the same theme metrics, so a rectangle built from the measured size
 * fits what is drawn. Slider rows leave the switch to the slider widget and repaint it here only
 * when its opacity differs from the row's.
 */
#include "sidebar/kit/widgets/toggle.hpp"

#include <cmath>

#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/row_frame.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

namespace tintaver::sidebar::widgets {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

// Measuring and drawing the named form's word must share this family, or the measured width would
// not match the painted word.
constexpr const char* kWordFamily = "InterTightMedium";

// Per-channel r, g, b of two opaque colours, rounded half away from zero.
paint::Colour lerp_rgb(paint::Colour a, paint::Colour b, float t) {
  // Alpha starts full and is never mixed. A channel going from 0x4F (79) to 0xE5 (229) at t 0.5
  // becomes 79 + 75 = 154, or 0x9A.
  paint::Colour out = 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const float ca = static_cast<float>((a >> shift) & 0xFFu), cb = static_cast<float>((b >> shift) & 0xFFu);
    const float v = std::min(std::round(ca + t * (cb - ca)), 255.0f);
    out |= static_cast<paint::Colour>(std::max(v, 0.0f)) << shift;
  }
  return out;
}

}  // namespace

SwitchGeometry switch_forms(SwitchForm form) {
  switch (form) {
    case SwitchForm::List:
      return {metric(&Metrics::switch_list_h), metric(&Metrics::switch_list_knob)};
    case SwitchForm::Named:
      return {metric(&Metrics::switch_named_h), metric(&Metrics::switch_named_knob)};
    case SwitchForm::Plain:
      break;
  }
  // Plain leaves the switch by break, so this return also serves a value outside the enum.
  return {metric(&Metrics::switch_h), metric(&Metrics::switch_knob)};
}

ImVec2 switch_size() {
  return ImVec2(metric(&Metrics::switch_w), metric(&Metrics::switch_h));
}

ImVec2 measure(SwitchForm form, std::string_view word) {
  switch (form) {
    case SwitchForm::List:
      return ImVec2(metric(&Metrics::switch_list_w), metric(&Metrics::switch_list_h));
    case SwitchForm::Named: {
      // The terms follow the painted order from left to right: padding, word, gap, knob, padding.
      // A change to the drawing in toggle needs the same change here.
      const float w = metric(&Metrics::toggle_named_pad_l) +
                      paint::text_width(kWordFamily, font(&Fonts::note), word) +
                      metric(&Metrics::toggle_named_gap) + metric(&Metrics::switch_named_knob) +
                      metric(&Metrics::toggle_named_pad_r);
      return ImVec2(w, metric(&Metrics::switch_named_h));
    }
    case SwitchForm::Plain:
      break;
  }
  return switch_size();
}

float knob_x(SwitchForm form, float width, float t) {
  const SwitchGeometry g = switch_forms(form);
  // The gap above and below the knob is reused at both ends. With track height 20, knob 16 and
  // width 36 the inset is 2, so the centre runs from 10 at t 0 to 26 at t 1, which is 10 from
  // either edge.
  const float inset = (g.track_h - g.knob) / 2.0f;
  return inset + g.knob / 2.0f + t * (width - g.knob - 2.0f * inset);
}

ui::Response toggle(const SwitchSpec& spec, const ImRect& rect) {
  ui::Response r =
      ui::interact(ui::next_auto_id(), rect, spec.interactive ? (ui::kClick | ui::kFocus) : ui::kHover);
  // The flip comes before the visibility test and the painting, so a click counts even if nothing
  // is drawn, and a drawn switch starts moving in the same frame.
  if (spec.interactive && r.clicked && spec.value != nullptr) {
    *spec.value = !*spec.value;
    r.changed = true;
  }
  if (!r.visible || spec.value == nullptr) return r;
  const bool on = *spec.value;
  const float t = ui::ease_out_cubic(ui::animate_bool(r.id, on));
  // Colours use the clamped position so they stay between their two end colours; the knob's place
  // below uses the eased value as it is.
  const float tc = ui::safe_clamp(t, 0.0f, 1.0f);
  const bool light = light_theme();
  const SwitchGeometry g = switch_forms(spec.form);
  const float cy = (rect.Min.y + rect.Max.y) / 2.0f;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const paint::Colour track =
      lerp_rgb(light ? 0xFFC4C4C4u : 0xFF4F4F4Fu, light ? 0xFF1A1A1Au : 0xFFE5E5E5u, tc);
  const paint::Colour knob =
      lerp_rgb(light ? 0xFFF0F0F0u : 0xFF8A8A8Au, light ? 0xFFFFFFFFu : 0xFF171717u, tc);
  // The track spans the full width of the rectangle but takes its height from the form, centred
  // vertically, so a taller rectangle does not stretch it.
  paint::fill_rect(
      list, ImRect(ImVec2(rect.Min.x, cy - g.track_h / 2.0f), ImVec2(rect.Max.x, cy + g.track_h / 2.0f)),
      paint::Corners::all(std::round(g.track_h / 2.0f)), track);
  if (spec.form == SwitchForm::Named) {
    // The word's ink follows the bool and changes at once, while the track and knob colours fade
    // with the animation.
    const paint::Colour word = on ? (light ? 0xFFFFFFFFu : 0xFF171717u) : (light ? 0xFF4A4A4Au : 0xFFA3A3A3u);
    paint::text_left_middle(list, ImVec2(rect.Min.x + metric(&Metrics::toggle_named_pad_l), cy), kWordFamily,
                            font(&Fonts::note), spec.word, word);
    paint::fill_circle(list, ImVec2(rect.Max.x - metric(&Metrics::toggle_named_pad_r) - g.knob / 2.0f, cy),
                       g.knob / 2.0f, knob);
    return r;
  }
  paint::fill_circle(list, ImVec2(rect.Min.x + knob_x(spec.form, rect.GetWidth(), t), cy), g.knob / 2.0f,
                     knob);
  return r;
}

bool switch_line(std::string_view label, bool& value) {
  const RowFrame frame =
      control_response({.height = metric(&Metrics::row_h), .left = RowInset::RidingSwitch});
  return switch_line_content(frame.row, label, value, frame.inner.Min.x);
}

bool switch_line_content(const ImRect& row, std::string_view label, bool& value, float x) {
  const ImVec2 size = switch_size();
  const float mid = (row.Min.y + row.Max.y) / 2.0f;
  // The switch runs before the label is inked, so a click recolours the label in the same frame.
  // The label lies outside the rectangle passed to toggle.
  const bool changed = toggle(SwitchSpec{SwitchForm::Plain, {}, &value, true},
                              ImRect(ImVec2(x, mid - size.y / 2.0f), ImVec2(x + size.x, mid + size.y / 2.0f)))
                           .changed;
  if (!label.empty()) {
    const bool light = light_theme();
    const paint::Colour ink =
        value ? (light ? 0xFF1A1A1Au : 0xFFF0F0F0u) : (light ? 0xFF4A4A4Au : 0xFFA3A3A3u);
    paint::text_left_middle(ImGui::GetWindowDrawList(),
                            ImVec2(x + metric(&Metrics::switch_w) + metric(&Metrics::row_item_gap), mid),
                            kWordFamily, font(&Fonts::label), label, ink);
  }
  return changed;
}

namespace {

SliderOutcome riding(SliderArgs args, bool on, float switch_opacity, float row_opacity) {
  SliderOutcome out;
  {
    // The scope closes with this block, so the row's opacity has ended before the switch sets its
    // own.
    paint::OpacityScope row(row_opacity);
    out = slider_widget(args);
  }
  // The tolerance is float epsilon; opacities this close count as equal and the second painting is
  // skipped.
  if (std::abs(switch_opacity - row_opacity) > 1.1920929e-7f) {
    const ImRect& area = out.response.rect;
    const ImVec2 size = switch_size();
    const float left = area.Min.x + metric(&Metrics::puck_inset);
    const float top = (area.Min.y + area.Max.y) / 2.0f - size.y / 2.0f;
    paint::OpacityScope own(switch_opacity);
    // Toggle paints nothing for a null value, so it gets a local copy. The call is not
    // interactive, so it cannot flip the copy or take the click from the row below.
    bool copy = on;
    toggle(SwitchSpec{SwitchForm::Plain, {}, &copy, false},
           ImRect(ImVec2(left, top), ImVec2(left + size.x, top + size.y)));
  }
  return out;
}

}  // namespace

SliderOutcome row_switch(SliderArgs args, bool on, float switch_opacity, float row_opacity) {
  args.switch_state = on ? SliderSwitch::On : SliderSwitch::Off;
  return riding(args, on, switch_opacity, row_opacity);
}

SliderOutcome row_switch_on(SliderArgs args, std::string_view chip_word, std::string_view value_text,
                            float switch_opacity, float row_opacity) {
  // A drag writes into this local, which ends with the call, so the caller's value stays
  // untouched. A null value pointer shows as 0.
  float copy = args.value != nullptr ? *args.value : 0.0f;
  args.value = &copy;
  // With the default equal to the value, a double-click reset has nothing to change.
  args.default_value = copy;
  args.switch_state = SliderSwitch::On;
  args.chip_text = chip_word;
  args.value_text = value_text;
  return riding(args, true, switch_opacity, row_opacity);
}

}  // namespace tintaver::sidebar::widgets

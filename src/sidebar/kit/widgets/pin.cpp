/*
 * Measures a compact slider chip, turns drags on it into changes of the caller's value, and paints
 * it. show_at passes the response from ui::interact to slider_drag, which works on the value by
 * reference, and paints afterwards, so the chip shows the value as the drag left it. The width
 * function uses the same fonts and padding as the painting.
 */
#include "sidebar/kit/widgets/pin.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/slider.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

namespace tintaver::sidebar::widgets {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

constexpr std::string_view kValueFamily = "InterTightMedium";

// Drops the fraction, so 9.7 becomes 9; infinities and NaN give square corners.
float whole_radius(float r) {
  return std::isfinite(r) ? std::clamp(std::trunc(r), 0.0f, 255.0f) : 0.0f;
}

}  // namespace

float pin::width(const PinArgs& a) {
  const float label_w = paint::text_width(paint::kProportional, font(&Fonts::note), a.label);
  // Without a label the gap goes too, leaving the value between its two pads.
  const float gap = a.label.empty() ? 0.0f : metric(&Metrics::pin_gap);
  const std::string value = format_value(a.format, a.value != nullptr ? *a.value : 0.0f);
  return label_w + gap + paint::text_width(kValueFamily, font(&Fonts::readout), value) +
         2.0f * metric(&Metrics::pin_pad_x);
}

ui::Response pin::show_at(const PinArgs& a, const ImRect& rect) {
  float dummy = 0.0f;
  // With no value pointer the drag works on a local zero that is discarded on return.
  float& value = a.value != nullptr ? *a.value : dummy;
  // value_or evaluates its argument first, so next_auto_id() is called even when the caller
  // supplies an id.
  ui::Response r = ui::interact(a.id.value_or(ui::next_auto_id()), rect, ui::kClickDrag);
  const float travel = metric(&Metrics::pin_travel);
  const float cx = (rect.Min.x + rect.Max.x) / 2.0f;
  // The drag is measured against a span of pin_travel centred on the chip, so its rate does not
  // depend on the chip's width: a chip from 100 to 180 with a travel of 200 uses 40 to 240.
  const ImRect anchor(ImVec2(cx - travel / 2.0f, rect.Min.y), ImVec2(cx + travel / 2.0f, rect.Max.y));
  const DragResult drag = slider_drag(r, anchor, value,
                                      {.step = a.step,
                                       .default_value = a.default_value,
                                       .scale = a.scale,
                                       .min = a.min,
                                       .max = a.max,
                                       .relative = true});
  r.changed = drag.changed;
  if (r.hovered) ui::set_cursor(ui::Cursor::ResizeHorizontal);
  // Leaving only after the drag lets the value change even when nothing is painted.
  if (!r.visible || ImGui::GetCurrentWindow()->SkipItems) return r;
  const bool light = light_theme();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float radius = whole_radius(a.radius.value_or(metric(&Metrics::pin_radius)));
  paint::fill_rect(list, rect, paint::Corners::all(radius), light ? 0xFFE9E9E9u : 0xFF262626u);
  if (a.fill) {
    const float t = track_fraction(value, a.scale, a.min, a.max);
    const float right = rect.Min.x + t * rect.GetWidth();
    // The fill's right corners stay square until it comes within half a point of the chip's edge,
    // where they must follow its curve.
    const float rr = rect.Max.x - right <= 0.5f ? radius : 0.0f;
    paint::fill_rect(list, ImRect(rect.Min, ImVec2(right, rect.Max.y)), {radius, rr, rr, radius},
                     light ? 0xFFDCDCDCu : 0xFF3D3D3Du);
  }
  ValueFormat format = a.format;
  // Works on a copy, so the extra decimal lasts only while the drag is fine: two decimals become
  // three.
  if (drag.mode == DragMode::Fine && !format.percent) ++format.decimals;
  const std::string text = format_value(format, value);
  const float size = font(&Fonts::readout);
  const float mid = (rect.Min.y + rect.Max.y) / 2.0f;
  const float pad = metric(&Metrics::pin_pad_x);
  // Placed by its measured width from the right, so a longer value grows to the left.
  paint::text_left_middle(list, ImVec2(rect.Max.x - pad - paint::text_width(kValueFamily, size, text), mid),
                          kValueFamily, size, text, light ? 0xFF000000u : 0xFFFFFFFFu);
  if (!a.label.empty()) {
    paint::text_left_middle(list, ImVec2(rect.Min.x + pad, mid), paint::kProportional, font(&Fonts::note),
                            a.label, light ? 0xFF4A4A4Au : 0xFFA3A3A3u);
  }
  return r;
}

}  // namespace tintaver::sidebar::widgets

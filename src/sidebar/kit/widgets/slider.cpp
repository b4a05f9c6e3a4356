#include "sidebar/kit/widgets/slider.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/kit/widgets/row_frame.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/kit/widgets/toggle.hpp"

namespace tintaver::sidebar::widgets {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

constexpr float kEpsilon = 1.1920929e-7f;
constexpr std::string_view kMedium = "InterTightMedium";
constexpr std::string_view kSemiBold = "InterTightSemiBold";

struct Anchor {
  float x = 0.0f, value = 0.0f, rate = 0.0f;
};

bool pointer_down_on(const ui::Response& r) { return r.dragged || r.pressed; }

}  // namespace

std::pair<float, float> drag_anchor(ImGuiID id, float rate, float pointer_x, float value) {
  ui::Memory& m = ui::memory();
  Anchor* a = m.find<Anchor>(id);
  if (a == nullptr || a->rate != rate) {
    m.remove(id);
    a = &m.get_or(id, Anchor{pointer_x, value, rate});
  }
  return {a->x, a->value};
}

DragResult slider_drag(const ui::Response& r, const ImRect& track, float& value, const DragConfig& c) {
  const ImGuiID anchor_id = ui::id_of(r.id, "rate-anchor");
  // A double click resets on the release that ends it, as a click does.
  const ImGuiID double_id = ui::id_of(r.id, "double-click");
  ui::Memory& m = ui::memory();
  const bool active = pointer_down_on(r) && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  if (!active) m.remove(anchor_id);
  if (r.double_clicked) m.get_or(double_id, true);
  const bool double_press = m.find<bool>(double_id) != nullptr;
  if (!pointer_down_on(r)) m.remove(double_id);
  if (r.clicked && double_press && c.default_value) {
    if (std::abs(value - *c.default_value) > kEpsilon) {
      value = *c.default_value;
      return {true, DragMode::Normal};
    }
    return {};
  }
  if (!active || !ImGui::IsMousePosValid()) return {};
  const float pointer_x = ImGui::GetIO().MousePos.x;
  const bool fine = ui::fine_modifier();
  const DragMode mode = fine ? DragMode::Fine : ui::snap_modifier() ? DragMode::Snap : DragMode::Normal;
  const float rate = fine ? 0.15f : 1.0f;
  const float width = std::max(track.GetWidth(), 1.0f);
  float t = 0.0f;
  if (fine || c.relative) {
    const auto [ax, av] = drag_anchor(anchor_id, rate, pointer_x, value);
    t = ui::safe_clamp(rate * (pointer_x - ax) / width + track_fraction(av, c.scale, c.min, c.max), 0.0f, 1.0f);
  } else {
    m.remove(anchor_id);
    t = ui::safe_clamp((pointer_x - track.Min.x) / width, 0.0f, 1.0f);
  }
  float next = track_value(t, c.scale, c.min, c.max);
  if (mode == DragMode::Snap && !c.marks.empty()) {
    next = *std::min_element(c.marks.begin(), c.marks.end(), [&](float a, float b) {
      return nearer_mark(t, a, b, c.scale, c.min, c.max);
    });
  } else if (mode == DragMode::Normal && c.step && *c.step > 0.0f) {
    next = std::round(next / *c.step) * *c.step;
  }
  if (std::abs(next - value) > kEpsilon) {
    value = next;
    return {true, mode};
  }
  return {false, mode};
}

bool press_began_on_switch(std::optional<ImRect> switch_rect, const ui::Response& r) {
  const ImGuiID id = ui::id_of(r.id, "press-on-switch");
  ui::Memory& m = ui::memory();
  if (!pointer_down_on(r)) {
    m.remove(id);
    return false;
  }
  if (const bool* on = m.find<bool>(id)) return *on;
  return m.get_or(id, switch_rect.has_value() && switch_rect->Contains(r.press_origin));
}

float chip_width(std::string_view text) {
  return paint::text_width(paint::kProportional, font(&Fonts::chip), text) + 2.0f * metric(&Metrics::slider_chip_pad_x);
}

std::vector<Tick> slider_ticks(const SliderArgs& a, std::span<const float> marks) {
  const auto f = [&](float v) { return track_fraction(v, a.scale, a.min, a.max); };
  std::vector<Tick> ticks;
  const float origin = a.fill_origin.value_or(0.0f);
  if ((a.fill_origin || a.is_signed) && a.min < origin && origin < a.max) ticks.push_back({f(origin), 1});
  for (float m : marks) ticks.push_back({f(m), static_cast<std::uint8_t>(a.step ? 2 : 1)});
  if (a.default_value && a.value != nullptr && std::abs(*a.value - *a.default_value) > 1e-9f) {
    const float d = f(*a.default_value);
    std::erase_if(ticks, [d](const Tick& t) { return std::abs(t.pos - d) < 0.006f; });
    ticks.push_back({d, 0});
  }
  return ticks;
}

SliderOutcome slider_widget(const SliderArgs& a) {
  SliderOutcome out;
  float dummy = 0.0f;
  float& value = a.value != nullptr ? *a.value : dummy;
  const bool inert = a.note.has_value();
  const bool ramp = a.colouring.is_ramp();
  const bool has_switch = a.switch_state != SliderSwitch::None;
  const bool light = light_theme();

  paint::OpacityScope dim(inert ? 0.42f : 1.0f);
  const RowFrame frame = control_response({.fill = ramp ? std::optional<paint::Colour>(0u) : std::nullopt,
                                           .height = metric(&Metrics::row_h),
                                           .hover_highlight = !ramp,
                                           .left = has_switch ? RowInset::RidingSwitch : RowInset::Pad,
                                           .sense = static_cast<std::uint8_t>(inert ? ui::kHover : ui::kClickDrag)});
  ui::Response r = frame.response;
  const ImRect& row = frame.row;
  const ImRect& inner = frame.inner;
  const float mid = (row.Min.y + row.Max.y) / 2.0f;

  std::optional<ImRect> switch_rect;
  ImRect track(row.Min, row.Max);
  if (has_switch) {
    const ImVec2 size = switch_size();
    switch_rect = ImRect(ImVec2(inner.Min.x, mid - size.y / 2.0f), ImVec2(inner.Min.x + size.x, mid + size.y / 2.0f));
    track.Min.x = switch_rect->Max.x + metric(&Metrics::puck_inset);
  }
  const float item_gap = metric(&Metrics::row_item_gap);
  const float heart_size = metric(&Metrics::slider_heart);
  const float label_x = inner.Min.x + (has_switch ? metric(&Metrics::switch_w) + item_gap : 0.0f);
  const float value_right = inner.Max.x - (a.heart != Heart::None ? heart_size + item_gap : 0.0f);

  // Interaction, before painting.
  const auto marks = slider_marks(a.min, a.max, a.step, a.mark_count, a.scale);
  DragResult drag;
  const bool on_switch = has_switch && press_began_on_switch(switch_rect, r);
  if (!inert && !on_switch) {
    drag = slider_drag(r, track, value,
                       {.step = a.step, .default_value = a.default_value, .scale = a.scale, .marks = marks, .min = a.min,
                        .max = a.max, .relative = false});
  }
  r.changed = drag.changed;
  if (r.hovered && !inert && !(switch_rect && switch_rect->Contains(ImGui::GetIO().MousePos)))
    ui::set_cursor(ui::Cursor::ResizeHorizontal);

  // Texts and their places.
  const bool changed_from_default = a.default_value && std::abs(value - *a.default_value) > 1e-9f;
  std::string value_text;
  if (a.note) {
    value_text = std::string(*a.note);
  } else if (a.value_text) {
    value_text = std::string(*a.value_text);
  } else {
    ValueFormat format = a.format;
    if (drag.mode == DragMode::Fine && !format.percent) ++format.decimals;
    value_text = format_value(format, value);
  }
  const float label_size = ramp ? font(&Fonts::on_colour) : font(&Fonts::label);
  const std::string_view label_family = ramp ? kSemiBold : kMedium;
  float value_size = ramp ? font(&Fonts::on_colour) : font(&Fonts::value);
  std::string_view value_family = ramp ? kSemiBold : changed_from_default ? kMedium : paint::kProportional;
  if (a.note && !ramp) {
    value_size = font(&Fonts::note);
    value_family = paint::kProportional;
  }
  const std::string prefix = a.label_prefix.empty() ? std::string() : fmt::format("{} · ", a.label_prefix);
  const float prefix_w = paint::text_width(label_family, label_size, prefix);
  const float label_w = prefix_w + paint::text_width(label_family, label_size, a.label);
  const float value_w = paint::text_width(value_family, value_size, value_text);
  std::optional<std::string_view> chip = drag.mode == DragMode::Fine   ? std::optional<std::string_view>("fine")
                                         : drag.mode == DragMode::Snap ? std::optional<std::string_view>("snap")
                                                                       : a.chip_text;
  const float chip_w = chip ? chip_width(*chip) : 0.0f;
  const float reserve = value_w + (a.heart != Heart::None ? heart_size + item_gap : 0.0f) + (chip ? chip_w + item_gap : 0.0f);
  const float label_right = label_x + label_w;
  const float value_left = inner.Max.x - reserve;
  if (a.heart != Heart::None) {
    out.heart = ImRect(ImVec2(inner.Max.x - heart_size, mid - heart_size / 2.0f), ImVec2(inner.Max.x, mid + heart_size / 2.0f));
  }

  if (r.visible && !ImGui::GetCurrentWindow()->SkipItems) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const auto f = [&](float v) { return track_fraction(v, a.scale, a.min, a.max); };
    const float f_value = f(value);
    const float start_value = a.fill_origin ? *a.fill_origin : a.is_signed ? 0.0f : a.min;
    const float f_start = f(start_value);
    const float f_lo = std::min(f_start, f_value), f_hi = std::max(f_start, f_value);
    const float w = track.GetWidth();
    const float radius = row_radius(row.GetHeight());
    const float puck_h = metric(&Metrics::row_h) - 2.0f * metric(&Metrics::puck_inset);
    const float handle_x = track.Min.x + w * f_value;

    if (ramp) ramp_mesh(a.colouring, list, row, radius);
    const bool visible_fill = f_hi - f_lo > 0.02f;
    if (const auto fill = fill_colour(a.colouring, light)) {
      const float x0 = track.Min.x + w * f_lo, x1 = track.Min.x + w * f_hi;
      if (x1 - x0 > 0.5f) {
        const float left_r = f_lo <= 0.001f && track.Min.x - row.Min.x <= 0.5f ? radius : 0.0f;
        const float right_r = f_hi >= 0.999f ? radius : 0.0f;
        const paint::Colour c = a.switch_state == SliderSwitch::Off ? paint::scaled(*fill, 0.45f) : *fill;
        paint::fill_rect(list, ImRect(ImVec2(x0, row.Min.y), ImVec2(x1, row.Max.y)), {left_r, right_r, right_r, left_r}, c);
      }
    }
    if (a.colouring.kind == TrackColouring::Kind::Noise) {
      paint_grain(list, row, track.Min.x + w * f_lo, handle_x, metric(&Metrics::slider_cell_px) / paint::pixels_per_point(),
                  light);
    }

    // Ticks.
    std::vector<float> drawn;
    const float reach = metric(&Metrics::slider_over_handle_reach);
    const float clearance = metric(&Metrics::slider_text_clearance);
    for (const Tick& t : slider_ticks(a, marks)) {
      if (t.pos < 0.005f || t.pos > 0.995f) continue;
      if (std::any_of(drawn.begin(), drawn.end(), [&](float d) { return std::abs(d - t.pos) < 0.015f; })) continue;
      const float tw = t.kind == 2 ? 3.0f : 2.0f;
      float len = t.kind == 0 ? puck_h - 4.0f : t.kind == 1 ? puck_h - 12.0f : std::max(puck_h - 18.0f, 8.0f);
      const float x = track.Min.x + w * t.pos;
      paint::Colour colour = 0;
      bool checked = true;
      if (ramp) {
        if (std::abs(x - handle_x) <= reach) {
          len = metric(&Metrics::slider_over_handle_len);
          colour = 0x4C141414u;
          checked = false;
        } else {
          colour = 0x6B141414u;
        }
      } else if (drag.mode == DragMode::Snap) {
        colour = themed(0xFF5C5C5Cu, 0xFFBDBDBDu);
      } else if (visible_fill && f_lo <= t.pos && t.pos <= f_hi) {
        colour = themed(0xFF262626u, 0xFFF0F0F0u);
      } else {
        colour = themed(0xFF3D3D3Du, 0xFFDCDCDCu);
      }
      float x0 = x - tw / 2.0f;
      if (visible_fill && std::abs(t.pos - f_lo) < 0.005f) {
        x0 = x;
      } else if (visible_fill && std::abs(t.pos - f_hi) < 0.005f) {
        x0 = x - tw;
      }
      if (checked && !(label_right + clearance <= x0 && x0 + tw <= value_left - clearance)) continue;
      drawn.push_back(t.pos);
      paint::fill_rect(list, ImRect(ImVec2(x0, mid - len / 2.0f), ImVec2(x0 + tw, mid + len / 2.0f)),
                       paint::Corners::all(std::round(tw / 2.0f)), colour);
    }
    if (ramp) paint::fill_circle(list, ImVec2(handle_x, mid), puck_h / 2.0f, 0xFFFFFFFFu);

    // Label, heart, value, chip.
    const bool bright = a.colouring.kind == TrackColouring::Kind::HueFill || a.switch_state == SliderSwitch::On;
    const paint::Colour dim_ink = themed(0xFFA3A3A3u, 0xFF4A4A4Au);
    const paint::Colour bright_ink = themed(0xFFF0F0F0u, 0xFF1A1A1Au);
    const paint::Colour label_ink = ramp ? 0xB8141414u : bright ? bright_ink : dim_ink;
    if (!prefix.empty()) {
      paint::text_left_middle(list, ImVec2(label_x, mid), label_family, label_size, prefix, paint::scaled(label_ink, 0.7f));
    }
    paint::text_left_middle(list, ImVec2(label_x + prefix_w, mid), label_family, label_size, a.label, label_ink);
    if (out.heart) {
      if (a.heart == Heart::Outline) {
        paint_icon(list, *out.heart, "heart", themed(0xFF8A8A8Au, 0xFF5C5C5Cu));
      } else {
        paint_icon(list, *out.heart, "heart-fill", accent_colour());
      }
    }
    const paint::Colour value_ink = ramp                   ? 0xE6141414u
                                    : a.note               ? dim_ink
                                    : changed_from_default ? themed(0xFFFFFFFFu, 0xFF000000u)
                                    : a.colouring.kind == TrackColouring::Kind::HueFill ? bright_ink
                                                                                        : dim_ink;
    paint::text_left_middle(list, ImVec2(value_right - value_w, mid), value_family, value_size, value_text, value_ink);
    if (chip) {
      const float chip_h = metric(&Metrics::slider_chip_h);
      const float right = value_right - value_w - item_gap;
      const ImRect box(ImVec2(right - chip_w, mid - chip_h / 2.0f), ImVec2(right, mid + chip_h / 2.0f));
      paint::fill_rect(list, box, paint::Corners::all(std::trunc(chip_h / 2.0f)), themed(0xFF303030u, 0xFFE4E4E4u));
      const float size = font(&Fonts::chip);
      const float tw = paint::text_width(paint::kProportional, size, *chip);
      paint::text_left_middle(list, ImVec2((box.Min.x + box.Max.x - tw) / 2.0f, mid), paint::kProportional, size, *chip,
                              dim_ink);
    }
  }
  if (switch_rect) {
    bool on = a.switch_state == SliderSwitch::On;
    out.switch_clicked = toggle(SwitchSpec{SwitchForm::Plain, {}, &on, !inert}, *switch_rect).changed;
  }
  out.response = r;
  return out;
}

bool triple_strip(std::string_view label, float (&values)[3]) {
  const float row_h = metric(&Metrics::row_h);
  const RowFrame frame = control_response({.height = row_h, .right = RowInset::PickerGroup});
  const ImRect& inner = frame.inner;
  const float mid = (inner.Min.y + inner.Max.y) / 2.0f;
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (frame.response.visible) {
    paint::text_left_middle(list, ImVec2(inner.Min.x, mid), kMedium, font(&Fonts::label), label,
                            themed(0xFFA3A3A3u, 0xFF4A4A4Au));
  }
  const float gap = metric(&Metrics::cell_gap);
  const float inset = metric(&Metrics::group_inset);
  const float c = (inner.GetWidth() * metric(&Metrics::triple_share) - 2.0f * gap) / 3.0f;
  const float h = row_h - 2.0f * inset;
  const ImGuiID base = ui::id_of(ui::id_of(ImGui::GetCurrentWindow()->IDStack.back(), "trip"), label);
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    const float x = inner.Max.x - static_cast<float>(3 - i) * (gap + c) + gap;
    const ImRect cell(ImVec2(x, mid - h / 2.0f), ImVec2(x + c, mid + h / 2.0f));
    const ui::Response r = ui::interact(ui::id_of(base, "cell", i), cell, ui::kDrag);
    if (r.dragged) {
      values[i] += 0.01f * ImGui::GetIO().MouseDelta.x;
      changed = true;
    }
    if (r.hovered) ui::set_cursor(ui::Cursor::ResizeHorizontal);
    if (!r.visible) continue;
    paint::fill_rect(list, cell, paint::Corners::all(std::round(metric(&Metrics::row_r) - inset)),
                     r.hovered ? themed(0xFF4D4D4Du, 0xFFFFFFFFu) : themed(0xFF303030u, 0xFFE4E4E4u));
    const std::string text = fmt::format("{:.2f}", values[i]);
    const float size = font(&Fonts::cell);
    const float tw = paint::text_width(paint::kProportional, size, text);
    paint::text_left_middle(list, ImVec2((cell.Min.x + cell.Max.x - tw) / 2.0f, mid), paint::kProportional, size, text,
                            themed(0xFFF0F0F0u, 0xFF1A1A1Au));
  }
  return changed;
}

}  // namespace tintaver::sidebar::widgets

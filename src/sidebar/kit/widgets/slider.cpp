/*
 * Builds the slider row and a strip of three draggable numbers. slider_widget allocates the row,
 * places its parts, and lets the pointer change the value before any text or track position is
 * computed, so the frame shows the new value. Texts are measured before ticks are painted, as
 * ticks must keep clear of them. State that outlives a frame (the drag anchor, a pending double
 * click, whether a press began on the switch) is kept in ui::memory under ids derived from the
 * row's, and is cleared once the functions that use it see the press ended.
 */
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

// A smaller difference than this does not count as a change, so holding the pointer still reports
// none. It is absolute and does not scale with the range.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr std::string_view kMedium = "InterTightMedium";
constexpr std::string_view kSemiBold = "InterTightSemiBold";

// Where the pointer and the value stood when the current drag rate took effect. The rate is kept
// so that a change of it can be noticed.
struct Anchor {
  float x = 0.0f, value = 0.0f, rate = 0.0f;
};

bool pointer_down_on(const ui::Response& r) {
  return r.dragged || r.pressed;
}

}  // namespace

// Gives the point a relative drag is measured from. The first call stores the pointer and value as
// they are, so the drag begins with no movement; a different rate starts again from the current
// ones, so the value does not jump when the rate changes under a held pointer. The old entry is
// removed first so that get_or stores the new one.
std::pair<float, float> drag_anchor(ImGuiID id, float rate, float pointer_x, float value) {
  ui::Memory& m = ui::memory();
  Anchor* a = m.find<Anchor>(id);
  if (a == nullptr || a->rate != rate) {
    m.remove(id);
    a = &m.get_or(id, Anchor{pointer_x, value, rate});
  }
  return {a->x, a->value};
}

// Turns the pointer into a track fraction, the fraction into a value, and the value into a mark or
// step where the mode asks for it. A double click's reset is handled before the test for a held
// button, since it happens on release. The mode is returned even when the value did not move, so
// the row can show it for as long as the pointer is held.
DragResult slider_drag(const ui::Response& r, const ImRect& track, float& value, const DragConfig& c) {
  const ImGuiID anchor_id = ui::id_of(r.id, "rate-anchor");
  // A double click resets on the release that ends it, as a click does.
  const ImGuiID double_id = ui::id_of(r.id, "double-click");
  ui::Memory& m = ui::memory();
  const bool active = pointer_down_on(r) && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  // Dropped between presses, or the next relative drag would start from the last one's place.
  if (!active) m.remove(anchor_id);
  if (r.double_clicked) m.get_or(double_id, true);
  // Read before the line below erases it: on the releasing frame the pointer is already up, yet
  // the click still has to know it ended a double press.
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
  // Fine wins when both modifiers are held.
  const DragMode mode = fine ? DragMode::Fine : ui::snap_modifier() ? DragMode::Snap : DragMode::Normal;
  const float rate = fine ? 0.15f : 1.0f;
  // At least 1, so a track squeezed to nothing does not divide by zero.
  const float width = std::max(track.GetWidth(), 1.0f);
  float t = 0.0f;
  if (fine || c.relative) {
    const auto [ax, av] = drag_anchor(anchor_id, rate, pointer_x, value);
    // Counted from the anchor and not from the last frame, so rounding does not build up. At rate
    // 0.15 on a track 200 wide, 40 points of travel add 0.03, taking a fraction of 0.5 to 0.53.
    t = ui::safe_clamp(rate * (pointer_x - ax) / width + track_fraction(av, c.scale, c.min, c.max), 0.0f,
                       1.0f);
  } else {
    // Without this, a fine drag begun later in the same press could reuse an old anchor; now it
    // starts from the value reached here.
    m.remove(anchor_id);
    // An absolute drag puts the value under the pointer at once: on a track 200 wide starting at
    // 100, a pointer at 150 gives 0.25.
    t = ui::safe_clamp((pointer_x - track.Min.x) / width, 0.0f, 1.0f);
  }
  float next = track_value(t, c.scale, c.min, c.max);
  // The marks are compared by nearness to the pointer's fraction t. With no marks a snap drag
  // leaves the value unrounded, as the step below applies to normal drags only.
  if (mode == DragMode::Snap && !c.marks.empty()) {
    next = *std::min_element(c.marks.begin(), c.marks.end(),
                             [&](float a, float b) { return nearer_mark(t, a, b, c.scale, c.min, c.max); });
  } else if (mode == DragMode::Normal && c.step && *c.step > 0.0f) {
    // Multiples are counted from 0 and not from the minimum: a step of 0.25 turns 0.6 into
    // round(2.4) * 0.25 = 0.5.
    next = std::round(next / *c.step) * *c.step;
  }
  if (std::abs(next - value) > kEpsilon) {
    value = next;
    return {true, mode};
  }
  return {false, mode};
}

// Decided once, on the first call of a press, from where the press began, and remembered until
// release. A press that starts on the switch and slides off it therefore never starts moving the
// value, and one that starts on the track may cross the switch.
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
  return paint::text_width(paint::kProportional, font(&Fonts::chip), text) +
         2.0f * metric(&Metrics::slider_chip_pad_x);
}

// Kind 0 is the default, 1 the origin or a mark on a slider without a step, 2 a mark on a stepped
// one. Order matters: paint_ticks skips a tick too close to one already drawn, so the origin comes
// before the marks.
std::vector<Tick> slider_ticks(const SliderArgs& a, std::span<const float> marks) {
  const auto f = [&](float v) { return track_fraction(v, a.scale, a.min, a.max); };
  std::vector<Tick> ticks;
  const float origin = a.fill_origin.value_or(0.0f);
  // An origin at either end of the range gets no tick, as the comparisons are strict.
  if ((a.fill_origin || a.is_signed) && a.min < origin && origin < a.max) ticks.push_back({f(origin), 1});
  for (float m : marks) ticks.push_back({f(m), static_cast<std::uint8_t>(a.step ? 2 : 1)});
  // The default shows only while the value differs from it. Ticks within 0.006 of it give way, so
  // with the default at 0.5 a mark at 0.503 goes and the default's tick stands in its place.
  if (a.default_value && a.value != nullptr && std::abs(*a.value - *a.default_value) > 1e-9f) {
    const float d = f(*a.default_value);
    std::erase_if(ticks, [d](const Tick& t) { return std::abs(t.pos - d) < 0.006f; });
    ticks.push_back({d, 0});
  }
  return ticks;
}

namespace {

// Where a slider row's parts sit: the track the value spans (right of the switch when
// one rides at the row's left), the label's left and the value's right edge.
struct SliderPlaces {
  ImRect row, inner, track;
  std::optional<ImRect> switch_rect;
  float mid = 0.0f, item_gap = 0.0f, heart_size = 0.0f, label_x = 0.0f, value_right = 0.0f;
};

// Everything is placed from the frame's rectangles and centred on the row's middle. The label
// starts after the switch and the value ends before the heart, when the row has them.
SliderPlaces slider_places(const SliderArgs& a, const RowFrame& frame, bool has_switch) {
  SliderPlaces p;
  p.row = frame.row;
  p.inner = frame.inner;
  p.mid = (p.row.Min.y + p.row.Max.y) / 2.0f;
  // The track runs to the row's own edges and not to the padded content, so a full fill reaches
  // the rounded ends.
  p.track = ImRect(p.row.Min, p.row.Max);
  if (has_switch) {
    const ImVec2 size = switch_size();
    p.switch_rect = ImRect(ImVec2(p.inner.Min.x, p.mid - size.y / 2.0f),
                           ImVec2(p.inner.Min.x + size.x, p.mid + size.y / 2.0f));
    p.track.Min.x = p.switch_rect->Max.x + metric(&Metrics::puck_inset);
  }
  p.item_gap = metric(&Metrics::row_item_gap);
  p.heart_size = metric(&Metrics::slider_heart);
  p.label_x = p.inner.Min.x + (has_switch ? metric(&Metrics::switch_w) + p.item_gap : 0.0f);
  p.value_right = p.inner.Max.x - (a.heart != Heart::None ? p.heart_size + p.item_gap : 0.0f);
  return p;
}

// Moves the value by the pointer, unless the row is inert or the press began on its
// switch, and shows the resize cursor over the track.
DragResult slider_interaction(const SliderArgs& a, ui::Response& r, const SliderPlaces& p,
                              std::span<const float> marks, float& value) {
  const bool inert = a.note.has_value();
  DragResult drag;
  // Asked on an inert row too, so the remembered press is still forgotten on release.
  const bool on_switch = p.switch_rect && press_began_on_switch(p.switch_rect, r);
  if (!inert && !on_switch) {
    drag = slider_drag(r, p.track, value,
                       {.step = a.step,
                        .default_value = a.default_value,
                        .scale = a.scale,
                        .marks = marks,
                        .min = a.min,
                        .max = a.max,
                        .relative = false});
  }
  r.changed = drag.changed;
  // Over the switch the cursor is left alone, as a press there does not drag.
  if (r.hovered && !inert && !(p.switch_rect && p.switch_rect->Contains(ImGui::GetIO().MousePos)))
    ui::set_cursor(ui::Cursor::ResizeHorizontal);
  return drag;
}

// The row's texts, their fonts and widths, and the span between the label's right
// and the value's left (with its chip and heart) that ticks may show in.
struct SliderTexts {
  bool changed_from_default = false;
  std::string value_text, prefix;
  float label_size = 0.0f, value_size = 0.0f;
  std::string_view label_family, value_family;
  float prefix_w = 0.0f, value_w = 0.0f;
  std::optional<std::string_view> chip;
  float chip_w = 0.0f, label_right = 0.0f, value_left = 0.0f;
};

// Chooses and measures the texts for the value as it stands after the drag. A note replaces the
// value, then a text given by the caller, and only then is the number formatted.
SliderTexts slider_texts(const SliderArgs& a, const SliderPlaces& p, float value, DragMode mode) {
  const bool ramp = a.colouring.is_ramp();
  SliderTexts t;
  t.changed_from_default = a.default_value && std::abs(value - *a.default_value) > 1e-9f;
  if (a.note) {
    t.value_text = std::string(*a.note);
  } else if (a.value_text) {
    t.value_text = std::string(*a.value_text);
  } else {
    ValueFormat format = a.format;
    // A fine drag moves in smaller amounts, so one more decimal is shown; percentages keep theirs.
    if (mode == DragMode::Fine && !format.percent) ++format.decimals;
    t.value_text = format_value(format, value);
  }
  t.label_size = ramp ? font(&Fonts::on_colour) : font(&Fonts::label);
  t.label_family = ramp ? kSemiBold : kMedium;
  t.value_size = ramp ? font(&Fonts::on_colour) : font(&Fonts::value);
  t.value_family = ramp ? kSemiBold : t.changed_from_default ? kMedium : paint::kProportional;
  if (a.note && !ramp) {
    t.value_size = font(&Fonts::note);
    t.value_family = paint::kProportional;
  }
  t.prefix = a.label_prefix.empty() ? std::string() : fmt::format("{} · ", a.label_prefix);
  t.prefix_w = paint::text_width(t.label_family, t.label_size, t.prefix);
  const float label_w = t.prefix_w + paint::text_width(t.label_family, t.label_size, a.label);
  t.value_w = paint::text_width(t.value_family, t.value_size, t.value_text);
  // While a modifier is held during a drag, its name takes the place of the caller's chip.
  t.chip = mode == DragMode::Fine   ? std::optional<std::string_view>("fine")
           : mode == DragMode::Snap ? std::optional<std::string_view>("snap")
                                    : a.chip_text;
  t.chip_w = t.chip ? chip_width(*t.chip) : 0.0f;
  // The room taken at the right, gaps included: a value of 40, a heart of 16 and a chip of 30 with
  // gaps of 6 take 40 + 22 + 36 = 98, so with the content ending at 300 value_left is 202.
  const float reserve = t.value_w + (a.heart != Heart::None ? p.heart_size + p.item_gap : 0.0f) +
                        (t.chip ? t.chip_w + p.item_gap : 0.0f);
  t.label_right = p.label_x + label_w;
  t.value_left = p.inner.Max.x - reserve;
  return t;
}

// Where the value stands on the track: the filled span's ends as track fractions,
// the handle's x and the puck's height.
struct TrackSpan {
  float f_lo = 0.0f, f_hi = 0.0f, width = 0.0f, handle_x = 0.0f, puck_h = 0.0f;
  bool visible_fill = false;
};

// The fill starts at the given origin, else at 0 for a signed slider, else at the minimum, and the
// smaller fraction is put first so a value below the start fills leftwards. On a linear range of
// -1 to 1, a signed value of 0.5 fills from 0.5 to 0.75.
TrackSpan track_span(const SliderArgs& a, const SliderPlaces& p, float value) {
  const auto f = [&](float v) { return track_fraction(v, a.scale, a.min, a.max); };
  const float f_value = f(value);
  const float start_value = a.fill_origin ? *a.fill_origin : a.is_signed ? 0.0f : a.min;
  const float f_start = f(start_value);
  TrackSpan s;
  s.f_lo = std::min(f_start, f_value);
  s.f_hi = std::max(f_start, f_value);
  s.width = p.track.GetWidth();
  s.puck_h = metric(&Metrics::row_h) - 2.0f * metric(&Metrics::puck_inset);
  s.handle_x = p.track.Min.x + s.width * f_value;
  // Used for the ticks' colour and alignment only; paint_track has its own limit for drawing the
  // fill.
  s.visible_fill = s.f_hi - s.f_lo > 0.02f;
  return s;
}

// The track's colour ramp, its fill from the start value to the value, and the grain
// of a noise track.
void paint_track(ImDrawList* list, const SliderArgs& a, const SliderPlaces& p, const TrackSpan& s,
                 bool light) {
  const ImRect& row = p.row;
  const float radius = row_radius(row.GetHeight());
  // The ramp covers the whole row, the part under a switch included.
  if (a.colouring.is_ramp()) ramp_mesh(a.colouring, list, row, radius);
  if (const auto fill = fill_colour(a.colouring, light)) {
    const float x0 = p.track.Min.x + s.width * s.f_lo, x1 = p.track.Min.x + s.width * s.f_hi;
    if (x1 - x0 > 0.5f) {
      // An end is rounded only where it meets the row's own end; elsewhere it is cut square. With
      // a switch the track starts further in, so the left end stays square even at fraction 0.
      const float left_r = s.f_lo <= 0.001f && p.track.Min.x - row.Min.x <= 0.5f ? radius : 0.0f;
      const float right_r = s.f_hi >= 0.999f ? radius : 0.0f;
      const paint::Colour c = a.switch_state == SliderSwitch::Off ? paint::scaled(*fill, 0.45f) : *fill;
      paint::fill_rect(list, ImRect(ImVec2(x0, row.Min.y), ImVec2(x1, row.Max.y)),
                       {left_r, right_r, right_r, left_r}, c);
    }
  }
  if (a.colouring.kind == TrackColouring::Kind::Noise) {
    // The cell size is in pixels, so it is divided by the pixels per point to get layout units.
    paint_grain(list, row, p.track.Min.x + s.width * s.f_lo, s.handle_x,
                metric(&Metrics::slider_cell_px) / paint::pixels_per_point(), light);
  }
}

// The ticks of the origin, the marks and the default, each once, none under the texts
// (on a ramp a tick near the handle shortens instead).
void paint_ticks(ImDrawList* list, const SliderArgs& a, const SliderPlaces& p, const TrackSpan& s,
                 const SliderTexts& t, std::span<const float> marks, DragMode mode) {
  const bool ramp = a.colouring.is_ramp();
  std::vector<float> drawn;
  const float reach = metric(&Metrics::slider_over_handle_reach);
  const float clearance = metric(&Metrics::slider_text_clearance);
  for (const Tick& tick : slider_ticks(a, marks)) {
    // Ticks at the very ends would fall on the row's rounded edges.
    if (tick.pos < 0.005f || tick.pos > 0.995f) continue;
    if (std::any_of(drawn.begin(), drawn.end(), [&](float d) { return std::abs(d - tick.pos) < 0.015f; }))
      continue;
    const float tw = tick.kind == 2 ? 3.0f : 2.0f;
    // The default is longest and a step's mark shortest: a puck 28 high gives 24, 16 and 10.
    float len = tick.kind == 0   ? s.puck_h - 4.0f
                : tick.kind == 1 ? s.puck_h - 12.0f
                                 : std::max(s.puck_h - 18.0f, 8.0f);
    const float x = p.track.Min.x + s.width * tick.pos;
    paint::Colour colour = 0;
    bool checked = true;
    if (ramp) {
      // Near the handle on a ramp the tick turns short and faint, and it skips the text test
      // below.
      if (std::abs(x - s.handle_x) <= reach) {
        len = metric(&Metrics::slider_over_handle_len);
        colour = 0x4C141414u;
        checked = false;
      } else {
        colour = 0x6B141414u;
      }
    } else if (mode == DragMode::Snap) {
      colour = themed(0xFF5C5C5Cu, 0xFFBDBDBDu);
    } else if (s.visible_fill && s.f_lo <= tick.pos && tick.pos <= s.f_hi) {
      colour = themed(0xFF262626u, 0xFFF0F0F0u);
    } else {
      colour = themed(0xFF3D3D3Du, 0xFFDCDCDCu);
    }
    float x0 = x - tw / 2.0f;
    // A tick at an end of the fill is shifted to lie wholly inside it; elsewhere it is centred on
    // its position.
    if (s.visible_fill && std::abs(tick.pos - s.f_lo) < 0.005f) {
      x0 = x;
    } else if (s.visible_fill && std::abs(tick.pos - s.f_hi) < 0.005f) {
      x0 = x - tw;
    }
    // The tick's whole width must fit between the texts with the clearance on both sides. A tick
    // dropped here is not recorded as drawn, so it does not keep out a later one close to it.
    if (checked && !(t.label_right + clearance <= x0 && x0 + tw <= t.value_left - clearance)) continue;
    drawn.push_back(tick.pos);
    paint::fill_rect(list, ImRect(ImVec2(x0, p.mid - len / 2.0f), ImVec2(x0 + tw, p.mid + len / 2.0f)),
                     paint::Corners::all(std::round(tw / 2.0f)), colour);
  }
}

// The label (with its prefix), the heart, the value and the chip.
void paint_slider_texts(ImDrawList* list, const SliderArgs& a, const SliderPlaces& p, const SliderTexts& t,
                        const std::optional<ImRect>& heart) {
  const bool ramp = a.colouring.is_ramp();
  const float mid = p.mid;
  // A hue fill or a switch that is on brightens the label; a ramp overrides both with its dark
  // ink.
  const bool bright = a.colouring.kind == TrackColouring::Kind::HueFill || a.switch_state == SliderSwitch::On;
  const paint::Colour dim_ink = themed(0xFFA3A3A3u, 0xFF4A4A4Au);
  const paint::Colour bright_ink = themed(0xFFF0F0F0u, 0xFF1A1A1Au);
  const paint::Colour label_ink = ramp ? 0xB8141414u : bright ? bright_ink : dim_ink;
  if (!t.prefix.empty()) {
    paint::text_left_middle(list, ImVec2(p.label_x, mid), t.label_family, t.label_size, t.prefix,
                            paint::scaled(label_ink, 0.7f));
  }
  paint::text_left_middle(list, ImVec2(p.label_x + t.prefix_w, mid), t.label_family, t.label_size, a.label,
                          label_ink);
  if (heart) {
    if (a.heart == Heart::Outline) {
      paint_icon(list, *heart, "heart", themed(0xFF8A8A8Au, 0xFF5C5C5Cu));
    } else {
      paint_icon(list, *heart, "heart-fill", accent_colour());
    }
  }
  // The first match wins: ramp, note, changed from the default, hue fill, then the dim ink.
  const paint::Colour value_ink = ramp                     ? 0xE6141414u
                                  : a.note                 ? dim_ink
                                  : t.changed_from_default ? themed(0xFFFFFFFFu, 0xFF000000u)
                                  : a.colouring.kind == TrackColouring::Kind::HueFill ? bright_ink
                                                                                      : dim_ink;
  paint::text_left_middle(list, ImVec2(p.value_right - t.value_w, mid), t.value_family, t.value_size,
                          t.value_text, value_ink);
  if (t.chip) {
    const float chip_h = metric(&Metrics::slider_chip_h);
    // The chip sits one gap left of the value, in the room slider_texts reserved for it.
    const float right = p.value_right - t.value_w - p.item_gap;
    const ImRect box(ImVec2(right - t.chip_w, mid - chip_h / 2.0f), ImVec2(right, mid + chip_h / 2.0f));
    paint::fill_rect(list, box, paint::Corners::all(std::trunc(chip_h / 2.0f)),
                     themed(0xFF303030u, 0xFFE4E4E4u));
    const float size = font(&Fonts::chip);
    const float tw = paint::text_width(paint::kProportional, size, *t.chip);
    paint::text_left_middle(list, ImVec2((box.Min.x + box.Max.x - tw) / 2.0f, mid), paint::kProportional,
                            size, *t.chip, dim_ink);
  }
}

}  // namespace

// Runs one slider row for this frame and reports the response, the heart's rectangle and whether
// the switch was clicked. The heart is only drawn and located here; acting on a click in it is
// left to the caller.
SliderOutcome slider_widget(const SliderArgs& a) {
  SliderOutcome out;
  // With no value pointer the row works on this local 0, so a drag's result is lost when the
  // function returns.
  float dummy = 0.0f;
  float& value = a.value != nullptr ? *a.value : dummy;
  const bool inert = a.note.has_value();
  const bool ramp = a.colouring.is_ramp();
  const bool has_switch = a.switch_state != SliderSwitch::None;

  // The scope object lives until the function returns, so the switch drawn last is dimmed as well.
  paint::OpacityScope dim(inert ? 0.42f : 1.0f);
  // A ramp row gets a fully transparent fill because paint_track covers the row with the ramp;
  // hover highlighting is off for the same reason. An inert row senses hovering only.
  const RowFrame frame =
      control_response({.fill = ramp ? std::optional<paint::Colour>(0u) : std::nullopt,
                        .height = metric(&Metrics::row_h),
                        .hover_highlight = !ramp,
                        .left = has_switch ? RowInset::RidingSwitch : RowInset::Pad,
                        .sense = static_cast<std::uint8_t>(inert ? ui::kHover : ui::kClickDrag)});
  ui::Response r = frame.response;
  const SliderPlaces places = slider_places(a, frame, has_switch);

  // Interaction, before painting.
  const auto marks = slider_marks(a.min, a.max, a.step, a.mark_count, a.scale);
  const DragResult drag = slider_interaction(a, r, places, marks, value);

  const SliderTexts texts = slider_texts(a, places, value, drag.mode);
  if (a.heart != Heart::None) {
    const float mid = places.mid, size = places.heart_size, right = places.inner.Max.x;
    out.heart = ImRect(ImVec2(right - size, mid - size / 2.0f), ImVec2(right, mid + size / 2.0f));
  }

  if (r.visible && !ImGui::GetCurrentWindow()->SkipItems) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const TrackSpan span = track_span(a, places, value);
    paint_track(list, a, places, span, light_theme());
    paint_ticks(list, a, places, span, texts, marks, drag.mode);
    // Painted after the ticks, so the handle covers any beneath it, and before the texts, which
    // stay on top.
    if (ramp) paint::fill_circle(list, ImVec2(span.handle_x, places.mid), span.puck_h / 2.0f, 0xFFFFFFFFu);
    paint_slider_texts(list, a, places, texts, out.heart);
  }
  // Handled outside the visibility test and after the track, so it is painted over the fill. The
  // toggle gets a local copy of the state: the caller must act on switch_clicked to make the
  // change last.
  if (places.switch_rect) {
    bool on = a.switch_state == SliderSwitch::On;
    out.switch_clicked = toggle(SwitchSpec{SwitchForm::Plain, {}, &on, !inert}, *places.switch_rect).changed;
  }
  out.response = r;
  return out;
}

// Draws a label and three numbers, each changed by dragging sideways in its cell, and returns
// whether any was dragged this frame. The values are not clamped, so limits are up to the caller.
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
  // The cells take a share of the content's width, less the two gaps between them: 300 wide with a
  // share of 0.6 and gaps of 3 gives (180 - 6) / 3 = 58 each.
  const float c = (inner.GetWidth() * metric(&Metrics::triple_share) - 2.0f * gap) / 3.0f;
  const float h = row_h - 2.0f * inset;
  // The label is part of the id, so two strips under the same id stack entry need different labels
  // or their cells would share ids.
  const ImGuiID base = ui::id_of(ui::id_of(ImGui::GetCurrentWindow()->IDStack.back(), "trip"), label);
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    // Counted from the right, with one gap added back so that the last cell ends exactly at the
    // content's edge.
    const float x = inner.Max.x - static_cast<float>(3 - i) * (gap + c) + gap;
    const ImRect cell(ImVec2(x, mid - h / 2.0f), ImVec2(x + c, mid + h / 2.0f));
    const ui::Response r = ui::interact(ui::id_of(base, "cell", i), cell, ui::kDrag);
    if (r.dragged) {
      // Follows the pointer's movement and not its place: 10 points to the right add 0.10.
      values[i] += 0.01f * ImGui::GetIO().MouseDelta.x;
      changed = true;
    }
    if (r.hovered) ui::set_cursor(ui::Cursor::ResizeHorizontal);
    // Only the painting is skipped for a cell out of view; its input was handled above.
    if (!r.visible) continue;
    paint::fill_rect(list, cell, paint::Corners::all(std::round(metric(&Metrics::row_r) - inset)),
                     r.hovered ? themed(0xFF4D4D4Du, 0xFFFFFFFFu) : themed(0xFF303030u, 0xFFE4E4E4u));
    const std::string text = fmt::format("{:.2f}", values[i]);
    const float size = font(&Fonts::cell);
    const float tw = paint::text_width(paint::kProportional, size, text);
    paint::text_left_middle(list, ImVec2((cell.Min.x + cell.Max.x - tw) / 2.0f, mid), paint::kProportional,
                            size, text, themed(0xFFF0F0F0u, 0xFF1A1A1Au));
  }
  return changed;
}

}  // namespace tintaver::sidebar::widgets

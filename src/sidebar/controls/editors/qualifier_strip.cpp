/*
 * Draws and edits a band's qualifier windows, each held as four ascending handles with a gamma per
 * side. For each requested axis the window and its picture profile go to a strip, which lays out a
 * header and plot, paints them, and then handles the pointer. A drag start is resolved to a
 * StripGrab kept in the GUI's memory under the strip's id; later frames apply the drag from it,
 * and the end of the drag removes it. Painting comes before the drag is applied, so a moved handle
 * shows on the next frame. Hue handles may run past 360 degrees to stay ascending across the wrap,
 * which is why hue takes its own path in many places.
 */
#include "sidebar/controls/editors/qualifier_strip.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sidebar/controls/editors/common.hpp"
#include "sidebar/controls/editors/ramp_editor.hpp"
#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/kit/widgets/toggle.hpp"
#include "util/stop.hpp"

namespace tintaver::sidebar::editors {
namespace {

using film_simulation::axis_from_unit;
using film_simulation::axis_to_unit;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;
using widgets::themed;

// Strength of a switched-off strip; the fixed disabled colours below are the enabled bytes times
// this, rounded, such as 128 to 49 and 204 to 78.
constexpr float kDimmed = 0.38f;
constexpr float kLn6 = 1.7917595f;

float clamp01(float t) {
  return std::clamp(t, 0.0f, 1.0f);
}

// The unit position the shift rules use: the hue as turns, without wrapping.
float shift_unit(Axis axis, float v) {
  // Differences between hue handles must survive the wrap: 350 and 370 degrees give 0.972 and
  // 1.028 turns, still 0.056 apart.
  return axis == Axis::Hue ? v / 360.0f : axis_to_unit(axis, v);
}

// The hue value moved by whole turns to the turn nearest `centre`.
float near_turn(float v, float centre) {
  // For `v` 10 and `centre` 350 the quotient is -0.94, which rounds to -1, so the result is 370
  // rather than 10.
  return v - std::round((v - centre) / 360.0f) * 360.0f;
}

// Stores handles that a drag computed: the moved ones held against their neighbours
// after the unit conversion (which can round one past the next), then the invariant.
void store_handles(AxisWindow& w, std::array<float, 4> h, std::array<bool, 4> moved) {
  // A moved side is first held against the plateau edge that stays put, so a rounding error cannot
  // push one edge over the other.
  if (moved[1] && !moved[2]) h[1] = std::min(h[1], h[2]);
  if (moved[2] && !moved[1]) h[2] = std::max(h[2], h[1]);
  // The forward pass raises a moved handle to its left neighbour and the backward pass lowers it
  // to its right one; handles that did not move keep their exact values.
  for (int k = 1; k < 4; ++k)
    if (moved[k]) h[k] = std::max(h[k], h[k - 1]);
  for (int k = 2; k >= 0; --k)
    if (moved[k]) h[k] = std::min(h[k], h[k + 1]);
  // The order is checked before the window is written, since the painting and hit tests here rely
  // on ascending handles.
  if (const Status ordered = film_simulation::check_handles(h); !ordered.ok()) stop(ordered.message());
  w.handles = h;
}

// A hue window brought back to its first turn.
void first_turn(AxisWindow& w) {
  // The first handle decides the turn and all four move together, so their spacing is kept: -10,
  // 20, 40, 60 becomes 350, 380, 400, 420. The later handles may therefore stay above 360. A
  // non-finite turn count is left alone, as subtracting it would spoil all the handles.
  if (w.axis != Axis::Hue) return;
  const float turns = std::floor(w.handles[0] / 360.0f);
  if (turns == 0.0f || !std::isfinite(turns)) return;
  for (float& h : w.handles) h -= 360.0f * turns;
}

// The hue table of the hue strip's ground: (L, C) every 45 degrees.
constexpr float kHueTable[9][2] = {{0.62f, 0.20f}, {0.70f, 0.18f}, {0.80f, 0.17f},
                                   {0.82f, 0.19f}, {0.80f, 0.14f}, {0.72f, 0.13f},
                                   {0.60f, 0.17f}, {0.58f, 0.22f}, {0.62f, 0.20f}};

// Colour of the plot at unit position `t`: the axis value picks a base OKLCh colour, then the
// window's weight there fades it, so the ground itself shows the selection's shape.
paint::Colour ground_colour(const AxisWindow& w, float t, float chroma_hue) {
  const float v = axis_from_unit(w.axis, t);
  float l = 0.0f, c = 0.0f, h = 0.0f;
  switch (w.axis) {
    case Axis::Lightness:
      l = v, c = 0.02f, h = 250.0f;
      break;
    case Axis::Chroma:
      l = 0.70f + 0.04f * clamp01(v / film_simulation::kChromaTop), c = v;
      // fmod keeps the sign of its input, so a negative hue needs one more turn to land in 0 to
      // 360.
      h = std::fmod(chroma_hue, 360.0f);
      if (h < 0.0f) h += 360.0f;
      break;
    case Axis::Hue: {
      float m = std::fmod(v, 360.0f);
      if (m < 0.0f) m += 360.0f;
      const float x = std::clamp(m / 45.0f, 0.0f, 8.0f);
      // The cap at 7 keeps `k + 1` inside the nine rows even at 360 degrees. A hue of 100 gives
      // `x` 2.22, so rows 2 and 3 are mixed at 0.22 to a lightness of about 0.804.
      const int k = std::min(static_cast<int>(std::floor(x)), 7);
      const float f = x - static_cast<float>(k);
      l = kHueTable[k][0] + (kHueTable[k + 1][0] - kHueTable[k][0]) * f;
      c = kHueTable[k][1] + (kHueTable[k + 1][1] - kHueTable[k][1]) * f;
      h = v;
      break;
    }
  }
  // A switched-off window is shown unfaded, as if its weight were 1, and dimmed as a whole below.
  // With the window on, weight 0 still keeps half the lightness and 12 % of the chroma, so the
  // axis colours stay readable outside the window.
  const float weight = w.enabled ? clamp01(w.weight(v)) : 1.0f;
  const paint::Colour colour = oklch_colour(l * (0.5f + 0.5f * weight), c * (0.12f + 0.88f * weight), h);
  return w.enabled ? colour : paint::scaled(colour, kDimmed);
}

// Builds the ground as one mesh of vertical columns with a top and a bottom vertex each, letting
// the colours blend between columns.
void paint_ground(ImDrawList* list, const ImRect& plot, const AxisWindow& w, float chroma_hue) {
  const float width = plot.GetWidth(), height = plot.GetHeight();
  // At most 512 columns means at most 1026 vertices, well within the 16-bit indices.
  const int n = std::clamp(static_cast<int>(std::ceil(width / metric(&Metrics::track_strip_w))), 8, 512);
  const float r = std::max(0.0f, std::min(metric(&Metrics::complex_strip_plot_r), height / 2.0f));
  std::vector<paint::Vertex> vertices;
  std::vector<std::uint16_t> indices;
  vertices.reserve(static_cast<std::size_t>(n + 1) * 2);
  indices.reserve(static_cast<std::size_t>(n) * 6);
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const float x = plot.Min.x + t * width;
    // `d` is how far the column reaches into a rounded corner, and the inset follows the circle:
    // with radius 10, a column 4 from the edge has `d` 6 and an inset of 10 - 8 = 2.
    const float d = std::max({r - t * width, r - (width - t * width), 0.0f});
    const float inset = r > 0.0f && d > 0.0f ? r - std::sqrt(std::max(r * r - d * d, 0.0f)) : 0.0f;
    const paint::Colour colour = ground_colour(w, t, chroma_hue);
    vertices.push_back({ImVec2(x, plot.Min.y + inset), colour});
    vertices.push_back({ImVec2(x, plot.Max.y - inset), colour});
    if (i == n) break;
    const auto k = static_cast<std::uint16_t>(2 * i);
    // Two triangles join this column's vertex pair to the next one's; the last column has no right
    // neighbour, hence the break above.
    for (int o : {0, 2, 1, 1, 2, 3}) indices.push_back(static_cast<std::uint16_t>(k + o));
  }
  paint::mesh(list, vertices, indices);
}

// Draws the picture's distribution along the whole axis as a translucent area down to the plot's
// bottom, with a line along its top. `profile` must hold no more than 256 values, which the caller
// ensures by its size check.
void paint_profile(ImDrawList* list, const ImRect& plot, const AxisWindow& w,
                   std::span<const float> profile) {
  std::array<float, 256> bins{};
  std::copy(profile.begin(), profile.end(), bins.begin());
  const auto points = film_simulation::fill_axis_ramp(
      w.axis, 0.0f, axis_span(w.axis), bins, {plot.Min.x, plot.Min.y, plot.GetWidth(), plot.GetHeight()});
  const paint::Colour fill = w.enabled ? paint::argb(46, 46, 46, 46) : paint::argb(17, 17, 17, 17);
  const paint::Colour line = w.enabled ? paint::argb(36, 36, 36, 36) : paint::argb(14, 14, 14, 14);
  std::vector<paint::Vertex> vertices;
  std::vector<std::uint16_t> indices;
  std::vector<ImVec2> stroke;
  for (std::size_t i = 0; i < points.size(); ++i) {
    vertices.push_back({ImVec2(points[i].x, points[i].y), fill});
    vertices.push_back({ImVec2(points[i].x, plot.Max.y), fill});
    stroke.emplace_back(points[i].x, points[i].y);
    if (i + 1 == points.size()) break;
    const auto k = static_cast<std::uint16_t>(2 * i);
    for (int o : {0, 2, 1, 1, 2, 3}) indices.push_back(static_cast<std::uint16_t>(k + o));
  }
  paint::mesh(list, vertices, indices);
  list->AddPolyline(stroke.data(), static_cast<int>(stroke.size()), paint::ink(line), ImDrawFlags_None, 1.5f);
}

// Tells which markers are drawn enlarged. A side lights its fade end and plateau edge together,
// the body lights all four, and a gamma grab lights none because no handle moves.
bool active_handle(const StripGrab& g, int k) {
  switch (g.kind) {
    case StripGrab::Kind::Handle:
      return g.index == k;
    case StripGrab::Kind::Side:
      return g.index == 0 ? k <= 1 : k >= 2;
    case StripGrab::Kind::Body:
      return true;
    default:
      return false;
  }
}

void paint_markers(ImDrawList* list, const AxisWindow& w, const StripPlot& plot, const StripGrab& grab,
                   float diamond_y, float knob_y) {
  const ImRect& r = plot.rect;
  const bool on = w.enabled;
  const float dash = metric(&Metrics::complex_strip_fade_dash);
  // Half the diagonal of a square with the metric's side length, as the diamond is that square
  // stood on its corner; a side of 8 gives about 5.66.
  const float reach = metric(&Metrics::complex_strip_diamond) * std::sqrt(2.0f) / 2.0f;
  for (int k : {0, 3}) {
    const float x = strip_x_of(w.axis, plot, w.handles[static_cast<std::size_t>(k)]);
    paint::dashed_line(list, ImVec2(x, r.Min.y), ImVec2(x, r.Max.y),
                       on ? paint::argb(128, 128, 128, 128) : paint::argb(49, 49, 49, 49), 1.0f, dash);
    const bool active = active_handle(grab, k);
    const float s = active ? reach * 1.3f : reach;
    const paint::Colour fill = active ? (on ? 0xFFFFFFFFu : paint::argb(97, 97, 97, 97))
                                      : (on ? paint::argb(204, 204, 204, 204) : paint::argb(78, 78, 78, 78));
    list->AddQuadFilled(ImVec2(x, diamond_y - s), ImVec2(x + s, diamond_y), ImVec2(x, diamond_y + s),
                        ImVec2(x - s, diamond_y), paint::ink(fill));
  }
  const float edge = metric(&Metrics::complex_strip_edge_w), hr = metric(&Metrics::complex_strip_handle_r);
  const paint::Colour colour = on ? 0xFFFFFFFFu : paint::argb(97, 97, 97, 97);
  // The plateau edges are painted after the fade ends, so their lines and knobs stay on top where
  // handles coincide.
  for (int k : {1, 2}) {
    const float x = strip_x_of(w.axis, plot, w.handles[static_cast<std::size_t>(k)]);
    paint::fill_rect(list, ImRect(ImVec2(x - edge / 2.0f, r.Min.y), ImVec2(x + edge / 2.0f, r.Max.y)), {},
                     colour);
    const float radius = active_handle(grab, k) ? hr + 1.3f : hr;
    paint::fill_circle(list, ImVec2(x, knob_y + 1.0f), radius + 1.0f, paint::argb(90, 0, 0, 0));
    paint::fill_circle(list, ImVec2(x, knob_y), radius, colour);
  }
}

}  // namespace

float strip_unit_at(const StripPlot& plot, float x) {
  // Inverse of strip_x_of, clamped to the axis: in a plot starting at 100, 208 wide with an inset
  // of 4, an `x` of 204 gives (204 - 104) / 200 = 0.5.
  return clamp01((x - plot.rect.Min.x - plot.inset) / (plot.rect.GetWidth() - 2.0f * plot.inset));
}

float strip_x_of(Axis axis, const StripPlot& plot, float value) {
  return plot.rect.Min.x + plot.inset +
         axis_to_unit(axis, value) * (plot.rect.GetWidth() - 2.0f * plot.inset);
}

StripGrab strip_grab(const AxisWindow& w, const StripPlot& plot, ImVec2 p, float reach, float diamond_y,
                     float knob_y) {
  const auto& h = w.handles;
  int best = -1;
  float best_dy = 0.0f;
  int best_side = 0;
  for (int k = 0; k < 4; ++k) {
    const float x = strip_x_of(w.axis, plot, h[static_cast<std::size_t>(k)]);
    if (std::fabs(p.x - x) > reach) continue;
    // Knobs and diamonds sit at different heights, so the pointer's height chooses between a fade
    // end and a plateau edge that share the same `x`.
    const float dy = std::fabs(p.y - (k == 1 || k == 2 ? knob_y : diamond_y));
    // 0 means the pointer is on the handle's outer side: left for the low pair, right for the high
    // pair. When both knobs coincide, a press to the right takes handle 2 and one to the left
    // takes handle 1, so a closed plateau can be opened either way.
    const int side = (k <= 1 ? p.x <= x : p.x > x) ? 0 : 1;
    if (best < 0 || dy < best_dy || (dy == best_dy && side < best_side)) {
      best = k;
      best_dy = dy;
      best_side = side;
    }
  }
  if (best >= 0) return {StripGrab::Kind::Handle, static_cast<std::uint8_t>(best)};
  const float u = strip_unit_at(plot, p.x);
  float v = axis_from_unit(w.axis, u);
  // The strip yields a hue within one turn while the handles may lie beyond it; with outer handles
  // at 350 and 390, a pointer at 10 degrees must be compared as 370.
  if (w.axis == Axis::Hue) v = near_turn(v, (h[0] + h[3]) / 2.0f);
  if (h[0] < v && v < h[1]) return {StripGrab::Kind::Side, 0, u};
  if (h[2] < v && v < h[3]) return {StripGrab::Kind::Side, 1, u};
  if (h[1] <= v && v <= h[2]) {
    const float x1 = strip_x_of(w.axis, plot, h[1]), x2 = strip_x_of(w.axis, plot, h[2]);
    // The plateau is split into thirds on screen: the outer ones take the nearer side, the middle
    // one the whole window. With edges at 100 and 160, a press at 115 gives 0.25 and takes the low
    // side. The small floor avoids dividing by zero on an empty plateau.
    const float f = clamp01((p.x - x1) / std::max(x2 - x1, 0.000001f));
    if (f < 1.0f / 3.0f) return {StripGrab::Kind::Side, 0, u};
    if (f > 2.0f / 3.0f) return {StripGrab::Kind::Side, 1, u};
    return {StripGrab::Kind::Body, 0, u};
  }
  return {};
}

std::array<bool, 4> moved_handles(const StripGrab& grab) {
  if (grab.kind == StripGrab::Kind::Body) return {true, true, true, true};
  if (grab.kind != StripGrab::Kind::Side) return {false, false, false, false};
  return grab.index == 0 ? std::array<bool, 4>{true, true, false, false}
                         : std::array<bool, 4>{false, false, true, true};
}

float allowed_shift(Axis axis, const std::array<float, 4>& h, std::array<bool, 4> moved, float s) {
  // Hue has no ends to stop at, so this limit applies to the other axes alone. Moved handles at
  // 0.6 and 0.8 allow shifts from -0.6 to 0.2.
  if (axis != Axis::Hue) {
    float lo = 1.0f, hi = 0.0f;
    for (int k = 0; k < 4; ++k) {
      if (!moved[static_cast<std::size_t>(k)]) continue;
      const float u = axis_to_unit(axis, h[static_cast<std::size_t>(k)]);
      lo = std::min(lo, u);
      hi = std::max(hi, u);
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    s = std::clamp(s, -lo, std::max(1.0f - hi, -lo));
  }
  const bool low = moved[0] && !moved[2], high = moved[2] && !moved[0];
  // A single side may close the plateau but not cross it: edges at 0.4 and 0.5 cut a low-side
  // shift of 0.2 to 0.1. A body drag moves both edges and skips both limits.
  if (low) s = std::min(s, shift_unit(axis, h[2]) - shift_unit(axis, h[1]));
  if (high) s = std::max(s, shift_unit(axis, h[1]) - shift_unit(axis, h[2]));
  return s;
}

float dragged_gamma(float at_press, float press_y, float y) {
  // Screen y grows downwards, so moving up raises the gamma. From a gamma of 1, 30 points up gives
  // 0.5 steps and about 1.57; the full 60 give about 2.45.
  const float steps = std::clamp((press_y - y) / 60.0f, -1.0f, 1.0f);
  return std::clamp(at_press * std::exp(steps * kLn6 / 2.0f), 0.5f, 3.0f);
}

bool apply_strip_drag(StripGrab& grab, AxisWindow& w, const StripPlot& plot, ImVec2 pointer) {
  switch (grab.kind) {
    case StripGrab::Kind::None:
      return false;
    case StripGrab::Kind::Gamma: {
      float& gamma = grab.index == 0 ? w.gamma_lo : w.gamma_hi;
      // Computed from the gamma and height stored at the press, not from the last frame, so
      // returning the pointer to its start restores the gamma (within its range).
      gamma = dragged_gamma(grab.b, grab.a, pointer.y);
      return true;
    }
    case StripGrab::Kind::Handle: {
      float v = axis_from_unit(w.axis, strip_unit_at(plot, pointer.x));
      // Takes the turn nearest the held handle, so dragging across the wrap does not make it jump
      // by a full circle.
      if (w.axis == Axis::Hue) v = near_turn(v, w.handles[grab.index]);
      w.move_handle(grab.index, v);
      first_turn(w);
      return true;
    }
    case StripGrab::Kind::Side:
    case StripGrab::Kind::Body:
      break;
  }
  const float at = strip_unit_at(plot, pointer.x);
  const std::array<bool, 4> moved = moved_handles(grab);
  const float s = allowed_shift(w.axis, w.handles, moved, at - grab.a);
  // Recorded even when the shift was cut short, so after pushing against a limit the window
  // follows as soon as the pointer turns back.
  grab.a = at;
  if (s == 0.0f) return false;
  std::array<float, 4> h = w.handles;
  for (std::size_t k = 0; k < 4; ++k) {
    if (!moved[k]) continue;
    // Hue shifts in unwrapped turns and may leave the first one until first_turn below; other axes
    // go through unit space, clamped again because the sum can round past an end.
    h[k] = w.axis == Axis::Hue ? (h[k] / 360.0f + s) * 360.0f
                               : axis_from_unit(w.axis, clamp01(axis_to_unit(w.axis, h[k]) + s));
  }
  store_handles(w, h, moved);
  first_turn(w);
  return true;
}

std::string plateau_text(const AxisWindow& w) {
  // Hue edges are printed as stored, so a window across the wrap can read 350° – 380°.
  if (w.axis == Axis::Hue) return fmt::format("{:.0f}° – {:.0f}°", w.handles[1], w.handles[2]);
  return fmt::format("{:.2f} – {:.2f}", w.handles[1], w.handles[2]);
}

bool qualifier_strip(std::string_view label, AxisWindow& w, std::span<const float> profile, ImGuiID id,
                     float chroma_hue) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  rows::advance(metric(&Metrics::complex_plot_head_above));
  const float sw = metric(&Metrics::switch_list_w), sh = metric(&Metrics::switch_list_h);
  const ImRect header = take_block(sh);
  const float cy = (header.Min.y + header.Max.y) / 2.0f;
  const ImRect switch_rect(ImVec2(header.Max.x - sw, cy - sh / 2.0f), ImVec2(header.Max.x, cy + sh / 2.0f));
  // The switch runs before the dimming is chosen and the plot is painted, so a toggle shows in the
  // same frame.
  bool changed = widgets::toggle({widgets::SwitchForm::List, {}, &w.enabled}, switch_rect).changed;
  const float dim = w.enabled ? 1.0f : kDimmed;
  paint::text_left_middle(list, ImVec2(header.Min.x + metric(&Metrics::row_pad), cy), "InterTightMedium",
                          font(&Fonts::label), label, paint::scaled(themed(0xFFD4D4D4u, 0xFF1A1A1Au), dim));
  text_right_middle(list, ImVec2(switch_rect.Min.x - 8.0f, cy), paint::kProportional, font(&Fonts::note),
                    plateau_text(w), paint::scaled(themed(0xFF8A8A8Au, 0xFF5C5C5Cu), dim));
  rows::advance(metric(&Metrics::complex_plot_head_gap));

  const ui::Response r = ui::allocate(
      id, ImVec2(std::max(ImGui::GetContentRegionAvail().x, 0.0f), metric(&Metrics::complex_strip_plot_h)),
      ui::kClickDrag);
  const StripPlot plot{r.rect, metric(&Metrics::complex_strip_handle_r)};
  const float reach = metric(&Metrics::complex_point_grab);
  const float diamond_y = r.rect.Max.y - metric(&Metrics::complex_strip_diamond_bottom) -
                          metric(&Metrics::complex_strip_diamond) / 2.0f;
  const float knob_y =
      r.rect.Min.y + metric(&Metrics::complex_strip_handle_top) + metric(&Metrics::complex_strip_handle_r);
  // Derived from the strip's own id, so strips with different ids never share a grab.
  const ImGuiID state_id = ui::id_of(id, "strip-grab");
  ui::Memory& memory = ui::memory();
  const ImGuiIO& io = ImGui::GetIO();

  // Visibility gates the painting alone; the pointer handling below still runs, so a drag in
  // progress does not depend on the strip being drawn.
  if (r.visible && block_visible(r.rect)) {
    StripGrab shown;
    // A held grab takes precedence over hovering, keeping the same markers lit while the pointer
    // wanders during a drag.
    if (const StripGrab* held = memory.find<StripGrab>(state_id)) {
      shown = *held;
    } else if (r.hovered && ImGui::IsMousePosValid()) {
      shown = strip_grab(w, plot, io.MousePos, reach, diamond_y, knob_y);
    }
    paint_ground(list, r.rect, w, chroma_hue);
    if (profile.size() == 256) paint_profile(list, r.rect, w, profile);
    paint_markers(list, w, plot, shown, diamond_y, knob_y);
    // Painted last so that the masks also cover profile and marker pixels in the rounded corners.
    paint_corner_masks(list, r.rect, card_colour(), metric(&Metrics::complex_strip_plot_r));
  }

  // The middle between the two fade ends separates the low from the high side for both the
  // Alt-drag and the double click.
  const float side_x = strip_x_of(w.axis, plot, (w.handles[0] + w.handles[3]) / 2.0f);
  if (r.drag_started) {
    // The press origin is preferred because the pointer may have moved before the drag was
    // recognised, and the grab should be what was pressed.
    const ImVec2 at = r.pressed ? r.press_origin : io.MousePos;
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || (!r.pressed && !ImGui::IsMousePosValid()))
      return changed;
    StripGrab grab;
    // Alt is read at the drag's start alone, so pressing or releasing it later does not change
    // what is held.
    if (io.KeyAlt) {
      const std::uint8_t high = at.x > side_x ? 1 : 0;
      grab = {StripGrab::Kind::Gamma, high, at.y, high ? w.gamma_hi : w.gamma_lo};
    } else {
      grab = strip_grab(w, plot, at, reach, diamond_y, knob_y);
    }
    // Nothing is stored for a press outside the window, so the drag step below finds no grab for
    // it.
    if (grab.kind == StripGrab::Kind::None) return changed;
    memory.get_or(state_id, StripGrab{}) = grab;
  }
  if (r.dragged && ImGui::IsMousePosValid()) {
    if (StripGrab* grab = memory.find<StripGrab>(state_id))
      changed |= apply_strip_drag(*grab, w, plot, io.MousePos);
  }
  // Removed after the last movement is applied; a leftover grab would keep its markers lit and
  // block the hover display.
  if (r.drag_stopped) memory.remove(state_id);
  if (r.double_clicked && ImGui::IsMousePosValid()) {
    (io.MousePos.x > side_x ? w.gamma_hi : w.gamma_lo) = 1.0f;
    changed = true;
  }
  return changed;
}

bool qualifier_windows(Qualifier& q, const MaskData* distribution, std::span<const Axis> axes, ImGuiID seed) {
  bool changed = false;
  // The chroma strip is tinted with the middle of the band's hue window, even if that window is
  // switched off. Ends at 350 and 390 give 370, which ground_colour brings back to 10.
  const float chroma_hue =
      q.hue ? (q.hue->handles[0] + q.hue->handles[3]) / 2.0f : metric(&Metrics::complex_default_band_hue);
  for (const Axis axis : axes) {
    AxisWindow* w = axis == Axis::Lightness ? &q.lightness
                    : axis == Axis::Chroma  ? &q.chroma
                    : q.hue                 ? &*q.hue
                                            : nullptr;
    if (w == nullptr) continue;
    const std::string_view label = axis == Axis::Lightness ? "Lightness"
                                   : axis == Axis::Chroma  ? "Chroma"
                                                           : "Hue";
    // A view of the distribution's own bins, not a copy; without a distribution it stays empty and
    // the strip draws no profile.
    std::span<const float> profile;
    if (distribution != nullptr) {
      const std::vector<float>& bins = axis == Axis::Lightness ? distribution->lightness
                                       : axis == Axis::Chroma  ? distribution->chroma
                                                               : distribution->hue;
      profile = bins;
    }
    // The compound assignment calls the strip even after an earlier one changed, so no strip drops
    // out of the layout. The label keeps the axes' ids apart, while `seed` must differ between
    // bands.
    changed |= qualifier_strip(label, *w, profile, ui::id_of(seed, label), chroma_hue);
    rows::advance(metric(&Metrics::card_pad));
  }
  return changed;
}

}  // namespace tintaver::sidebar::editors

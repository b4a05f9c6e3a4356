/*
 * Draws one smoothstep ramp as a header and a plot, and turns pointer input into edits of the
 * caller's `Wire`. In each frame `ramp_editor` lays out the header, lets the picker change the
 * driver, builds a `RampPlot` from the resulting domain, paints it and then handles the drag. All
 * conversion between pixels and ramp units goes through `RampPlot`, which relies on the domain
 * functions, so painting, hit testing and dragging agree on where an anchor lies. The only state
 * kept between frames is a `RampDrag` in the UI memory, written when a drag starts, read while it
 * runs and removed when it stops.
 */
#include "sidebar/controls/editors/ramp_editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "sidebar/controls/editors/common.hpp"
#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

namespace tintaver::sidebar::editors {
namespace {

using film_simulation::axis_from_unit;
using film_simulation::axis_to_unit;
using film_simulation::kChromaTop;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;
using widgets::themed;

// Serves both as a floor for divisors, so an empty domain gives a finite result, and as the
// distance below which two anchors count as coincident.
constexpr float kTiny = 1e-6f;
constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
// These count vertices, not cells: 25 by 9 gives 225 vertices and 24 by 8 quads, few enough for
// 16-bit indices.
constexpr int kPreviewColumns = 25, kPreviewRows = 9;
constexpr std::string_view kAxisNames[] = {"Lightness", "Chroma", "Hue"};

float clamp01(float t) {
  return std::clamp(t, 0.0f, 1.0f);
}

// Returns the window whether or not it is enabled, so callers that care must test that themselves.
// Null is possible for hue, whose window is optional.
const AxisWindow* window_on(const Qualifier& q, Axis axis) {
  switch (axis) {
    case Axis::Lightness:
      return &q.lightness;
    case Axis::Chroma:
      return &q.chroma;
    case Axis::Hue:
      return q.hue ? &*q.hue : nullptr;
  }
  return nullptr;
}

// Takes the midpoint of the outer handles even from a disabled window; an absent hue window gives
// 0.
float mid_of(const Qualifier& q, Axis axis) {
  const AxisWindow* w = window_on(q, axis);
  return w != nullptr ? (w->handles[0] + w->handles[3]) / 2.0f : 0.0f;
}

paint::Colour warn_colour() {
  return themed(0xFFE06060u, 0xFFC43D3Du);
}

std::string readout_value(float v, RampTarget target, float min, float max) {
  const int decimals = max < 10.0f ? 2 : 0;
  // Negating `v < 0` sends zero, and negative zero too, to the "+" branch, where fabs drops the
  // sign. With a range of -30 to 30 a value of 12 reads "+12"; with -1 to 1 a value of 0.5 reads
  // "+0.50".
  std::string text = min < 0.0f && !(v < 0.0f) ? fmt::format("+{:.{}f}", std::fabs(v), decimals)
                                               : fmt::format("{:.{}f}", v, decimals);
  if (target.kind == RampTarget::Kind::HueShift) text += "°";
  return text;
}

// The driver picker at the header's right end; true on any click of a cell.
bool driver_picker(Wire& w, const ImRect& header, ImGuiID id, float& picker_left) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float pad = metric(&Metrics::complex_pick_pad), cell = metric(&Metrics::complex_pick_cell);
  const float gap = metric(&Metrics::complex_pick_gap), h = metric(&Metrics::complex_pick_h);
  const float width = 2.0f * pad + 3.0f * cell + 2.0f * gap;
  const float cy = (header.Min.y + header.Max.y) / 2.0f;
  const ImRect ground(ImVec2(header.Max.x - width, cy - h / 2.0f), ImVec2(header.Max.x, cy + h / 2.0f));
  // Handed back so that the caller can end the readout to the left of the picker.
  picker_left = ground.Min.x;
  paint::fill_rect(list, ground, paint::Corners::all(std::min(std::trunc(h / 2.0f), 255.0f)),
                   themed(0xFF303030u, 0xFFE4E4E4u));
  bool clicked = false;
  for (int i = 0; i < 3; ++i) {
    const float left = ground.Min.x + pad + static_cast<float>(i) * (cell + gap);
    const ImRect r(ImVec2(left, cy - cell / 2.0f), ImVec2(left + cell, cy + cell / 2.0f));
    const ui::Response cell_r = ui::interact(ui::id_of(id, "driver", i), r, ui::kClick);
    // The cell index is cast straight to an `Axis`, so the order of `kAxisNames` has to follow the
    // enum's numeric values.
    const Axis axis = static_cast<Axis>(i);
    const bool current = w.driver == axis;
    if (current || cell_r.hovered) {
      const paint::Colour disk =
          current ? themed(0xFF4D4D4Du, 0xFFFFFFFFu) : themed(0xFF2E2E2Eu, 0xFFE8E8E8u);
      paint::fill_circle(list, r.GetCenter(), cell / 2.0f, disk);
    }
    const paint::Colour ink = current ? themed(0xFFFFFFFFu, 0xFF1A1A1Au) : themed(0xFFA3A3A3u, 0xFF4A4A4Au);
    text_centre_middle(list, r.GetCenter(), paint::kProportional, font(&Fonts::head_cell),
                       kAxisNames[i].substr(0, 1), ink);
    if (cell_r.clicked) {
      // A click on the current driver leaves the wire untouched, yet it still counts as a click in
      // the return value.
      if (!current) switch_driver(w, axis);
      clicked = true;
    }
  }
  return clicked;
}

void paint_preview(ImDrawList* list, const RampPlot& plot, RampTarget target, const Qualifier& q,
                   Axis driver) {
  // Stored row by row, so the vertex in column i of row j sits at j * 25 + i; the index loop below
  // depends on this layout.
  std::array<paint::Vertex, kPreviewColumns * kPreviewRows> vertices;
  for (int j = 0; j < kPreviewRows; ++j) {
    const float y = plot.rect.Min.y + static_cast<float>(j) / (kPreviewRows - 1) * plot.rect.GetHeight();
    const float v = plot.v_at(y);
    for (int i = 0; i < kPreviewColumns; ++i) {
      const float u = static_cast<float>(i) / (kPreviewColumns - 1);
      const float x = plot.rect.Min.x + u * plot.rect.GetWidth();
      const float d = domain_position(plot.domain, u);
      vertices[static_cast<std::size_t>(j * kPreviewColumns + i)] = {
          ImVec2(x, y), ramp_preview_colour(target, q, driver, d, v)};
    }
  }
  std::vector<std::uint16_t> indices;
  indices.reserve((kPreviewColumns - 1) * (kPreviewRows - 1) * 6);
  for (int j = 0; j + 1 < kPreviewRows; ++j)
    for (int i = 0; i + 1 < kPreviewColumns; ++i) {
      // k is the quad's top-left vertex. For j = 1 and i = 0 it is 25, and the two triangles are
      // 25, 26, 50 and 26, 51, 50.
      const auto k = static_cast<std::uint16_t>(j * kPreviewColumns + i);
      for (int o : {0, 1, kPreviewColumns, 1, kPreviewColumns + 1, kPreviewColumns})
        indices.push_back(static_cast<std::uint16_t>(k + o));
    }
  paint::mesh(list, vertices, indices);
}

// The anchors a drag holds, or a press at the pointer would take.
std::array<bool, 2> emphasised(const RampDrag* drag, const RampPlot& plot, const Wire& w, bool hovered,
                               float reach) {
  RampDrag grab;
  // A running drag wins over the hover test, so the highlight stays on what was grabbed even when
  // the pointer passes the other anchor.
  if (drag != nullptr) {
    grab = *drag;
  } else if (hovered && ImGui::IsMousePosValid()) {
    grab = ramp_grab(plot, w, ImGui::GetIO().MousePos.x, reach);
  }
  switch (grab.kind) {
    case RampDrag::Kind::Anchor:
      return {grab.anchor == 0, grab.anchor == 1};
    case RampDrag::Kind::Span:
      // Matches what `apply_ramp_drag` moves: the low third lights anchor 0, the high third anchor
      // 1 and the middle both.
      return {grab.third != RampDrag::Third::High, grab.third != RampDrag::Third::Low};
    case RampDrag::Kind::None:
      break;
  }
  return {false, false};
}

void paint_plot(const RampPlot& plot, RampTarget target, const Qualifier& q, const Wire& w, bool warn,
                std::array<bool, 2> emphasis) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float corner = metric(&Metrics::complex_strip_plot_r);
  paint::fill_rect(list, plot.rect, paint::Corners::all(std::min(std::trunc(corner), 255.0f)),
                   themed(0xFF1F1F1Fu, 0xFFF5F5F5u));
  paint_preview(list, plot, target, q, w.driver);
  // `y_of` clamps, so a range that leaves out zero puts this line at the nearer edge of the plot.
  const float zero = plot.y_of(0.0f);
  list->AddLine(ImVec2(plot.rect.Min.x, zero), ImVec2(plot.rect.Max.x, zero),
                paint::ink(paint::argb(56, 56, 56, 56)), 1.0f);
  const paint::Colour curve_colour = warn ? warn_colour() : 0xFFFFFFFFu;
  // Roughly one segment per pixel of width, held between 8 and 300: a plot 240.7 wide gets 240
  // segments and 241 points.
  const int n = std::clamp(static_cast<int>(std::trunc(plot.rect.GetWidth())), 8, 300);
  std::vector<ImVec2> points;
  points.reserve(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) {
    const float d = domain_position(plot.domain, static_cast<float>(k) / static_cast<float>(n));
    points.emplace_back(plot.x_of(d), plot.y_of(ramp_value(w, d)));
  }
  list->AddPolyline(points.data(), static_cast<int>(points.size()), paint::ink(curve_colour),
                    ImDrawFlags_None, 2.0f);
  const float r = metric(&Metrics::complex_ramp_anchor_r);
  // An anchor outside the domain is drawn at the plot's inset edge, because `x_of` clamps; its
  // stored position is not changed.
  paint::fill_circle(list, ImVec2(plot.x_of(w.d0), plot.y_of(w.v0)), emphasis[0] ? r + 1.3f : r,
                     curve_colour);
  paint::fill_circle(list, ImVec2(plot.x_of(w.d1), plot.y_of(w.v1)), emphasis[1] ? r + 1.3f : r,
                     curve_colour);
  // Comes last because the preview mesh fills the square rectangle, and the masks must cover its
  // corners to make the plot look rounded.
  paint_corner_masks(list, plot.rect, card_colour(), corner);
}

}  // namespace

float axis_span(Axis axis) {
  switch (axis) {
    case Axis::Lightness:
      return 1.0f;
    case Axis::Chroma:
      return kChromaTop;
    case Axis::Hue:
      return 360.0f;
  }
  return 1.0f;
}

RampDomain ramp_domain(Axis driver, const Qualifier& q) {
  const AxisWindow* w = window_on(q, driver);
  if (w != nullptr && w->enabled) return {driver, w->handles[0], w->handles[3]};
  return {driver, 0.0f, axis_span(driver)};
}

float domain_unit(const RampDomain& domain, float d) {
  // Chroma is measured on the unit scale of `axis_to_unit`, so the domain's ends are converted
  // before the ratio is taken. The other axes are linear: 0.3 in a domain from 0.2 to 0.6 gives
  // 0.25.
  if (domain.axis == Axis::Chroma) {
    const float lo = axis_to_unit(Axis::Chroma, domain.lo), hi = axis_to_unit(Axis::Chroma, domain.hi);
    return (axis_to_unit(Axis::Chroma, d) - lo) / std::max(hi - lo, kTiny);
  }
  return (d - domain.lo) / std::max(domain.hi - domain.lo, kTiny);
}

float domain_position(const RampDomain& domain, float u) {
  // Clamping first keeps the result inside the domain, so a pointer beyond the plot maps to its
  // nearer end. In a hue domain from 30 to 90, u = 0.5 gives 60.
  u = clamp01(u);
  if (domain.axis == Axis::Chroma) {
    const float lo = axis_to_unit(Axis::Chroma, domain.lo), hi = axis_to_unit(Axis::Chroma, domain.hi);
    return axis_from_unit(Axis::Chroma, clamp01(lo + u * (hi - lo)));
  }
  return domain.lo + u * std::max(domain.hi - domain.lo, kTiny);
}

float ramp_value(const Wire& w, float d) {
  // Hue repeats every 360 degrees while the anchors may lie past a full turn. With anchors at 350
  // and 370, d = 5 becomes 365, so t is 0.75 and the smoothstep 0.84375.
  if (w.driver == Axis::Hue) d = film_simulation::nearest_turn(d, (w.d0 + w.d1) / 2.0f);
  // Must come before the division below, which coincident anchors would turn into a division by
  // zero.
  if (std::fabs(w.d1 - w.d0) < kTiny) return w.v0;
  // The clamp holds the ramp flat outside its anchors, at v0 below d0 and at v1 above d1.
  const float t = clamp01((d - w.d0) / (w.d1 - w.d0));
  return w.v0 + (w.v1 - w.v0) * film_simulation::smoothstep(t);
}

float RampPlot::x_of(float d) const {
  return rect.Min.x + inset + clamp01(domain_unit(domain, d)) * (rect.GetWidth() - 2.0f * inset);
}

float RampPlot::y_of(float v) const {
  // Screen y grows downwards, so max lies at the top. With a range of -30 to 30, v = 15 sits three
  // quarters of the way up. Needs max greater than min.
  return (rect.Max.y - inset) - clamp01((v - min) / (max - min)) * (rect.GetHeight() - 2.0f * inset);
}

float RampPlot::d_at(float x) const {
  return domain_position(domain, (x - rect.Min.x - inset) / (rect.GetWidth() - 2.0f * inset));
}

float RampPlot::v_at(float y) const {
  return min + clamp01(((rect.Max.y - inset) - y) / (rect.GetHeight() - 2.0f * inset)) * (max - min);
}

RampDrag ramp_grab(const RampPlot& plot, const Wire& w, float px, float reach) {
  const float x0 = plot.x_of(w.d0), x1 = plot.x_of(w.d1);
  // Only horizontal distance counts, so a press at any height above or below an anchor can take
  // it.
  const float g0 = std::fabs(x0 - px), g1 = std::fabs(x1 - px);
  RampDrag grab;
  if (std::min(g0, g1) <= reach) {
    grab.kind = RampDrag::Kind::Anchor;
    grab.anchor = g1 < g0 ? 1 : 0;
    return grab;
  }
  if (x0 < px && px < x1) {
    const float t = clamp01((px - x0) / std::max(x1 - x0, kTiny));
    grab.kind = RampDrag::Kind::Span;
    // With anchors at x = 100 and 190, a press at 120 gives t = 0.22 and the low third, 145 gives
    // 0.5 and the middle, and 170 gives 0.78 and the high third.
    grab.third = t < 1.0f / 3.0f   ? RampDrag::Third::Low
                 : t > 2.0f / 3.0f ? RampDrag::Third::High
                                   : RampDrag::Third::Middle;
    // The span moves by differences, so it needs the place where the pointer began.
    grab.d = plot.d_at(px);
  }
  return grab;
}

void apply_ramp_drag(RampDrag& drag, Wire& w, const RampPlot& plot, ImVec2 pointer) {
  const float d = plot.d_at(pointer.x), v = plot.v_at(pointer.y);
  if (drag.kind == RampDrag::Kind::Anchor) {
    if (drag.anchor == 0) {
      // An anchor is set to the pointer's own position rather than shifted by a difference. It
      // stops at the other anchor, which keeps d0 <= d1, and `v_at` has already clamped the value
      // to the range.
      w.d0 = std::min(d, w.d1);
      w.v0 = v;
    } else {
      w.d1 = std::max(d, w.d0);
      w.v1 = v;
    }
    return;
  }
  if (drag.kind != RampDrag::Kind::Span) return;
  // Differences since the pointer was last recorded: a record of 0.40 and a pointer at 0.45 move
  // the chosen anchors by 0.05.
  const float dd = d - drag.d, dv = v - drag.v;
  if (drag.third != RampDrag::Third::High) {
    w.d0 = std::min(w.d0 + dd, w.d1);
    w.v0 = std::clamp(w.v0 + dv, plot.min, plot.max);
  }
  if (drag.third != RampDrag::Third::Low) {
    w.d1 = std::max(w.d1 + dd, w.d0);
    w.v1 = std::clamp(w.v1 + dv, plot.min, plot.max);
  }
  // Without this record the next call would add the whole distance from the start of the drag
  // again.
  drag.d = d;
  drag.v = v;
}

void switch_driver(Wire& w, Axis axis) {
  // The old span has to be read before the driver is overwritten below. A lightness anchor at 0.25
  // moves to 90 when hue becomes the driver.
  const float from = axis_span(w.driver), to = axis_span(axis);
  w.d0 = clamp01(w.d0 / from) * to;
  w.d1 = clamp01(w.d1 / from) * to;
  w.driver = axis;
}

std::string ramp_readout(const Wire& w, RampTarget target, float min, float max) {
  return readout_value(w.v0, target, min, max) + " / " + readout_value(w.v1, target, min, max);
}

paint::Colour ramp_preview_colour(RampTarget target, const Qualifier& q, Axis driver, float d, float v) {
  // The base colour is the middle of the three windows; the driver's component is then replaced by
  // d. The array is in lightness, chroma, hue order, which the cast of `driver` relies on.
  float lch[3] = {mid_of(q, Axis::Lightness), mid_of(q, Axis::Chroma), mid_of(q, Axis::Hue)};
  lch[static_cast<int>(driver)] = d;
  const auto [l, c, h] = lch;
  paint::Colour opaque = 0;
  switch (target.kind) {
    case RampTarget::Kind::LightnessShift:
      opaque = oklch_colour(std::max(l + v, 0.0f), c, h);
      break;
    case RampTarget::Kind::ChromaGain:
      // A gain of -1 gives a factor of 0 and so a grey; the floor keeps anything lower from making
      // the chroma negative.
      opaque = oklch_colour(l, c * std::max(1.0f + v, 0.0f), h);
      break;
    case RampTarget::Kind::HueShift: {
      // `fmod` keeps the sign of its first argument: hue 10 with a shift of -30 gives -20, which
      // the next line turns into 340.
      float hue = std::fmod(h + v, 360.0f);
      if (hue < 0.0f) hue += 360.0f;
      opaque = oklch_colour(l, c, hue);
      break;
    }
    case RampTarget::Kind::Tint:
      // The value is itself the chroma here, laid along `tint_hue`, so the base chroma and hue
      // play no part and v = 0 is neutral.
      opaque =
          oklab_colour(l, v * std::cos(target.tint_hue * kDegree), v * std::sin(target.tint_hue * kDegree));
      break;
  }
  return with_alpha(opaque, 114.0f);
}

void paint_corner_masks(ImDrawList* list, const ImRect& rect, paint::Colour colour, float radius) {
  if (!(radius > 0.0f)) return;
  const float r = radius;
  // Each corner: its point, its arc's centre, and the signs that mirror the top-left one.
  struct Corner {
    ImVec2 point;
    float sx, sy;
  };
  const Corner corners[4] = {{rect.Min, 1.0f, 1.0f},
                             {ImVec2(rect.Max.x, rect.Min.y), -1.0f, 1.0f},
                             {rect.Max, -1.0f, -1.0f},
                             {ImVec2(rect.Min.x, rect.Max.y), 1.0f, -1.0f}};
  const ImU32 ink = paint::ink(colour);
  for (const Corner& c : corners) {
    // For a top-left corner at (0, 0) with r = 4 the centre is (4, 4), and the arc below runs from
    // (0, 4) to (4, 0).
    const ImVec2 centre(c.point.x + c.sx * r, c.point.y + c.sy * r);
    // The corner point goes first because ImGui fills a convex path as a fan from its first point.
    // The wedge is hollow along its arc, and a fan from the corner still covers it exactly.
    list->PathLineTo(c.point);
    for (int k = 0; k <= 10; ++k) {
      const float t = static_cast<float>(k) * 9.0f * kDegree;
      list->PathLineTo(ImVec2(centre.x - c.sx * r * std::cos(t), centre.y - c.sy * r * std::sin(t)));
    }
    // Filling also empties the path, so the next corner starts afresh.
    list->PathFillConvex(ink);
  }
}

bool ramp_editor(RampTarget target, Wire& w, std::string_view label, const Qualifier& q, bool warn,
                 ImGuiID id, float min, float max) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  bool changed = false;
  rows::advance(metric(&Metrics::complex_plot_head_above));
  const ImRect header = take_block(metric(&Metrics::complex_pick_h));
  const float cy = (header.Min.y + header.Max.y) / 2.0f;
  paint::text_left_middle(list, ImVec2(header.Min.x + metric(&Metrics::row_pad), cy), "InterTightMedium",
                          font(&Fonts::label), label, themed(0xFFD4D4D4u, 0xFF1A1A1Au));
  float readout_right = header.Max.x;
  if (target.kind != RampTarget::Kind::Tint) {
    float picker_left = header.Max.x;
    // Runs before the plot is built and the readout is formatted, so a new driver shows in both
    // within the same frame.
    changed |= driver_picker(w, header, id, picker_left);
    readout_right = picker_left - 8.0f;
  }
  text_right_middle(list, ImVec2(readout_right, cy), paint::kProportional, font(&Fonts::note),
                    ramp_readout(w, target, min, max),
                    warn ? warn_colour() : themed(0xFF8A8A8Au, 0xFF5C5C5Cu));
  rows::advance(metric(&Metrics::complex_plot_head_gap));

  const ui::Response r = ui::allocate(
      id, ImVec2(std::max(ImGui::GetContentRegionAvail().x, 0.0f), metric(&Metrics::complex_ramp_h)),
      ui::kClickDrag);
  // The inset equals the anchor radius, so an anchor at an end of the domain or range stays whole
  // inside the plot.
  const RampPlot plot{r.rect, ramp_domain(w.driver, q), metric(&Metrics::complex_ramp_anchor_r), min, max};
  const float reach = metric(&Metrics::complex_point_grab);
  const ImGuiID state_id = ui::id_of(id, "ramp-drag");
  ui::Memory& memory = ui::memory();
  // Painting comes before the drag is handled, so the plot shows the wire as it stood before this
  // frame's drag or double click.
  if (r.visible && block_visible(r.rect))
    paint_plot(plot, target, q, w, warn,
               emphasised(memory.find<RampDrag>(state_id), plot, w, r.hovered, reach));

  const bool pointer_known = ImGui::IsMousePosValid();
  if (r.drag_started) {
    // Where the response carries a press, its origin decides what is grabbed, not the place the
    // pointer has since moved to.
    const ImVec2 at = r.pressed ? r.press_origin : ImGui::GetIO().MousePos;
    if (!r.pressed && !pointer_known) return changed;
    RampDrag grab = ramp_grab(plot, w, at.x, reach);
    // Nothing is stored on this path, so later frames of the same drag find no `RampDrag` and
    // leave the wire alone.
    if (grab.kind == RampDrag::Kind::None) return changed;
    grab.v = plot.v_at(at.y);
    memory.get_or(state_id, RampDrag{}) = grab;
  }
  if (r.dragged && pointer_known) {
    if (RampDrag* drag = memory.find<RampDrag>(state_id)) {
      apply_ramp_drag(*drag, w, plot, ImGui::GetIO().MousePos);
      changed = true;
    }
  }
  // Removed after the update above, so movement in the closing frame still counts.
  if (r.drag_stopped) memory.remove(state_id);
  if (r.double_clicked) {
    // Both anchor positions stay where they are; only the values are reset.
    w.v0 = 0.0f;
    w.v1 = 0.0f;
    changed = true;
  }
  return changed;
}

}  // namespace tintaver::sidebar::editors

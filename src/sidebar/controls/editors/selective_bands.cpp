/*
 * Shows a list of colour bands as foldable cards and edits them in place. An open card holds a hue
 * and chroma wheel, the qualifier windows and three ramp editors, while a folded one shows chips
 * computed from the same shifts. `band_shift_at` feeds both views: it weights the band's three
 * ramps by the qualifier, and the wheel uses it to draw the region's outline before and after the
 * shift. `show_selective_bands` walks the list, gathers what changed and leaves a requested
 * removal until the walk is over. The wheel and the chips only read a band; edits come from the
 * card head and the controls below the wheel.
 */
#include "sidebar/controls/editors/selective_bands.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sidebar/controls/editors/common.hpp"
#include "sidebar/controls/editors/qualifier_strip.hpp"
#include "sidebar/controls/editors/ramp_editor.hpp"
#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/row_frame.hpp"
#include "sidebar/kit/widgets/slider.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/kit/widgets/toggle.hpp"

namespace tintaver::sidebar::editors {
namespace {

using film_simulation::axis_from_unit;
using film_simulation::axis_to_unit;
using film_simulation::kChromaTop;
using film_simulation::kHueChromaCols;
using film_simulation::kHueChromaRows;
using film_simulation::smoothstep;
using theme::metric;
using theme::Metrics;
using widgets::themed;

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
// The step times the number of directions has to make a full turn: 3.75 * 96 = 360.
constexpr float kFanStep = 3.75f;
constexpr int kFanDirections = 96;

float clamp01(float t) {
  return std::clamp(t, 0.0f, 1.0f);
}

// Hue is optional, so both its presence and its enabled flag are tested; code that dereferences
// the window relies on this check.
bool hue_on(const Band& b) {
  return b.qualifier.hue && b.qualifier.hue->enabled;
}

// The place of hue h (degrees) and chroma c on a wheel.
ImVec2 wheel_point(ImVec2 centre, float radius, float h, float c) {
  const float r = radius * axis_to_unit(Axis::Chroma, c);
  // The sine is subtracted because screen y grows downwards, which puts hue 90 at the top and
  // makes hue run anticlockwise.
  return ImVec2(centre.x + r * std::cos(h * kDegree), centre.y - r * std::sin(h * kDegree));
}

// The qualified region's spans: the hue plateau (or the whole circle) and the chroma
// plateau (or the whole axis).
struct Region {
  float lo = 0, hi = 360, cl = 0, ch = kChromaTop;
};
// Uses the inner handles 1 and 2, where the plateau lies, and leaves out the falloff on either
// side. The outer chroma is cut to the top of the axis.
Region region_of(const Band& b) {
  Region r;
  if (hue_on(b)) r.lo = b.qualifier.hue->handles[1], r.hi = b.qualifier.hue->handles[2];
  if (b.qualifier.chroma.enabled)
    r.cl = b.qualifier.chroma.handles[1], r.ch = std::min(b.qualifier.chroma.handles[2], kChromaTop);
  return r;
}

// With no lightness window a fixed 0.62 stands for the band; `folded_chips` applies the same rule,
// so both views judge the shifts at one lightness.
float reference_lightness(const Band& b) {
  return b.qualifier.lightness.enabled ? b.qualifier.lightness.centre() : 0.62f;
}

// The arcs of the region at one chroma: m + 1 (hue, chroma) points from lo to hi.
std::vector<std::array<float, 2>> arc(const Region& r, float c) {
  // About one segment for every 3 degrees, between 2 and 160: a full circle gets 120 segments and
  // a 10 degree span gets 4. The count depends on the hue span alone, so the inner and outer arcs
  // of a region have matching points.
  const int m = std::clamp(static_cast<int>(std::ceil(std::fabs(r.hi - r.lo) / 3.0f)), 2, 160);
  std::vector<std::array<float, 2>> points;
  for (int k = 0; k <= m; ++k)
    points.push_back({r.lo + (r.hi - r.lo) * static_cast<float>(k) / static_cast<float>(m), c});
  return points;
}

std::vector<ImVec2> placed(const std::vector<std::array<float, 2>>& arc, ImVec2 centre, float radius) {
  std::vector<ImVec2> out;
  for (const auto& [h, c] : arc) out.push_back(wheel_point(centre, radius, h, c));
  return out;
}

// The region's outline: one closed path when the band has a hue window, else the
// outer ring and the inner one when it has a hole.
void stroke_region(ImDrawList* list, const std::vector<ImVec2>& outer, const std::vector<ImVec2>& inner,
                   bool hue, bool hole, paint::Colour colour, float width) {
  const ImU32 ink = paint::ink(colour);
  if (hue) {
    std::vector<ImVec2> path = outer;
    // The inner arc is added backwards, so the path runs out along one arc and back along the
    // other. Added forwards, the joining edges would cross the region.
    path.insert(path.end(), inner.rbegin(), inner.rend());
    list->AddPolyline(path.data(), static_cast<int>(path.size()), ink, ImDrawFlags_Closed, width);
    return;
  }
  // Without a hue window each arc is a full ring that closes on itself; joining the two into one
  // path would draw a seam between them.
  list->AddPolyline(outer.data(), static_cast<int>(outer.size()), ink, ImDrawFlags_Closed, width);
  if (hole) list->AddPolyline(inner.data(), static_cast<int>(inner.size()), ink, ImDrawFlags_Closed, width);
}

void paint_fan(ImDrawList* list, ImVec2 centre, float radius) {
  std::vector<paint::Vertex> vertices;
  std::vector<std::uint16_t> indices;
  const bool light = widgets::light_theme();
  for (int j = 0; j < kFanDirections; ++j) {
    const float h = static_cast<float>(j) * kFanStep;
    paint::Colour colour = oklch_colour(0.72f, 0.37f, h);
    if (!light) colour = dimmed_bytes(colour, 0.62f);
    // The colour bytes are scaled by 0.05, close to the alpha of 13 out of 255, so colour and
    // alpha fade together: a byte of 200 becomes 10.
    paint::Colour faint = paint::argb(13, 0, 0, 0);
    for (int shift : {16, 8, 0})
      faint |= static_cast<paint::Colour>(std::round(static_cast<float>((colour >> shift) & 0xFFu) * 0.05f))
               << shift;
    // Three vertices per direction, at the centre, half way and at the rim, so direction j starts
    // at vertex 3 * j.
    for (float r : {0.0f, radius / 2.0f, radius})
      vertices.push_back(
          {ImVec2(centre.x + r * std::cos(h * kDegree), centre.y - r * std::sin(h * kDegree)), faint});
  }
  for (int j = 0; j < kFanDirections; ++j) {
    // The modulo joins the last direction to the first: for j = 95, b is 0 and the circle closes.
    const int a = 3 * j, b = 3 * ((j + 1) % kFanDirections);
    for (int ring = 0; ring < 2; ++ring)
      for (int o : {a + ring, b + ring, b + ring + 1, a + ring, b + ring + 1, a + ring + 1})
        indices.push_back(static_cast<std::uint16_t>(o));
  }
  paint::mesh(list, vertices, indices);
}

// Builds a strip between two arcs of equal length; `inner` is indexed by the size of `outer`, so
// it must have at least as many points.
void fill_region(ImDrawList* list, const std::vector<ImVec2>& outer, const std::vector<ImVec2>& inner) {
  std::vector<paint::Vertex> vertices;
  std::vector<std::uint16_t> indices;
  const paint::Colour shade = paint::argb(140, 0, 0, 0);
  for (std::size_t k = 0; k < outer.size(); ++k) {
    vertices.push_back({inner[k], shade});
    vertices.push_back({outer[k], shade});
    // The last pair of points has no following pair to form a quad with, so it adds vertices but
    // no indices.
    if (k + 1 == outer.size()) break;
    // Inner points take the even indices and outer points the odd ones. Pair k = 1 starts at 2,
    // giving the triangles 2, 3, 5 and 2, 5, 4.
    const auto i = static_cast<std::uint16_t>(2 * k);
    for (int o : {0, 1, 3, 0, 3, 2}) indices.push_back(static_cast<std::uint16_t>(i + o));
  }
  paint::mesh(list, vertices, indices);
}

}  // namespace

// The result is in hue, chroma, lightness order, the reverse of the arguments; callers index it by
// that order. Outside the qualifier the ramps are not evaluated at all.
std::array<float, 3> band_shift_at(const Band& band, float l, float c, float h) {
  const float w = band.qualifier.band_weight(l, c, h);
  if (!(w > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {w * band.hue.value(l, c, h), w * band.chroma.value(l, c, h), w * band.lightness.value(l, c, h)};
}

// Tells whether the shift makes two positions on the axis swap their order, by sampling x plus its
// weighted shift at 65 points and looking for a drop. At full weight, a hue ramp from +30 at 100
// to -30 at 130 maps those ends to 130 and 100, which is a fold.
bool ramp_folds_over(const Band& band, Axis axis) {
  if (axis == Axis::Chroma) return false;
  const Wire& ramp = axis == Axis::Hue ? band.hue : band.lightness;
  // Only a ramp driven by the axis it shifts is tested.
  if (ramp.driver != axis) return false;
  const film_simulation::AxisWindow* window =
      axis == Axis::Hue ? (band.qualifier.hue ? &*band.qualifier.hue : nullptr) : &band.qualifier.lightness;
  float lo = 0.0f, hi = axis_span(axis);
  if (window != nullptr && window->enabled) {
    // An enabled window narrows the test to its plateau; a plateau without width has nothing to
    // compare.
    lo = window->handles[1], hi = window->handles[2];
    if (!(hi > lo)) return false;
  }
  float before = 0.0f;
  for (int k = 0; k <= 64; ++k) {
    const float x = lo + (hi - lo) * static_cast<float>(k) / 64.0f;
    // x is passed for all three components, so the ramp reads x whichever axis drives it.
    const float mapped = x + band.qualifier.weight(axis, x).first * ramp.value(x, x, x);
    // The first sample has nothing before it. Equal neighbours pass, so a stretch squeezed to one
    // value does not count as a fold.
    if (k > 0 && mapped < before) return true;
    before = mapped;
  }
  return false;
}

HueChips folded_chips(const Band& band) {
  const auto& q = band.qualifier;
  const float l = q.lightness.enabled ? q.lightness.centre() : 0.62f;
  const float c = q.chroma.enabled ? q.chroma.centre() : film_simulation::kChromaCentre;
  float a = 0.0f, b = 360.0f;
  if (hue_on(band)) a = q.hue->handles[1], b = q.hue->handles[2];
  const auto sa = band_shift_at(band, l, c, a), sb = band_shift_at(band, l, c, b);
  // The mean of the shifted chroma at both hue ends, each floored at 0 first. With c = 0.1 and
  // gains of 0.2 and -0.4 the ends are 0.12 and 0.06, and the result is 0.09.
  const float result_chroma =
      (std::max(c * (1.0f + sa[1]), 0.0f) + std::max(c * (1.0f + sb[1]), 0.0f)) / 2.0f;
  // The shifted hues are not wrapped, so they can lie below 0 or above 360.
  return {a, b, a + sa[0], b + sb[0], c, result_chroma};
}

WheelDots wheel_dots(const Band& band, std::span<const float> grid, ImVec2 centre, float radius) {
  WheelDots dots;
  // The grid is read by row and column without further checks, so any other size gives an empty
  // mesh.
  if (grid.size() != kHueChromaRows * kHueChromaCols) return dots;
  const auto& q = band.qualifier;
  // The grid has no lightness dimension, so every cell is weighed as if it lay at the centre of
  // the lightness window.
  const float lightness_weight = q.lightness.enabled ? q.lightness.weight(q.lightness.centre()) : 1.0f;
  for (std::size_t hb = 0; hb < kHueChromaRows; ++hb) {
    for (std::size_t cb = 0; cb < kHueChromaCols; ++cb) {
      const float v = clamp01(grid[hb * kHueChromaCols + cb]);
      if (!(v >= 0.1f)) continue;
      // Cell centres, 2.5 degrees apart: row 0 lies at 1.25 and row 10 at 26.25.
      const float h = (static_cast<float>(hb) + 0.5f) * 2.5f;
      const float u = (static_cast<float>(cb) + 0.5f) / static_cast<float>(kHueChromaCols);
      // Columns are even steps on the unit scale, not in chroma. `wheel_point` converts back,
      // which spaces the dots evenly along the radius.
      const float c = axis_from_unit(Axis::Chroma, std::min(u, 1.0f));
      float w = lightness_weight;
      if (q.chroma.enabled) w *= q.chroma.weight(c);
      // Hue says little close to grey, so its weight fades in from zero chroma and is complete at
      // `kHueFadeChroma`.
      if (hue_on(band)) w *= q.hue->weight(h) * smoothstep(clamp01(c / film_simulation::kHueFadeChroma));
      // Inversion comes before opacity: a weight of 0.8 becomes 0.2 when inverted, and opacity
      // then scales that 0.2.
      const float s = (q.invert ? 1.0f - w : w) * q.opacity;
      const bool selected = s > 0.5f;
      const float k = selected ? 1.35f : 1.0f;
      // Half the dot's side, from the smaller of a fixed share of the radius and the cell's width
      // along its ring, so dots near the centre shrink. With radius 108, u = 0.5 and v = 1 the
      // ring width of 2.36 wins over 3 and gives 1.18, or 1.59 when selected.
      const float half =
          std::clamp(0.5f * std::min(radius / 36.0f, u * radius * 2.0f * std::numbers::pi_v<float> / 144.0f) *
                         (0.45f + 0.55f * v) * k,
                     0.35f, 2.6f);
      // A selected dot is lighter and more saturated. The others fade with their count: v = 1
      // gives alpha 76 and v = 0.1 gives 34.
      const paint::Colour colour = selected
                                       ? oklch_colour(0.9f, 1.35f * c, h)
                                       : with_alpha(oklch_colour(0.62f, c, h),
                                                    std::min(std::trunc((0.4f + 0.6f * v) * 76.0f), 255.0f));
      const ImVec2 p = wheel_point(centre, radius, h, c);
      // Taken before the four corners are added, so the indices below point at this dot's own
      // vertices.
      const auto base = static_cast<std::uint16_t>(dots.vertices.size());
      for (const ImVec2 corner : {ImVec2(p.x - half, p.y - half), ImVec2(p.x + half, p.y - half),
                                  ImVec2(p.x + half, p.y + half), ImVec2(p.x - half, p.y + half)})
        dots.vertices.push_back({corner, colour});
      for (int o : {0, 1, 2, 0, 2, 3}) dots.indices.push_back(static_cast<std::uint16_t>(base + o));
    }
  }
  return dots;
}

void chroma_wheel(const Band& band, const film_simulation::MaskData* distribution) {
  const float d =
      std::min(std::max(ImGui::GetContentRegionAvail().x, 0.0f), metric(&Metrics::complex_wheel_size));
  // The space is claimed before the visibility test, so a wheel scrolled out of view still takes
  // its height and the layout holds steady.
  const ImRect row = take_block(d + 2.0f * metric(&Metrics::complex_wheel_air));
  if (!block_visible(row) || !(d > 0.0f)) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 centre = row.GetCenter();
  const float radius = d / 2.0f;
  paint::fill_circle(list, centre, radius, themed(0xFF0D0D0Du, 0xFFE9E9E9u));
  paint_fan(list, centre, radius);

  const Region region = region_of(band);
  const auto outer_arc = arc(region, region.ch), inner_arc = arc(region, region.cl);
  const auto outer = placed(outer_arc, centre, radius), inner = placed(inner_arc, centre, radius);
  // Painted over the fan and before the dots, so the shade darkens the ground without dimming the
  // distribution.
  fill_region(list, outer, inner);
  if (distribution != nullptr) {
    const WheelDots dots = wheel_dots(band, distribution->hue_chroma, centre, radius);
    paint::mesh(list, dots.vertices, dots.indices);
  }
  const bool hue = hue_on(band), hole = region.cl > 0.0f;
  stroke_region(list, outer, inner, hue, hole, paint::argb(230, 0, 0, 0), 1.5f);

  const float l = reference_lightness(band);
  // Shifts each outline point on its own, so the outline bends where the ramps vary. Chroma scales
  // by 1 + shift and stops at 0: 0.1 with a shift of -0.3 lands at 0.07.
  const auto moved = [&](const std::vector<std::array<float, 2>>& points) {
    std::vector<ImVec2> out;
    for (const auto& [h, c] : points) {
      const auto shift = band_shift_at(band, l, c, h);
      out.push_back(wheel_point(centre, radius, h + shift[0], std::max(c * (1.0f + shift[1]), 0.0f)));
    }
    return out;
  };
  // Drawn after the dark outline of the unshifted region, so the result stays on top where the two
  // overlap.
  stroke_region(list, moved(outer_arc), moved(inner_arc), hue, hole, themed(0xFFFFFFFFu, 0xFF000000u), 2.0f);
  paint::fill_circle(list, centre, 2.5f, themed(0xFFF0F0F0u, 0xFF1A1A1Au));
  list->AddCircle(centre, radius, paint::ink(themed(paint::argb(6, 6, 6, 6), paint::argb(8, 0, 0, 0))), 0,
                  1.0f);
}

BandListResult show_selective_bands(std::vector<Band>& bands, const film_simulation::MaskData* distribution,
                                    bool advanced, std::optional<std::size_t> armed) {
  BandListResult result;
  // Only noted during the loop: erasing a band there would shift the indices and break the
  // references still in use.
  std::optional<std::size_t> remove;
  static constexpr Axis kAxes[] = {Axis::Hue, Axis::Chroma, Axis::Lightness};
  struct RampRow {
    std::string_view label;
    RampTarget::Kind target;
    // A pointer to member lets one table row name the wire to edit in whichever band is being
    // drawn.
    Wire Band::*ramp;
    float min, max;
    Axis axis;
  };
  static constexpr RampRow kRamps[] = {
      {"Hue shift", RampTarget::Kind::HueShift, &Band::hue, -30.0f, 30.0f, Axis::Hue},
      {"Chroma gain", RampTarget::Kind::ChromaGain, &Band::chroma, -1.0f, 1.0f, Axis::Chroma},
      {"Lightness", RampTarget::Kind::LightnessShift, &Band::lightness, -0.25f, 0.25f, Axis::Lightness}};
  for (std::size_t i = 0; i < bands.size(); ++i) {
    Band& band = bands[i];
    const bool last = i + 1 == bands.size();
    rows::advance(i == 0 ? 2.0f : metric(&Metrics::group_gap));
    const ImGuiID id = band_id("selband", i);
    // Read once per band, so a click on the fold control stores the new state but the card keeps
    // its present form until the next frame.
    const bool folded = is_folded(id);
    const BandHeadReadout readout = folded ? BandHeadReadout{folded_chips(band)} : BandHeadReadout{};
    const BandHeadActions head =
        band_head(i, band.enabled, widgets::spaced_label("band", i), folded, readout, armed == i);
    if (head.pick) result.pick = i;
    if (head.remove) remove = i;
    if (head.fold) set_folded(id, !folded);
    result.changed |= head.enabled_changed;
    if (folded) {
      if (last) rows::advance(metric(&Metrics::row_gap));
      continue;
    }
    // Reached by open cards only, since folded ones have already continued; the push therefore
    // pairs with the pop below.
    ImGui::PushID(static_cast<int>(id));
    rows::advance(metric(&Metrics::card_pad));
    chroma_wheel(band, distribution);
    rows::advance(9.0f);
    result.changed |= qualifier_windows(band.qualifier, distribution, kAxes, id);
    rows::advance(4.0f);
    const ImGuiID ramps = ui::id_of(id, "ramp");
    for (const RampRow& row : kRamps) {
      const Qualifier shown = band.qualifier;
      // Judged before the ramp is edited, so a fold caused by this frame's drag is marked in the
      // next one. The chroma row gets no warning, as the test returns false for that axis.
      const bool warn = ramp_folds_over(band, row.axis);
      // The id comes from the row's label, so labels in the table must differ or two ramps would
      // share their drag state.
      result.changed |= ramp_editor({row.target}, band.*row.ramp, row.label, shown, warn,
                                    ui::id_of(ramps, row.label), row.min, row.max);
      rows::advance(metric(&Metrics::card_pad));
    }
    // Hiding these controls does not reset them: the stored opacity and inversion still count in
    // `wheel_dots`.
    if (advanced) {
      result.changed |= widgets::slider_widget({.default_value = 1.0f,
                                                .format = {.decimals = 2},
                                                .value = &band.qualifier.opacity,
                                                .label = "Opacity",
                                                .min = 0.0f,
                                                .max = 1.0f})
                            .response.changed;
      rows::advance(metric(&Metrics::row_gap));
      result.changed |= widgets::switch_line("Invert", band.qualifier.invert);
    }
    ImGui::PopID();
    if (last) {
      rows::advance(metric(&Metrics::row_gap));
    } else {
      rows::advance(10.0f);
    }
  }
  // Runs once all cards are drawn, when no reference into the list is in use any more.
  if (finish_band_list(bands, remove, "band")) result.changed = true;
  return result;
}

// Passes `show_selective_bands` as the function that draws the list, so its signature has to fit
// what `band_list_row` accepts.
bool selective_bands_row(BodyCtx& ctx, std::vector<Band>& bands) {
  return band_list_row(ctx, bands, film_simulation::BandStage::Selective, show_selective_bands);
}

}  // namespace tintaver::sidebar::editors

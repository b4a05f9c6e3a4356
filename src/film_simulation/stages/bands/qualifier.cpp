/*
 * Turns a colour's lightness, chroma and hue into a soft band weight, and edits and checks the
 * windows behind it. Qualifier::band_weight takes the product of the enabled windows from
 * selection, then inverts it and scales it by opacity; Wire::value separately ramps a band value
 * along one axis. Picks rebuild windows through set_plateau, which applies the same check_handles
 * as stored records. Hues are degrees that may leave 0 to 360, so weights and ramps first bring
 * them near their window with nearest_turn.
 */
#include "film_simulation/stages/bands/qualifier.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tintaver::film_simulation {
namespace {

// At u = 1 the chroma mapping gives 0.08 x 0.822 / 0.178 = 0.37, so the slider ends exactly at
// kChromaTop; the span, the knee and kChromaTop must change together.
constexpr float kChromaSliderSpan = 0.82222223f;  // 0.37 / (0.37 + 0.08)
constexpr float kChromaSliderKnee = 0.08f;
constexpr float kFeatherFloor = 5.9604645e-8f;  // 2^-24

float clamp01(float t) {
  return std::clamp(t, 0.0f, 1.0f);
}

// With both top handles at the axis end a window has no falling side, so a lightness of 1.2 keeps
// its weight instead of dropping to 0 past h2.
bool open_top(const AxisWindow& w) {
  const float h2 = w.handles[2], h3 = w.handles[3];
  if (w.axis == Axis::Lightness) return h2 >= 1.0f && h3 >= 1.0f;
  if (w.axis == Axis::Chroma) return h2 >= kChromaTop && h3 >= kChromaTop;
  return false;
}

float half_width(Axis axis) {
  switch (axis) {
    case Axis::Lightness:
      return 0.1f;
    case Axis::Chroma:
      return 0.04f;
    case Axis::Hue:
      return 15.0f;
  }
  return 0.0f;
}

// Sets a window's plateau to [lo, hi] with a feather of a quarter of its width on
// each side; lightness and chroma windows do not reach below 0. A set of handles
// that would not be ordered (a non-finite pick) is not stored.
bool set_plateau(AxisWindow& w, float lo, float hi) {
  if (w.axis != Axis::Hue) {
    lo = std::max(lo, 0.0f);
    hi = std::max(hi, 0.0f);
  }
  // A pick far enough below 0 clamps both edges to 0; the floor then still leaves a feather of
  // nonzero width.
  const float feather = std::max((hi - lo) / 4.0f, kFeatherFloor);
  std::array<float, 4> h{lo - feather, lo, hi, hi + feather};
  if (w.axis != Axis::Hue) h[0] = std::max(h[0], 0.0f);
  if (!check_handles(h).ok()) return false;
  w.handles = h;
  w.enabled = true;
  return true;
}

// A chroma pick of 0.02 gives -0.02 to 0.06, clamped to a plateau of 0 to 0.06 with handles 0, 0,
// 0.06, 0.075.
void centre_window(AxisWindow& w, float value) {
  const float hw = half_width(w.axis);
  set_plateau(w, value - hw, value + hw);
}

// Only ever widens the plateau, but recomputes both feathers: 0.4 to 0.6 in lightness with a pick
// of 0.75 becomes 0.4 to 0.85, feathered by 0.1125. A NaN pick leaves the plateau edges alone, as
// min and max return their first argument.
void extend_window(AxisWindow& w, float value) {
  if (!w.enabled) return centre_window(w, value);
  if (w.axis == Axis::Hue) value = nearest_turn(value, w.centre());
  const float hw = half_width(w.axis);
  set_plateau(w, std::min(w.handles[1], value - hw), std::max(w.handles[2], value + hw));
}

float coordinate(Axis axis, float L, float C, float h) {
  switch (axis) {
    case Axis::Lightness:
      return L;
    case Axis::Chroma:
      return C;
    case Axis::Hue:
      return h;
  }
  return L;
}

}  // namespace

float smoothstep(float t) {
  return t * t * (3.0f - 2.0f * t);
}

// For x = 350 and centre 10, 340 / 360 rounds to one turn, giving -10.
float nearest_turn(float x, float centre) {
  return x - std::round((x - centre) / 360.0f) * 360.0f;
}

float AxisWindow::weight(float x) const {
  const float h0 = handles[0], h1 = handles[1], h2 = handles[2], h3 = handles[3];
  if (axis == Axis::Hue) {
    if (h3 - h0 >= 360.0f) return 1.0f;
    x = nearest_turn(x, (h0 + h3) / 2.0f);
  }
  float r;
  // Coinciding handles make a hard edge that includes the handle itself, which also avoids
  // dividing by zero.
  if (h0 < h1) {
    r = smoothstep(clamp01((x - h0) / (h1 - h0)));
    if (gamma_lo != 1.0f) r = std::pow(r, gamma_lo);
  } else {
    r = x >= h1 ? 1.0f : 0.0f;
  }
  float f;
  if (open_top(*this)) {
    f = 1.0f;
  } else if (h2 < h3) {
    f = smoothstep(clamp01((h3 - x) / (h3 - h2)));
    if (gamma_hi != 1.0f) f = std::pow(f, gamma_hi);
  } else {
    f = x <= h2 ? 1.0f : 0.0f;
  }
  return r * f;
}

void AxisWindow::move_handle(int k, float x) {
  // A NaN would pass through min and max into the handles and break their order.
  if (std::isnan(x)) return;
  auto& h = handles;
  switch (k) {
    case 0:
      h[0] = std::min(x, h[1]);
      break;
    case 1:
      h[1] = std::min(std::max(x, h[0]), h[2]);
      break;
    case 2:
      h[2] = std::min(std::max(x, h[1]), h[3]);
      break;
    case 3:
      h[3] = std::max(x, h[2]);
      break;
    default:
      break;
  }
}

float Qualifier::selection(float L, float C, float h) const {
  float q = 1.0f;
  if (lightness.enabled) q = lightness.weight(L);
  if (chroma.enabled) q = q * chroma.weight(C);
  // Hue means little near grey, so its window fades in with chroma: at C = 0.015 the factor is
  // 0.5, from 0.03 it is 1.
  if (hue && hue->enabled) q = q * smoothstep(std::min(C / kHueFadeChroma, 1.0f)) * hue->weight(h);
  return q;
}

float Qualifier::band_weight(float L, float C, float h) const {
  const float q = selection(L, C, h);
  return opacity * (invert ? 1.0f - q : q);
}

std::pair<float, float> Qualifier::weight(Axis axis, float x) const {
  float L = lightness.enabled ? lightness.centre() : kLightnessCentre;
  float C = chroma.enabled ? chroma.centre() : kChromaCentre;
  float h = hue && hue->enabled ? hue->centre() : kHueCentre;
  switch (axis) {
    case Axis::Lightness:
      L = x;
      break;
    case Axis::Chroma:
      C = x;
      break;
    case Axis::Hue:
      h = x;
      break;
  }
  return {band_weight(L, C, h), opacity};
}

void Qualifier::centre_on_pick(float L, float C, float h) {
  centre_window(lightness, L);
  centre_window(chroma, C);
  if (hue) centre_window(*hue, h);
}

void Qualifier::extend_to_pick(float L, float C, float h) {
  extend_window(lightness, L);
  extend_window(chroma, C);
  if (hue) extend_window(*hue, h);
}

float Wire::value(float L, float C, float h) const {
  float x = coordinate(driver, L, C, h);
  if (driver == Axis::Hue) x = nearest_turn(x, (d0 + d1) / 2.0f);
  // Anchors this close would divide by almost nothing, so the ramp collapses to v0.
  if (std::fabs(d1 - d0) < 1e-6f) return v0;
  return v0 + smoothstep(clamp01((x - d0) / (d1 - d0))) * (v1 - v0);
}

float axis_from_unit(Axis axis, float u) {
  u = clamp01(u);
  switch (axis) {
    case Axis::Lightness:
      return u;
    case Axis::Hue:
      return 360.0f * u;
    case Axis::Chroma: {
      // Half the slider reaches only y = 0.411, a chroma of about 0.056, which leaves fine control
      // over muted colours.
      const float y = std::min(kChromaSliderSpan * u, 0.999999f);
      return kChromaSliderKnee * y / (1.0f - y);
    }
  }
  return u;
}

float axis_to_unit(Axis axis, float v) {
  switch (axis) {
    case Axis::Lightness:
      return clamp01(v);
    case Axis::Hue: {
      // A hue window may reach below 0 or past 360; its positions wrap round.
      float turn = std::fmod(v, 360.0f);
      // fmod keeps the sign of v, so -30 becomes 330; exactly 360 maps to 0, not 1.
      if (turn < 0.0f) turn += 360.0f;
      return clamp01(turn / 360.0f);
    }
    case Axis::Chroma: {
      const float c = clamp01(v / kChromaTop) * kChromaTop;
      return c / (c + kChromaSliderKnee) / kChromaSliderSpan;
    }
  }
  return v;
}

std::array<StripPoint, 256> fill_axis_ramp(Axis axis, float lo, float hi,
                                           const std::array<float, 256>& weights, const StripRect& strip) {
  std::array<StripPoint, 256> points;
  const float bottom = strip.top + strip.height;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Weight i belongs to the middle of its 1/256 step, so callers must sample the weights at
    // those same positions.
    const float value = lo + (static_cast<float>(i) + 0.5f) * (hi - lo) / 256.0f;
    points[i].x = strip.left + axis_to_unit(axis, value) * strip.width;
    points[i].y = bottom - clamp01(weights[i]) * strip.height;
  }
  return points;
}

// Equal neighbours pass, while a NaN fails its comparisons and is refused.
Status check_handles(const std::array<float, 4>& h) {
  if (h[0] <= h[1] && h[1] <= h[2] && h[2] <= h[3]) return success();
  return error("handles out of order: {} {} {} {}", plain_decimal(h[0]), plain_decimal(h[1]),
               plain_decimal(h[2]), plain_decimal(h[3]));
}

Status check_ramp_anchors(const Wire& w) {
  if (w.d0 <= w.d1) return success();
  return error("ramp anchors out of order: {} > {}", plain_decimal(w.d0), plain_decimal(w.d1));
}

float clamp_gamma(float g) {
  return std::isnan(g) ? 1.0f : std::clamp(g, 0.5f, 3.0f);
}

Status handles_read_check(std::array<float, 4>& handles) {
  return check_handles(handles);
}

// Repairs the value instead of refusing the record, so it always succeeds.
Status gamma_read_check(float& gamma) {
  if (!std::isnan(gamma)) gamma = clamp_gamma(gamma);
  return success();
}

Status ramp_read_check(Wire& w) {
  return check_ramp_anchors(w);
}

std::string plain_decimal(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  // Without a precision to_chars writes the shortest digits that read back as the same float;
  // about fifty characters are the most it needs here.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", v);
  return std::string(buf, end);
}

}  // namespace tintaver::film_simulation

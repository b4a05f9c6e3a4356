/*
 * Converts between a slider's values and its track positions, picks the values that get marks,
 * writes values as text and paints the grain of a fill. The two track conversions mirror each
 * other branch by branch, so a change to one scale has to be made in both. Marks are computed as
 * values, not positions, and reach the track only through the same scale. Nothing is kept between
 * calls.
 */
#include "sidebar/widgets/value.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sidebar/theme.hpp"
#include "sidebar/widgets/interact.hpp"
#include "sidebar/widgets/paint.hpp"

namespace tintaver::sidebar::widgets {
namespace {

constexpr double kMired = 1e6;

// Log needs min and max above zero. Mired spaces values by their reciprocal and puts the pivot at
// exactly 0.5, each half having its own slope. With min 2000, pivot 5000 and max 10000 the mireds
// are 500, 200 and 100, so 2500 (400 mired) lies at 0.5 * 100 / 300, about 0.17.
float fraction_unclamped(float v, TrackScale scale, float min, float max) {
  switch (scale.kind) {
    case TrackScale::Kind::Log:
      return (std::log(v) - std::log(min)) / (std::log(max) - std::log(min));
    case TrackScale::Kind::Mired: {
      const double p = scale.pivot;
      if (v <= scale.pivot)
        return static_cast<float>(0.5 * (kMired / min - kMired / v) / (kMired / min - kMired / p));
      return static_cast<float>(0.5 + 0.5 * (kMired / p - kMired / v) / (kMired / p - kMired / max));
    }
    case TrackScale::Kind::Linear:
      break;
  }
  return (v - min) / (max - min);
}

// Marks at step × k from ceil(lo / step) while they stay at or below hi.
void marks_by_step(std::vector<float>& out, double lo, double hi, double step) {
  // Written as a negated test so that a NaN step is refused as well as zero and negative ones.
  if (!(step > 0.0) || !std::isfinite(step)) return;
  // Each mark is a fresh product, so rounding does not build up along the track. The small
  // tolerance keeps the end mark: a float step of 0.1 widened to double gives just over 1.0 at k =
  // 10, which a strict test against 1.0 would drop. The size cap bounds the loop.
  for (double k = std::ceil(lo / step); step * k <= hi + 0.001 * step && out.size() < 4096; k += 1.0)
    out.push_back(static_cast<float>(step * k));
}

// Tries 1, 2, 5 and 10 times the power of ten at or below raw and takes the first that cuts the
// span into no more than limit intervals. For span 100, raw 2.5 and limit 16, the steps 1, 2 and 5
// give 100, 50 and 20 intervals, so 10 is chosen. If none fits, raw itself is used.
double nice_step(double span, double raw, double limit) {
  if (!(raw > 0.0) || !std::isfinite(raw)) return raw;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double c : {p, 2.0 * p, 5.0 * p, 10.0 * p}) {
    if (span / c <= limit) return c;
  }
  return raw;
}

}  // namespace

float track_fraction(float v, TrackScale scale, float min, float max) {
  return ui::safe_clamp(fraction_unclamped(v, scale, min, max), 0.0f, 1.0f);
}

float track_value(float t, TrackScale scale, float min, float max) {
  switch (scale.kind) {
    case TrackScale::Kind::Log:
      return std::exp(std::log(min) + (std::log(max) - std::log(min)) * t);
    case TrackScale::Kind::Mired: {
      const double p = scale.pivot;
      if (t <= 0.5f) return static_cast<float>(kMired / (kMired / min + 2.0 * t * (kMired / p - kMired / min)));
      return static_cast<float>(kMired / (kMired / p + 2.0 * (t - 0.5) * (kMired / max - kMired / p)));
    }
    case TrackScale::Kind::Linear:
      break;
  }
  return min + (max - min) * t;
}

std::string format_value(const ValueFormat& format, float x) {
  // The percent form takes precedence: unit, decimals, display scale and sign are all ignored.
  if (format.percent) return fmt::format("{}%", theme::shortest_decimal(std::round(x * 100.0f)));
  const float v = x * format.display_scale;
  const std::string number = fmt::format("{:.{}f}", v, format.decimals);
  return format.is_signed && v > 0.0f ? fmt::format("+{}{}", number, format.unit) : fmt::format("{}{}", number, format.unit);
}

std::vector<float> slider_marks(float min, float max, std::optional<float> step, std::uint32_t mark_count,
                                TrackScale scale) {
  std::vector<float> marks;
  const double span = static_cast<double>(max) - min;
  if (!(span > 0.0) || !std::isfinite(span)) return marks;
  // A range of -2 to 2 with step 0.25 has 16 intervals and is marked at each step; step 0.1 would
  // give 40 and falls through to the spacing below. Step marks do not depend on mark_count, even
  // when it is zero.
  if (step && *step > 0.0f && std::trunc(span / *step) <= 16.0) {
    marks_by_step(marks, min, max, *step);
    return marks;
  }
  if (mark_count == 0) return marks;
  if (scale.kind == TrackScale::Kind::Log && min > 0.0f) {
    // Starts at the decade holding min and keeps the 1, 2 and 5 multiples in range: 3 to 60 gives
    // 5, 10, 20 and 50. A range that contains none, such as 2.1 to 4.9, goes on to the evenly
    // spaced marks.
    for (double o = std::pow(10.0, std::floor(std::log10(min))); o <= 10.0 * max && marks.size() < 17; o *= 10.0) {
      for (double m : {o, 2.0 * o, 5.0 * o}) {
        if (m >= min && m <= max) marks.push_back(static_cast<float>(m));
      }
    }
    if (!marks.empty()) return marks;
  }
  if (scale.kind == TrackScale::Kind::Mired && min > 0.0f) {
    const double h = std::max(mark_count / 2u, 1u);
    const double upper_lo = kMired / max, upper_hi = kMired / scale.pivot;
    const double lower_lo = kMired / scale.pivot, lower_hi = kMired / min;
    std::vector<float> mireds;
    marks_by_step(mireds, upper_lo, upper_hi, nice_step(upper_hi - upper_lo, (upper_hi - upper_lo) / h, 8.0));
    marks_by_step(mireds, lower_lo, lower_hi, nice_step(lower_hi - lower_lo, (lower_hi - lower_lo) / h, 8.0));
    // Mireds were gathered in rising order, which is falling order for the values, so reversing
    // them returns marks from min to max.
    std::reverse(mireds.begin(), mireds.end());
    for (float m : mireds) marks.push_back(static_cast<float>(kMired / m));
    return marks;
  }
  const double raw = span / mark_count;
  marks_by_step(marks, min, max, nice_step(span, raw, 16.0));
  return marks;
}

void paint_grain(ImDrawList* list, const ImRect& row, float x_start, float x_value, float cell, bool light) {
  if (!(cell > 0.0f) || !(x_value > x_start)) return;
  const double columns = std::ceil((x_value - x_start) / cell);
  const double rows = std::ceil(row.GetHeight() / cell);
  if (!(columns >= 1.0) || !(rows >= 1.0) || columns * rows > 1e6) return;
  const float k = light ? 0.14f : 0.22f;
  const float span = std::max(x_value - x_start, 1.0f);
  const ImVec2 uv = list->_Data->TexUvWhitePixel;
  // One reservation for the whole grid, the unused part given back at the end.
  const auto total = static_cast<int>(columns * rows);
  list->PrimReserve(total * 6, total * 4);
  int drawn = 0;
  for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(rows); ++j) {
    const float y0 = row.Min.y + static_cast<float>(j) * cell;
    const float y1 = std::min(y0 + cell, row.Max.y);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(columns); ++i) {
      // The hash depends only on the cell's row and column, so the pattern stays the same from
      // frame to frame.
      std::uint32_t h = j * 0x85EBCA6Bu + i * 0x9E3779B9u;
      h ^= h >> 16;
      h *= 0x7FEB352Du;
      h ^= h >> 15;
      h *= 0x846CA68Bu;
      h ^= h >> 16;
      // The top 24 bits divided by 2^24 give a fraction from 0 up to but not including 1.
      const float u = static_cast<float>(h >> 8) / 16777216.0f;
      const float a = k * u * (static_cast<float>(i) * cell) / span;
      if (a < 0.02f) continue;
      const auto a8 = static_cast<std::uint8_t>(std::min(std::trunc(a * 255.0f), 255.0f));
      // White in premultiplied form has all four channels equal to its alpha.
      const paint::Colour c = light ? paint::argb(a8, 0, 0, 0) : paint::argb(a8, a8, a8, a8);
      const float x0 = x_start + static_cast<float>(i) * cell;
      const float x1 = std::min(x0 + cell, row.Max.x);
      if (x1 <= x0) continue;
      list->PrimRectUV(ImVec2(x0, y0), ImVec2(x1, y1), uv, uv, paint::ink(c));
      ++drawn;
    }
  }
  // Each rectangle uses 6 indices and 4 vertices, so what is returned must match the cells skipped
  // above. Leaving the loops early without this call would keep unwritten vertices in the draw
  // list.
  list->PrimUnreserve((total - drawn) * 6, (total - drawn) * 4);
}

}  // namespace tintaver::sidebar::widgets

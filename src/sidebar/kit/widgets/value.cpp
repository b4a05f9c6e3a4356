/*
 * Writes slider values as text, chooses where marks stand, and paints the grain over a textured
 * fill. Mark placement tries the control's own step first, then a rule for the scale, and ends
 * with evenly spaced round steps. The grain starts as a deterministic hash per cell, is baked into
 * a picture kept in a texture cache per thread, and is then tiled over the fill with vertex
 * colours setting its strength.
 */
#include "sidebar/kit/widgets/value.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar::widgets {
namespace {

constexpr double kMired = 1e6;

// Marks at step × k from ceil(lo / step) while they stay at or below hi.
void marks_by_step(std::vector<float>& out, double lo, double hi, double step) {
  // Written as a negated comparison so that a NaN step is rejected along with zero and negative
  // ones.
  if (!(step > 0.0) || !std::isfinite(step)) return;
  // Multiplying by k avoids the drift of repeated addition. The small slack keeps the last mark: a
  // float step of 0.1 is slightly above 0.1 as a double, so ten steps would just miss 1. The cap
  // counts marks already in out.
  for (double k = std::ceil(lo / step); step * k <= hi + 0.001 * step && out.size() < 4096; k += 1.0)
    out.push_back(static_cast<float>(step * k));
}

double nice_step(double span, double raw, double limit) {
  if (!(raw > 0.0) || !std::isfinite(raw)) return raw;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  // Takes the smallest of 1, 2, 5 and 10 times the power of ten at or below raw that keeps span /
  // c within the limit. Span 100 and raw 5 with limit 16 give 100, 50, 20 and then 10 intervals,
  // so the step is 10.
  for (double c : {p, 2.0 * p, 5.0 * p, 10.0 * p}) {
    if (span / c <= limit) return c;
  }
  // Reached when even ten times the power leaves too many intervals; the caller's raw step then
  // stands, so the limit is not a hard bound.
  return raw;
}

}  // namespace

std::string format_value(const ValueFormat& format, float x) {
  // Percent ignores the unit, decimals, display scale and sign flag: 0.456 becomes 45.6 and rounds
  // to 46.
  if (format.percent) return fmt::format("{}%", theme::shortest_decimal(std::round(x * 100.0f)));
  const float v = x * format.display_scale;
  const std::string number = fmt::format("{:.{}f}", v, format.decimals);
  return format.is_signed && v > 0.0f ? fmt::format("+{}{}", number, format.unit)
                                      : fmt::format("{}{}", number, format.unit);
}

std::vector<float> slider_marks(float min, float max, std::optional<float> step, std::uint32_t mark_count,
                                TrackScale scale) {
  std::vector<float> marks;
  const double span = static_cast<double>(max) - min;
  if (!(span > 0.0) || !std::isfinite(span)) return marks;
  // From -2 to 2 a step of 0.25 makes 16 intervals and is used, giving 17 marks; 0.125 makes 32
  // and falls through to mark_count.
  if (step && *step > 0.0f && std::trunc(span / *step) <= 16.0) {
    marks_by_step(marks, min, max, *step);
    return marks;
  }
  if (mark_count == 0) return marks;
  if (scale.kind == TrackScale::Kind::Log && min > 0.0f) {
    // Starts at the power of ten at or below min, so the range tests inside drop what lies
    // outside. From 20 to 1000 this gives 20, 50, 100, 200, 500 and 1000.
    for (double o = std::pow(10.0, std::floor(std::log10(min))); o <= 10.0 * max && marks.size() < 17;
         o *= 10.0) {
      for (double m : {o, 2.0 * o, 5.0 * o}) {
        if (m >= min && m <= max) marks.push_back(static_cast<float>(m));
      }
    }
    // A narrow range such as 2.5 to 4 holds no 1, 2 or 5 mark and goes on to the even steps below.
    if (!marks.empty()) return marks;
  }
  if (scale.kind == TrackScale::Kind::Mired && min > 0.0f) {
    const double h = std::max(mark_count / 2u, 1u);
    // The upper half of the values has the smaller mireds, so it goes first and the list rises in
    // mireds.
    const double upper_lo = kMired / max, upper_hi = kMired / scale.pivot;
    const double lower_lo = kMired / scale.pivot, lower_hi = kMired / min;
    std::vector<float> mireds;
    marks_by_step(mireds, upper_lo, upper_hi, nice_step(upper_hi - upper_lo, (upper_hi - upper_lo) / h, 8.0));
    marks_by_step(mireds, lower_lo, lower_hi, nice_step(lower_hi - lower_lo, (lower_hi - lower_lo) / h, 8.0));
    // Rising mireds are falling values, so the reversal returns the marks in ascending value order
    // like the other branches.
    std::reverse(mireds.begin(), mireds.end());
    for (float m : mireds) marks.push_back(static_cast<float>(kMired / m));
    return marks;
  }
  const double raw = span / mark_count;
  marks_by_step(marks, min, max, nice_step(span, raw, 16.0));
  return marks;
}

float grain_strength(std::uint32_t i, std::uint32_t j) {
  // Unsigned arithmetic wraps by definition, so a cell has the same strength on every call and the
  // grain does not flicker.
  std::uint32_t h = j * 0x85EBCA6Bu + i * 0x9E3779B9u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  // Dropping 8 bits leaves 24, which a float holds exactly, so the result stays below 1.
  return static_cast<float>(h >> 8) / 16777216.0f;
}

std::vector<std::uint8_t> grain_picture() {
  constexpr int w = kGrainColumns * kGrainTexels, h = kGrainRows * kGrainTexels;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Integer division gives every texel of a cell's block the same strength.
      const float u = grain_strength(static_cast<std::uint32_t>(x / kGrainTexels),
                                     static_cast<std::uint32_t>(y / kGrainTexels));
      const auto a = static_cast<std::uint8_t>(std::min(std::trunc(u * 255.0f), 255.0f));
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = p[1] = p[2] = p[3] = a;
    }
  }
  return rgba;
}

void paint_grain(ImDrawList* list, const ImRect& row, float x_start, float x_value, float cell, bool light) {
  // The negated comparisons also turn away NaN, and an empty fill draws nothing.
  if (paint::texture_sink() == nullptr || !(cell > 0.0f) || !(x_value > x_start) ||
      !std::isfinite(x_value - x_start))
    return;
  // Counted in doubles so an extreme ratio can be rejected below before any conversion to an
  // integer.
  const double columns = std::ceil((x_value - x_start) / cell);
  const double rows = std::ceil(row.GetHeight() / cell);
  if (!(columns >= 1.0) || !(rows >= 1.0) || columns * rows > 1e7) return;
  thread_local paint::CachedTexture grain;
  const ImTextureID texture =
      grain.get("grain", kGrainColumns * kGrainTexels, kGrainRows * kGrainTexels, grain_picture);
  const float k = light ? 0.14f : 0.22f;
  const float span = std::max(x_value - x_start, 1.0f);
  // The last cell is completed past the value where needed, but never beyond the row's right edge.
  const float x_end = std::min(x_start + static_cast<float>(columns) * cell, row.Max.x);
  // The strength at x grows linearly from the fill's start: the colour of a vertex.
  const auto ink_at = [&](float x) {
    // The clamp holds vertices past the value at full strength k. Halfway along a dark fill a is
    // 0.11, which becomes alpha 28.
    const float a = std::clamp(k * (x - x_start) / span, 0.0f, 1.0f);
    const auto a8 = static_cast<std::uint8_t>(std::lround(a * 255.0f));
    return paint::ink(light ? paint::argb(a8, 0, 0, 0) : paint::argb(a8, a8, a8, a8));
  };
  // Must be matched by the pop at the end, or later drawing in this list would use the grain
  // texture.
  list->PushTextureID(texture);
  // Tiles of the picture's size; a fill wider or taller than it repeats it.
  const float tile_w = kGrainColumns * cell, tile_h = kGrainRows * cell;
  for (float y0 = row.Min.y; y0 < row.Max.y; y0 += tile_h) {
    const float y1 = std::min(y0 + tile_h, row.Max.y);
    for (float x0 = x_start; x0 < x_end; x0 += tile_w) {
      const float x1 = std::min(x0 + tile_w, x_end);
      // A cut tile takes the same share of the picture, so cells keep their size. With cell 1.5 a
      // full tile is 768 wide, and a 132-wide remainder ends at u 0.17.
      const ImVec2 uv0(0.0f, 0.0f), uv1((x1 - x0) / tile_w, (y1 - y0) / tile_h);
      const ImU32 left = ink_at(x0), right = ink_at(x1);
      const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
      list->PrimReserve(6, 4);
      list->PrimWriteVtx(ImVec2(x0, y0), uv0, left);
      list->PrimWriteVtx(ImVec2(x1, y0), ImVec2(uv1.x, uv0.y), right);
      list->PrimWriteVtx(ImVec2(x1, y1), uv1, right);
      list->PrimWriteVtx(ImVec2(x0, y1), ImVec2(uv0.x, uv1.y), left);
      for (int v : {0, 1, 2, 0, 2, 3}) list->PrimWriteIdx(static_cast<ImDrawIdx>(base + v));
    }
  }
  list->PopTextureID();
}

}  // namespace tintaver::sidebar::widgets

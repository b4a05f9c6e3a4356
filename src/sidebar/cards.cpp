/*
 * Draws the cards of the sidebar and the contact sheet for the light or dark theme, and helps
 * place them and shorten their text. Theme tokens arrive as floats and are cut to whole points in
 * a fixed range before painting. Nothing is kept between calls: the theme is asked for anew each
 * time, so a style should be fetched and painted under the same one.
 */
#include "sidebar/cards.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "sidebar/theme.hpp"
#include "sidebar/widgets/theme_flags.hpp"
#include "util/utf8.hpp"

namespace tintaver::sidebar::cards {
namespace {

using theme::metric;
using theme::Metrics;

// A token as a whole number of points held to [lo, hi].
int truncated(float v, int lo, int hi) {
  // Converting NaN or infinity to int is undefined, so they are settled first: plus infinity gives
  // hi, minus infinity and NaN give lo.
  if (!std::isfinite(v)) return v > 0.0f ? hi : lo;
  // Cuts towards zero and then limits: within 0 to 255, 12.7 gives 12 and 300 gives 255.
  return static_cast<int>(std::clamp(std::trunc(v), static_cast<float>(lo), static_cast<float>(hi)));
}

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

}  // namespace

paint::Colour pick(paint::Colour dark, paint::Colour light) { return widgets::light_theme() ? light : dark; }

CardStyle sheet_card_style() {
  if (widgets::light_theme()) {
    return CardStyle{Shadow{paint::argb(13, 0, 0, 0), 0, 1, 3, 0}, 1.0f, paint::argb(13, 0, 0, 0)};
  }
  return CardStyle{std::nullopt, 1.0f, paint::argb(6, 6, 6, 6)};
}

float corner_radius(float r) { return static_cast<float>(truncated(r, 0, 255)); }

// Painted from back to front: shadow, fill, then stroke, so that each covers the one before.
void paint_sheet_card(const CardStyle& style, ImDrawList* list, const ImRect& rect, float corner) {
  const float r = corner_radius(corner);
  if (style.shadow) {
    const Shadow& s = *style.shadow;
    // Only the sideways offset moves the shape; the vertical one is passed to drop_shadow, and
    // applying it here as well would count it twice.
    ImRect shape(rect.Min.x + s.offset_x, rect.Min.y, rect.Max.x + s.offset_x, rect.Max.y);
    shape.Expand(static_cast<float>(s.spread));
    paint::drop_shadow(list, shape, static_cast<float>(s.offset_y), static_cast<float>(s.blur), s.colour);
  }
  const bool light = widgets::light_theme();
  paint::fill_rect(list, rect, paint::Corners::all(r), light ? paint::argb(255, 255, 255, 255) : paint::argb(255, 23, 23, 23));
  paint::stroke_rect(list, rect, paint::Corners::all(r), style.stroke, style.stroke_width,
                     light ? paint::Stroke::Outside : paint::Stroke::Inside);
}

void paint_card_shadow(ImDrawList* list, const ImRect& rect, float) {
  const int drop = truncated(metric(&Metrics::shadow_drop), -128, 127);
  const int blur = truncated(metric(&Metrics::shadow_blur), 0, 255);
  const paint::Colour colour = widgets::light_theme() ? paint::argb(40, 0, 0, 0) : paint::argb(120, 0, 0, 0);
  paint::drop_shadow(list, rect, static_cast<float>(drop), static_cast<float>(blur), colour);
}

float card_shadow_extent() { return metric(&Metrics::shadow_drop) + metric(&Metrics::shadow_blur); }

void paint_vertical_fade(ImDrawList* list, const ImRect& rect, paint::Colour top, paint::Colour bottom) {
  const std::array<paint::Vertex, 4> v = {paint::Vertex{rect.Min, top}, paint::Vertex{ImVec2(rect.Max.x, rect.Min.y), top},
                                          paint::Vertex{ImVec2(rect.Min.x, rect.Max.y), bottom},
                                          paint::Vertex{rect.Max, bottom}};
  // Two triangles that share the edge from top right to bottom left. Each colour sits on two
  // corners of equal height, so the blend runs straight down.
  static constexpr std::array<std::uint16_t, 6> kIndices = {0, 1, 2, 1, 3, 2};
  paint::mesh(list, v, kIndices);
}

// Moves the card left or up by just its overhang and never the other way. With x 900, width 200
// and a right edge at 1000 the overhang is 100, so x becomes 800.
ImVec2 fit_card(ImVec2 corner, ImVec2 size, const ImRect& area) {
  return ImVec2(corner.x - std::max(corner.x + size.x - area.Max.x, 0.0f),
                corner.y - std::max(corner.y + size.y - area.Max.y, 0.0f));
}

std::string elide_to_width(std::string_view text, float size, float max_w) {
  if (text.empty()) return {};
  if (paint::text_width(kProportional, size, text) <= max_w) return std::string(text);
  // Prefix lengths that end on a character boundary; the width grows with the prefix,
  // so the longest one that fits with "…" is found by halving.
  std::vector<std::size_t> ends{0};
  // Collects where each character after the first begins. For characters of 1, 2 and 3 bytes the
  // ends are 0, 1 and 3; the full length 6 is left out, since the whole text is known not to fit.
  for (std::size_t at = utf8_sequence(text).length; at < text.size(); at += utf8_sequence(text.substr(at)).length) {
    ends.push_back(at);
  }
  const auto fits = [&](std::size_t end) {
    return paint::text_width(kProportional, size, std::string(text.substr(0, end)) + std::string(kEllipsis)) <= max_w;
  };
  std::size_t lo = 0, hi = ends.size();  // ends[0, lo) fit, ends[hi, ...) do not
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (fits(ends[mid])) lo = mid + 1;
    else hi = mid;
  }
  // Not even the ellipsis alone fits, so nothing is shown.
  if (lo == 0) return {};
  return std::string(text.substr(0, ends[lo - 1])) + std::string(kEllipsis);
}

}  // namespace tintaver::sidebar::cards

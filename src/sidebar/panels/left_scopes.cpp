// The scope card: the render's histogram as one grey luminance curve or three
// additive channel curves on a square-root scale, under scrims, with the clipped
// share, the mean exposure in EV from middle grey and the as-shot temperature.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/panels/left.hpp"

namespace tintaver::sidebar::left {

using cards::grey;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

namespace {

constexpr float kTitleSize = 14.5f;
// Has to stay equal to the edge colour in draw_scrim, which lets the scrims melt into the card
// instead of showing as bands.
constexpr paint::Colour kGround = paint::argb(255, 13, 13, 13);

// One histogram ready to draw: a height for each bin from left to right, and the colour from which
// both the filled area and its outline are made.
struct Curve {
  std::vector<float> values;
  paint::Colour colour;
};

// Adds in double because the bins are 32-bit counts whose sum may not fit in 32 bits.
double total_of(const Histogram& h) {
  double total = 0.0;
  for (std::uint32_t c : h) total += c;
  return total;
}

// Turns an encoded sRGB value in 0..1 into linear light, the scale on which the mean exposure has
// to be taken: 0.5 becomes about 0.214.
float srgb_decode(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// A fade from the card's edge inwards, `height` deep.
void draw_scrim(ImDrawList* list, const ImRect& card, float height, float opacity, bool top) {
  // The opacity is cut to a whole 8-bit step: 0.85 gives 216 and 0.9 gives 229.
  const auto a = static_cast<std::uint8_t>(std::min(std::trunc(opacity * 255.0f), 255.0f));
  const paint::Colour edge = a == 0 ? 0u : paint::scaled(paint::argb(255, 13, 13, 13), float(a) / 255.0f);
  const float y_edge = top ? card.Min.y : card.Max.y, y_in = top ? card.Min.y + height : card.Max.y - height;
  const std::array<paint::Vertex, 4> v{
      paint::Vertex{{card.Min.x, y_edge}, edge}, paint::Vertex{{card.Max.x, y_edge}, edge},
      paint::Vertex{{card.Max.x, y_in}, 0u}, paint::Vertex{{card.Min.x, y_in}, 0u}};
  const std::array<std::uint16_t, 6> idx{0, 1, 2, 0, 2, 3};
  paint::mesh(list, v, idx);
}

// One common peak scales all the curves, so the channels keep their heights relative to each
// other. Each curve is a filled strip down to the bottom of `r` with its outline on top.
void draw_curves(ImDrawList* list, const ImRect& r, std::span<const Curve> curves) {
  // Starting at 1 keeps the division by `s` valid when the bins are all zero. The first and last
  // bins do not count towards the peak, so a spike of black or white cannot flatten the rest.
  // Written as i + 1 < size, the test also holds for an empty curve.
  float peak = 1.0f;
  for (const Curve& c : curves)
    for (std::size_t i = 1; i + 1 < c.values.size(); ++i) peak = std::max(peak, c.values[i]);
  const float s = std::sqrt(peak), W = r.GetWidth(), H = r.GetHeight();
  for (const Curve& c : curves) {
    const std::size_t n = c.values.size();
    std::vector<ImVec2> points(n);
    // A point sits at the middle of its bin. With a peak of 400, a value of 100 reaches sqrt(100)
    // / sqrt(400), half the height; an end bin above the peak is clamped to the top.
    for (std::size_t i = 0; i < n; ++i)
      points[i] = ImVec2(r.Min.x + W * (float(i) + 0.5f) / float(n),
                         r.Max.y - H * std::clamp(std::sqrt(std::max(c.values[i], 0.0f)) / s, 0.0f, 1.0f));
    std::vector<paint::Vertex> vertices;
    std::vector<std::uint16_t> indices;
    vertices.reserve(n * 2);
    // Vertices go in pairs, the even one on the curve and the odd one under it on the base line;
    // the index arithmetic below relies on this.
    for (std::size_t i = 0; i < n; ++i) {
      vertices.push_back({points[i], c.colour});
      vertices.push_back({ImVec2(points[i].x, r.Max.y), c.colour});
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
      // For i = 0, a is 0 and b is 2, which gives the triangles 0-2-3 and 0-3-1. With 256 values
      // the highest index is 511; 16 bits would suffice for 32768 values.
      const auto a = std::uint16_t(2 * i), b = std::uint16_t(2 * i + 2);
      indices.insert(indices.end(),
                     {a, b, std::uint16_t(b + 1), a, std::uint16_t(b + 1), std::uint16_t(a + 1)});
    }
    paint::mesh(list, vertices, indices);
    list->AddPolyline(points.data(), int(points.size()), paint::ink(c.colour), ImDrawFlags_None, 1.0f);
  }
}

}  // namespace

// Weighs five neighbouring bins 1, 4, 6, 4, 1 for each bin from `first` up to but not including
// `last`. The weights add up to 16, so a divisor of 16 keeps the scale: a lone count of 16 spreads
// to 1, 4, 6, 4, 1.
std::vector<float> smooth_histogram(std::span<const std::uint32_t> h, std::size_t first, std::size_t last,
                                    float divisor) {
  std::vector<float> out;
  if (h.empty()) return out;
  // Repeats the end bins beyond the range, hence the signed index, which is -2 for the first bin.
  // The clamp needs at least one bin, so the empty case has to return before it.
  const auto at = [&](std::ptrdiff_t i) {
    return float(h[std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(h.size()) - 1))]);
  };
  for (std::size_t k = first; k < last; ++k) {
    const auto i = std::ptrdiff_t(k);
    out.push_back((at(i - 2) + 4.0f * at(i - 1) + 6.0f * at(i) + 4.0f * at(i + 1) + at(i + 2)) / divisor);
  }
  return out;
}

// The share of counts in the top bin: 30 of 2000 gives "1.5%". Without a histogram or counts the
// text is empty, which makes scopes_card leave the item out.
std::string clipped_text(const Histogram* luma) {
  if (luma == nullptr) return {};
  const double total = total_of(*luma);
  if (total <= 0.0) return {};
  return fmt::format("{:.1f}%", 100.0 * double((*luma)[255]) / total);
}

std::string ev_mean_text(const Histogram* luma) {
  if (luma == nullptr) return {};
  const double total = total_of(*luma);
  if (total <= 0.0) return {};
  double sum = 0.0;
  // Bins are decoded at their middle, so even bin 0 has a little light and an all-black picture
  // gives "-10.2" instead of the logarithm of zero.
  for (std::size_t i = 0; i < luma->size(); ++i)
    sum += double((*luma)[i]) * double(srgb_decode((float(i) + 0.5f) / 256.0f));
  const double mean = sum / total;
  if (mean <= 0.0) return {};
  return fmt::format("{:+.1f}", std::log2(mean / 0.18));
}

ImRect scopes_card(const LeftColumnInput& in, float x, float width) {
  const ImVec2 at(x, ImGui::GetCursorScreenPos().y);
  ImGui::SetCursorScreenPos(at);
  // Reserves the card's space in the layout; the rest is painted straight into the draw list and
  // moves no cursor.
  ImGui::Dummy(ImVec2(width, metric(&Metrics::left_scope_h)));
  const ImRect r(at, ImVec2(at.x + width, at.y + metric(&Metrics::left_scope_h)));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float W = r.GetWidth();
  paint::fill_rect(list, r,
                   paint::Corners::all(std::clamp(std::trunc(metric(&Metrics::left_card_r)), 0.0f, 255.0f)),
                   kGround);
  const std::array<std::pair<float, paint::Colour>, 3> grid{std::pair{0.25f, cards::white_alpha(15)},
                                                            std::pair{0.5f, cards::white_alpha(20)},
                                                            std::pair{0.75f, cards::white_alpha(15)}};
  for (const auto& [f, colour] : grid)
    paint::fill_rect(list, ImRect(ImVec2(r.Min.x + W * f, r.Min.y), ImVec2(r.Min.x + W * f + 1.0f, r.Max.y)),
                     {}, colour);
  // The luminance histogram decides whether there is anything to show; channel histograms on their
  // own still lead to the placeholder.
  if (in.luma_histogram != nullptr) {
    std::vector<Curve> curves;
    if (in.channel_histograms != nullptr) {
      // Zero alpha makes the colours add to what lies beneath, so where all three curves overlap
      // they sum to a neutral 80, 80, 80.
      const std::array<paint::Colour, 3> colours{paint::argb(0, 80, 0, 0), paint::argb(0, 0, 80, 0),
                                                 paint::argb(0, 0, 0, 80)};
      for (std::size_t k = 0; k < 3; ++k)
        curves.push_back({smooth_histogram((*in.channel_histograms)[k], 0, 256, 16.0f), colours[k]});
    } else {
      curves.push_back({smooth_histogram(*in.luma_histogram, 0, 256, 16.0f), grey(163)});
    }
    draw_curves(list, r, curves);
  } else {
    const std::string_view text = "No measurement yet";
    const float tw = paint::text_width(paint::kProportional, font(&Fonts::note), text);
    paint::text_left_middle(list, ImVec2(r.GetCenter().x - tw / 2.0f, r.GetCenter().y), paint::kProportional,
                            font(&Fonts::note), text, grey(138));
  }
  // Painted after the curves and before the texts, so that the scrims dim the curves but not the
  // title and readouts.
  draw_scrim(list, r, metric(&Metrics::left_scrim_top), 0.85f, true);
  draw_scrim(list, r, metric(&Metrics::left_scrim_bottom), 0.9f, false);

  const float head_top = metric(&Metrics::left_scope_head_top), head_h = metric(&Metrics::left_scope_head_h);
  const float head_mid = r.Min.y + head_top + head_h / 2.0f;
  paint::text_left_middle(list, ImVec2(r.Min.x + metric(&Metrics::left_scope_pad), head_mid), cards::kMedium,
                          kTitleSize, "Scopes", grey(240));
  // Puts the button as far from the card's right edge as the heading is from its top.
  const ImVec2 cc(r.Max.x - head_top - head_h / 2.0f, head_mid);
  paint::fill_rect(list,
                   ImRect(ImVec2(cc.x - head_h / 2.0f, cc.y - head_h / 2.0f),
                          ImVec2(cc.x + head_h / 2.0f, cc.y + head_h / 2.0f)),
                   paint::Corners::all(10.0f), cards::white_alpha(15));
  paint_icon(list, ImRect(ImVec2(cc.x - 6.5f, cc.y - 6.5f), ImVec2(cc.x + 6.5f, cc.y + 6.5f)), "caret-up",
             grey(240));

  const float size = font(&Fonts::readout);
  const float y = r.Max.y - metric(&Metrics::left_scope_foot) - size / 2.0f;
  float cx = r.Min.x + metric(&Metrics::left_scope_pad);
  bool first = true;
  const std::array<std::pair<std::string, std::string_view>, 3> items{
      std::pair{clipped_text(in.luma_histogram), std::string_view("clipped")},
      std::pair{ev_mean_text(in.luma_histogram), std::string_view("EV mean")},
      std::pair{in.as_shot_text, std::string_view("as shot")}};
  // Draws at `cx` and moves it on by the text's width plus 8, so the order of the calls is the
  // order on the card.
  auto piece = [&](std::string_view family, std::string_view text, paint::Colour colour) {
    paint::text_left_middle(list, ImVec2(cx, y), family, size, text, colour);
    cx += paint::text_width(family, size, text) + 8.0f;
  };
  // The dot goes before each shown item but the first. With only the as-shot text present, the
  // line starts with it and has no dot.
  for (const auto& [value, label] : items) {
    if (value.empty()) continue;
    if (!first) piece(paint::kProportional, "\u00b7", grey(110));
    first = false;
    piece(cards::kMedium, value, paint::argb(255, 255, 255, 255));
    piece(paint::kProportional, label, grey(212));
  }
  return r;
}

}  // namespace tintaver::sidebar::left

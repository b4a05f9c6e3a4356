/*
 * Text is matched in two steps that meet in the TextMask: text_mask turns a string into a grid of
 * glyph coverage, and find_text slides that grid over a screenshot and scores each position. The
 * mask is cropped to the glyph quads and does not keep its offset from the pen, so a match gives
 * the corner of the inked box, not the pen position. An empty mask passes through both steps and
 * ends as a default match with correlation 0.
 */
#include "support/screen_text.hpp"

#include <algorithm>
#include <cmath>

#include "app/fonts.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::testing {
namespace {

// The atlas's alpha at (u, v), sampled bilinearly with clamped edges as GL_LINEAR does.
float sample(const unsigned char* atlas, int w, int h, float u, float v) {
  // Texel centres lie at half-integers, hence the shift: with w = 512, u = 10.5/512 gives x = 10
  // and fx = 0, which reads texel 10 unblended.
  const float x = u * float(w) - 0.5f, y = v * float(h) - 0.5f;
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  const auto at = [&](int i, int j) {
    return float(atlas[std::size_t(std::clamp(j, 0, h - 1)) * std::size_t(w) +
                       std::size_t(std::clamp(i, 0, w - 1))]) /
           255.0f;
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
         (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

}  // namespace

TextMask text_mask(std::string_view family, float size, std::string_view text) {
  ImGuiFrames frames;
  app::install_fonts(app::kBodyFontSize, 1.0f);
  unsigned char* atlas = nullptr;
  int aw = 0, ah = 0;
  // The pixels belong to the font atlas of this context, so `frames` must stay alive until the
  // raster loop below has finished.
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&atlas, &aw, &ah);
  frames.begin();
  ImDrawList* list = frames.list();
  const int first = list->VtxBuffer.Size;
  const ImVec2 pen(16.0f, 16.0f);
  list->AddText(app::font_family(family), size, pen, IM_COL32_WHITE, text.data(), text.data() + text.size());
  std::vector<ImDrawVert> quads(list->VtxBuffer.Data + first, list->VtxBuffer.Data + list->VtxBuffer.Size);
  frames.end();

  // Each glyph is one quad: top-left, top-right, bottom-right, bottom-left.
  float lo_x = 1e9f, lo_y = 1e9f, hi_x = -1e9f, hi_y = -1e9f;
  for (const ImDrawVert& v : quads) {
    lo_x = std::min(lo_x, v.pos.x), lo_y = std::min(lo_y, v.pos.y);
    hi_x = std::max(hi_x, v.pos.x), hi_y = std::max(hi_y, v.pos.y);
  }
  TextMask mask;
  // Text that yields no quads leaves the bounds at their 1e9 sentinels, so it must return before
  // they are turned into a size.
  if (quads.empty()) return mask;
  // Rounding outwards keeps partly covered edge pixels: quads from 16.3 to 24.6 give left 16 and
  // width 9.
  const int left = int(std::floor(lo_x)), top = int(std::floor(lo_y));
  mask.width = int(std::ceil(hi_x)) - left;
  mask.height = int(std::ceil(hi_y)) - top;
  mask.coverage.assign(std::size_t(mask.width) * std::size_t(mask.height), 0.0f);
  for (std::size_t q = 0; q + 3 < quads.size(); q += 4) {
    const ImDrawVert &a = quads[q], &c = quads[q + 2];
    for (int y = 0; y < mask.height; ++y)
      for (int x = 0; x < mask.width; ++x) {
        const float cx = float(left + x) + 0.5f, cy = float(top + y) + 0.5f;
        // The half-open test on pixel centres gives a centre lying on the shared edge of two quads
        // to just one of them.
        if (cx < a.pos.x || cx >= c.pos.x || cy < a.pos.y || cy >= c.pos.y) continue;
        const float u = a.uv.x + (c.uv.x - a.uv.x) * (cx - a.pos.x) / (c.pos.x - a.pos.x);
        const float v = a.uv.y + (c.uv.y - a.uv.y) * (cy - a.pos.y) / (c.pos.y - a.pos.y);
        float& cover = mask.coverage[std::size_t(y) * std::size_t(mask.width) + std::size_t(x)];
        // Overlapping glyphs combine as blended layers do: 0.5 over 0.5 gives 0.75, never more
        // than 1.
        cover = 1.0f - (1.0f - cover) * (1.0f - sample(atlas, aw, ah, u, v));
      }
  }
  return mask;
}

TextMatch find_text(const PngImage& shot, int x0, int y0, int x1, int y1, const TextMask& mask) {
  TextMatch best;
  const std::size_t n = mask.coverage.size();
  if (n == 0) return best;
  double sum_m = 0, sum_mm = 0;
  for (float m : mask.coverage) sum_m += m, sum_mm += double(m) * m;
  // This is n times the variance; var_s and cov carry the same factor, so it cancels in both
  // ratios below.
  const double var_m = sum_mm - sum_m * sum_m / double(n);
  for (int y = std::max(y0, 0); y + mask.height <= std::min(y1, shot.height); ++y)
    for (int x = std::max(x0, 0); x + mask.width <= std::min(x1, shot.width); ++x) {
      double sum_s = 0, sum_ss = 0, sum_ms = 0;
      for (int j = 0; j < mask.height; ++j)
        for (int i = 0; i < mask.width; ++i) {
          const double s = shot.at(x + i, y + j)[1];
          const double m = mask.coverage[std::size_t(j) * std::size_t(mask.width) + std::size_t(i)];
          sum_s += s, sum_ss += s * s, sum_ms += m * s;
        }
      const double var_s = sum_ss - sum_s * sum_s / double(n);
      // A flat box would put a near-zero divisor under the correlation.
      if (var_s < 1.0 || var_m <= 0.0) continue;
      const double cov = sum_ms - sum_m * sum_s / double(n);
      const float r = float(cov / std::sqrt(var_m * var_s));
      // Comparing magnitudes lets dark text on a light ground win too: coverage 0, 1 over green
      // 200, 50 gives correlation -1 and contrast -150. On a tie the first position in row order
      // stays.
      if (std::fabs(r) > std::fabs(best.correlation)) best = {r, float(cov / var_m), x, y};
    }
  return best;
}

}  // namespace tintaver::testing

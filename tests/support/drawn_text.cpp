/*
 * Recovers text from what was drawn, in two ways. drawn_glyphs matches the vertices of a frame's
 * draw lists against the glyph rectangles of the font atlas. For screenshots, text_mask rasterises
 * a text's quads from that atlas into a coverage map, and find_text slides the map over the
 * picture to find the offset with the strongest correlation. Both ways read the current Dear ImGui
 * context's fonts, so the right faces must be installed before text is laid out.
 */
#include "support/drawn_text.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "app/fonts.hpp"
#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::testing {
namespace {

// The far corner of a glyph's atlas rectangle with its character; the near corner is the map key
// in drawn_glyphs.
struct Glyph {
  float u1 = 0.0f, v1 = 0.0f;
  unsigned codepoint = 0;
};

// Encodes in one to three bytes, which reaches U+FFFF. For example, U+00E9 becomes C3 A9: 0xE9 >>
// 6 is 3, and its low six bits are 0x29.
void append_utf8(std::string& out, unsigned c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The atlas's alpha at (u, v), sampled between its four nearest texels as the
// window's renderer samples it.
float sample(const unsigned char* alpha, int w, int h, float u, float v) {
  // Texel centres lie at half positions, so u = 0.5 / w must give x = 0.
  const float x = u * static_cast<float>(w) - 0.5f, y = v * static_cast<float>(h) - 0.5f;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  const auto at = [&](int px, int py) {
    // Near the border x0 can be -1 and x0 + 1 can be w; clamping repeats the edge texel instead of
    // reading outside the atlas.
    px = std::clamp(px, 0, w - 1);
    py = std::clamp(py, 0, h - 1);
    return static_cast<float>(alpha[py * w + px]) / 255.0f;
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
         (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

}  // namespace

std::string drawn_glyphs(const ImDrawData* data) {
  std::map<std::pair<float, float>, std::vector<Glyph>> glyphs;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Visible) glyphs[{g.U0, g.V0}].push_back({g.U1, g.V1, g.Codepoint});
  std::string out;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
    // Lists also hold shapes that are not glyph quads, so the scan moves one vertex at a time
    // until a quad matches, then skips its other three. The comparison is exact: a quad whose
    // texture coordinates differ from its glyph's rectangle is not reported.
    for (int i = 0; i + 3 < v.Size; ++i) {
      const auto it = glyphs.find({v[i].uv.x, v[i].uv.y});
      if (it == glyphs.end()) continue;
      for (const Glyph& g : it->second) {
        if (v[i + 1].uv.x != g.u1 || v[i + 1].uv.y != v[i].uv.y || v[i + 2].uv.x != g.u1 ||
            v[i + 2].uv.y != g.v1)
          continue;
        append_utf8(out, g.codepoint);
        i += 3;
        break;
      }
    }
  }
  return out;
}

void install_window_faces() {
  app::install_fonts(app::kBodyFontSize, 1.0f);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Called for its side effect of building the atlas; the pixels and size are dropped.
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n') out += c;
  return out;
}

TextMask text_mask(std::string_view family, float size, std::string_view text, float wrap) {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* alpha = nullptr;
  int aw = 0, ah = 0;
  io.Fonts->GetTexDataAsAlpha8(&alpha, &aw, &ah);
  ImDrawList list(ImGui::GetDrawListSharedData());
  list._ResetForNewFrame();
  // The list belongs to no window, so it needs a clip rectangle of its own, wide enough that the
  // text is not culled.
  list.PushClipRect(ImVec2(-8192.0f, -8192.0f), ImVec2(8192.0f, 8192.0f));
  list.PushTextureID(io.Fonts->TexID);
  list.AddText(sidebar::paint::family(family), size, ImVec2(0.0f, 0.0f), IM_COL32_WHITE, text.data(),
               text.data() + text.size(), wrap);
  TextMask mask;
  const ImVector<ImDrawVert>& v = list.VtxBuffer;
  float right = 0.0f, bottom = 0.0f;
  for (const ImDrawVert& p : v) {
    right = std::max(right, p.pos.x);
    bottom = std::max(bottom, p.pos.y);
  }
  // The layout origin is (0, 0), so the right and bottom extents give the size. A text without
  // glyphs yields a 1 x 1 mask of zero coverage, for which find_text returns nothing.
  mask.width = static_cast<int>(std::ceil(right)) + 1;
  mask.height = static_cast<int>(std::ceil(bottom)) + 1;
  mask.coverage.assign(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height), 0.0f);
  for (int q = 0; q + 3 < v.Size; q += 4) {
    const ImVec2 a = v[q].pos, c = v[q + 2].pos, ta = v[q].uv, tc = v[q + 2].uv;
    // Skips quads without area, whose width or height would be a zero divisor below.
    if (!(c.x > a.x) || !(c.y > a.y)) continue;
    for (int y = std::max(0, static_cast<int>(std::floor(a.y))); y < mask.height && y < std::ceil(c.y); ++y) {
      const float cy = static_cast<float>(y) + 0.5f;
      // A pixel belongs to a quad if its centre lies in the half-open span, so touching quads do
      // not both claim it: a span from 2 to 5 covers pixels 2, 3 and 4.
      if (cy < a.y || cy >= c.y) continue;
      for (int x = std::max(0, static_cast<int>(std::floor(a.x))); x < mask.width && x < std::ceil(c.x);
           ++x) {
        const float cx = static_cast<float>(x) + 0.5f;
        if (cx < a.x || cx >= c.x) continue;
        const float u = ta.x + (cx - a.x) / (c.x - a.x) * (tc.x - ta.x);
        const float t = ta.y + (cy - a.y) / (c.y - a.y) * (tc.y - ta.y);
        float& cell = mask.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width) + x];
        const float s = sample(alpha, aw, ah, u, t);
        // Overlapping quads combine as layers do: 0.5 over 0.5 gives 0.75, and the result cannot
        // pass 1.
        cell = cell + s * (1.0f - cell);
      }
    }
  }
  return mask;
}

// Returns the best offset however weak its correlation, so the caller must judge the value.
// Offsets are tried only where the whole mask fits inside both the box and the shot; on a tie the
// first in row order stays.
std::optional<TextMatch> find_text(const PngImage& shot, const TextMask& mask, const ScreenBox& within) {
  const int W = shot.width, H = shot.height, w = mask.width, h = mask.height;
  if (w <= 0 || h <= 0 || w > W || h > H) return std::nullopt;
  std::vector<double> lum(static_cast<std::size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const std::uint8_t* p = shot.at(x, y);
      lum[static_cast<std::size_t>(y) * W + x] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
  // Sums of the brightness and its square over any rectangle.
  std::vector<double> s1(static_cast<std::size_t>(W + 1) * (H + 1)), s2(s1.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double l = lum[static_cast<std::size_t>(y) * W + x];
      const std::size_t k = static_cast<std::size_t>(y + 1) * (W + 1) + (x + 1);
      // The tables have an extra row and column of zeros at the top and left, so the first pixels
      // need no special case. The diagonal entry is subtracted because both neighbours include it.
      s1[k] = l + s1[k - 1] + s1[k - (W + 1)] - s1[k - (W + 1) - 1];
      s2[k] = l * l + s2[k - 1] + s2[k - (W + 1)] - s2[k - (W + 1) - 1];
    }
  const auto box = [&](const std::vector<double>& s, int x, int y) {
    const auto at = [&](int px, int py) { return s[static_cast<std::size_t>(py) * (W + 1) + px]; };
    return at(x + w, y + h) - at(x, y + h) - at(x + w, y) + at(x, y);
  };
  struct Ink {
    int dx, dy;
    double c;
  };
  std::vector<Ink> ink, strongest, empty;
  double m1 = 0.0, m2 = 0.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double c = mask.coverage[static_cast<std::size_t>(y) * w + x];
      m1 += c;
      m2 += c * c;
      // All covered pixels are kept for the correlation. Uncovered ones serve only the quick look,
      // so a slanting pattern of about one in 13 is enough.
      if (c > 0.0)
        ink.push_back({x, y, c});
      else if ((x + 7 * y) % 13 == 0)
        empty.push_back({x, y, 0.0});
    }
  if (ink.empty()) return std::nullopt;
  const double n = static_cast<double>(w) * h;
  const double mvar = m2 - m1 * m1 / n;
  strongest = ink;
  std::sort(strongest.begin(), strongest.end(), [](const Ink& a, const Ink& b) { return a.c > b.c; });
  strongest.resize(std::min<std::size_t>(strongest.size(), 48));
  if (empty.size() > 48) {
    std::vector<Ink> spread;
    // Picks 48 places evenly across the mask: from 96 candidates, every second one.
    for (std::size_t i = 0; i < 48; ++i) spread.push_back(empty[i * empty.size() / 48]);
    empty = std::move(spread);
  }
  std::optional<TextMatch> best;
  const int x_lo = std::max(within.x0, 0), y_lo = std::max(within.y0, 0);
  const int x_hi = std::min(within.x1, W), y_hi = std::min(within.y1, H);
  for (int y = y_lo; y + h <= y_hi; ++y)
    for (int x = x_lo; x + w <= x_hi; ++x) {
      // A quick look first: the strongest ink must stand apart from the empty places.
      double lit = 0.0, dark = 0.0;
      for (const Ink& i : strongest) lit += lum[static_cast<std::size_t>(y + i.dy) * W + x + i.dx];
      for (const Ink& i : empty) dark += lum[static_cast<std::size_t>(y + i.dy) * W + x + i.dx];
      // Brightness runs from 0 to 255 here, and taking the absolute difference lets dark text on a
      // light ground through.
      if (std::abs(lit / strongest.size() - (empty.empty() ? 0.0 : dark / empty.size())) < 12.0) continue;
      double cross = 0.0;
      // Uncovered pixels would add zero, so the sum over the ink equals the sum over the whole
      // window.
      for (const Ink& i : ink) cross += i.c * lum[static_cast<std::size_t>(y + i.dy) * W + x + i.dx];
      const double l1 = box(s1, x, y), l2 = box(s2, x, y);
      const double lvar = l2 - l1 * l1 / n;
      // A flat window has no variance to divide by, so no correlation exists there.
      if (!(lvar > 0.0) || !(mvar > 0.0)) continue;
      const double cov = cross - l1 * m1 / n;
      // The sums are all n times the true variances and covariance, so n cancels. The sign is
      // dropped here and survives in the contrast: ink of 40 on a ground of 200 gives about -160.
      const double r = std::abs(cov) / std::sqrt(lvar * mvar);
      if (!best || r > best->correlation) best = TextMatch{x, y, r, cov / mvar};
    }
  return best;
}

}  // namespace tintaver::testing

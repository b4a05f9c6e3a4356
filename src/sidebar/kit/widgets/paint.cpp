/*
 * Draws the sidebar's shapes, shadows and text into ImGui draw lists, with colours held as
 * premultiplied 0xAARRGGBB. The drawing functions pass each colour through `ink`, which applies
 * the thread's current opacity and repacks it for ImGui. Because colours are premultiplied, alpha
 * 0 with non-zero channels is a real colour that adds light, and several functions build their own
 * paths or primitives to keep it. The result is right only under a matching blend state, which
 * `premultiply_draw_data` puts at the head of each list as a callback. Opacity and the disabled
 * flag are changed through scope objects that restore the earlier value, and shadows need a
 * texture sink to be set first.
 */
#include "sidebar/kit/widgets/paint.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace tintaver::sidebar::paint {
namespace {

thread_local float t_opacity = 1.0f;
thread_local bool t_disabled = false;
thread_local TextureSink* t_sink = nullptr;
// Rises on each `set_texture_sink`, even when the same pointer is set again, so a change of sink
// can be noticed without comparing addresses.
thread_local std::uint64_t t_sink_generation = 0;

std::uint8_t channel(Colour c, int shift) {
  return static_cast<std::uint8_t>((c >> shift) & 0xFFu);
}

std::uint8_t scaled_channel(std::uint8_t v, float f) {
  // Adding 0.5 before truncating rounds to nearest: 255 at 0.5 gives 127.5 + 0.5 = 128. The factor
  // must not be negative, which `scaled` sees to.
  return static_cast<std::uint8_t>(std::min(std::trunc(static_cast<float>(v) * f + 0.5f), 255.0f));
}

// The toolkit's packing (ABGR in memory order RGBA) of a premultiplied 0xAARRGGBB.
ImU32 packed(Colour c) {
  return IM_COL32(channel(c, 16), channel(c, 8), channel(c, 0), channel(c, 24));
}

// A closed path around `rect` with its four corner radii.
void rounded_path(ImDrawList* list, const ImRect& rect, Corners c) {
  // Adds one corner: an arc of a quarter turn, or just the point `sharp` when the radius is zero.
  // With y pointing down, quadrant 0 sweeps from right to bottom, so quadrants 2, 3, 0, 1 walk the
  // corners clockwise from the top left and the path never crosses itself.
  const auto corner = [list](ImVec2 centre, float r, int quadrant, ImVec2 sharp) {
    if (r <= 0.0f) {
      list->PathLineTo(sharp);
      return;
    }
    const float a0 = IM_PI * 0.5f * static_cast<float>(quadrant);
    list->PathArcTo(centre, r, a0, a0 + IM_PI * 0.5f);
  };
  const ImVec2 a = rect.Min, b = rect.Max;
  corner(ImVec2(a.x + c.tl, a.y + c.tl), c.tl, 2, a);
  corner(ImVec2(b.x - c.tr, a.y + c.tr), c.tr, 3, ImVec2(b.x, a.y));
  corner(ImVec2(b.x - c.br, b.y - c.br), c.br, 0, b);
  corner(ImVec2(a.x + c.bl, b.y - c.bl), c.bl, 1, ImVec2(a.x, b.y));
}

Corners grown(Corners c, float d) {
  // A sharp corner stays sharp when the outline grows; rounded ones change by `d` so that the
  // curves stay concentric, 8 with d = -1 becoming 7.
  const auto g = [d](float r) { return r > 0.0f ? std::max(r + d, 0.0f) : 0.0f; };
  return {g(c.tl), g(c.tr), g(c.br), g(c.bl)};
}

// Calls `each` with every character of `s` and the text of that character.
template <typename F>
void for_each_char(std::string_view s, F&& each) {
  const char* p = s.data();
  const char* end = s.data() + s.size();
  while (p < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, end);
    // Stops when nothing was consumed, since `p` would otherwise never reach `end`.
    if (n <= 0) break;
    each(static_cast<ImWchar>(c), p, p + n);
    p += n;
  }
}

float glyph_advance(ImFont* font, float size, ImWchar c) {
  // Advances are stored for the font's own size: an advance of 10 at size 20 becomes 20 at size
  // 40.
  return font->GetCharAdvance(c) * size / font->FontSize;
}

}  // namespace

Colour scaled(Colour c, float f) {
  // Written as a negation so that NaN, like any factor of 1 or more, returns the colour unchanged.
  if (!(f < 1.0f)) return c;
  f = std::max(f, 0.0f);
  // All four channels shrink together, because in a premultiplied colour fading alpha alone would
  // leave the light at full strength.
  return argb(scaled_channel(channel(c, 24), f), scaled_channel(channel(c, 16), f),
              scaled_channel(channel(c, 8), f), scaled_channel(channel(c, 0), f));
}

ImU32 ink(Colour c) {
  return packed(scaled(c, t_opacity));
}

ImVec4 premultiplied(ImVec4 c) {
  return ImVec4(c.x * c.w, c.y * c.w, c.z * c.w, c.w);
}

void premultiply_rgba(std::span<std::uint8_t> rgba) {
  // Works on whole pixels only; up to three trailing bytes are left as they are.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    for (std::size_t k = 0; k < 3; ++k)
      rgba[i + k] = static_cast<std::uint8_t>((rgba[i + k] * a + 127) / 255);
  }
}

void premultiply_style(ImGuiStyle& style) {
  for (ImVec4& c : style.Colors) c = premultiplied(c);
}

// Changes no vertex colours: it puts one command holding `blend` before the existing ones of each
// list. That command draws no elements and copies the clip rectangle and texture of the command it
// precedes. Each call inserts another, so one call per frame's draw data is enough.
void premultiply_draw_data(ImDrawData& data, ImDrawCallback blend) {
  for (int i = 0; i < data.CmdListsCount; ++i) {
    ImDrawList* list = data.CmdLists[i];
    ImDrawCmd cmd;
    if (!list->CmdBuffer.empty()) {
      cmd.ClipRect = list->CmdBuffer[0].ClipRect;
      cmd.TextureId = list->CmdBuffer[0].TextureId;
    }
    cmd.UserCallback = blend;
    list->CmdBuffer.insert(list->CmdBuffer.begin(), cmd);
  }
}

float opacity() {
  return t_opacity;
}

OpacityScope::OpacityScope(float factor, bool fresh) : previous_(t_opacity) {
  const float base = fresh ? 1.0f : t_opacity;
  // Nested scopes multiply, 0.5 inside 0.5 giving 0.25, while `fresh` ignores the surrounding
  // opacity. A factor that is not finite counts as 1. Scopes must end in reverse order, as each
  // destructor puts back what its constructor found.
  t_opacity = std::isfinite(factor) ? base * std::clamp(factor, 0.0f, 1.0f) : base;
}
OpacityScope::~OpacityScope() {
  t_opacity = previous_;
}

bool disabled() {
  return t_disabled;
}

DisabledScope::DisabledScope(bool disable) : previous_(t_disabled) {
  // An inner scope can add disabling but cannot lift it: passing false inside a disabled scope
  // changes nothing.
  t_disabled = t_disabled || disable;
}
DisabledScope::~DisabledScope() {
  t_disabled = previous_;
}

ClipScope::ClipScope(ImDrawList* list, const ImRect& rect) : list_(list) {
  // The last argument intersects with the clip rectangle already in force, so a nested scope can
  // only narrow the drawing area.
  list_->PushClipRect(rect.Min, rect.Max, true);
}
ClipScope::~ClipScope() {
  list_->PopClipRect();
}

// Radii are rounded to whole units and then held to half the shorter side: in a 40 by 10 rectangle
// 7.6 becomes 8 and then 5. The limit comes last and may be fractional. Negative or non-finite
// radii become 0, as do all radii when the rectangle is empty or inverted.
Corners fitted(Corners c, const ImRect& rect) {
  const float limit = std::max(std::min(rect.GetWidth(), rect.GetHeight()) * 0.5f, 0.0f);
  const auto fit = [limit](float r) {
    const float whole = std::isfinite(r) ? std::clamp(std::round(r), 0.0f, 255.0f) : 0.0f;
    return std::min(whole, limit);
  };
  return {fit(c.tl), fit(c.tr), fit(c.br), fit(c.bl)};
}

void fill_rect(ImDrawList* list, const ImRect& rect, Corners corners, Colour colour) {
  // Only a colour with all channels zero is skipped; testing alpha alone would lose the colours
  // that add light.
  if ((colour >> 24) == 0 && (colour & 0xFFFFFFu) == 0) return;
  const Corners c = fitted(corners, rect);
  if (c.tl == 0.0f && c.tr == 0.0f && c.br == 0.0f && c.bl == 0.0f) {
    // The toolkit's own rectangle drops colours of alpha 0, which add light here.
    list->PrimReserve(6, 4);
    list->PrimRect(rect.Min, rect.Max, ink(colour));
    return;
  }
  rounded_path(list, rect, c);
  list->PathFillConvex(ink(colour));
}

void stroke_rect(ImDrawList* list, const ImRect& rect, Corners corners, Colour colour, float width,
                 Stroke where) {
  if (!(width > 0.0f)) return;
  // ImGui centres a stroke on its path, so the path moves by half the width. For width 2 and
  // `Inside` the rectangle shrinks by 1 on each side, and the stroke covers the outer 2 units of
  // `rect`. Radii are fitted to the original rectangle first, so its edge matches a `fill_rect`
  // with the same corners.
  const float d = where == Stroke::Inside ? -width * 0.5f : where == Stroke::Outside ? width * 0.5f : 0.0f;
  ImRect r = rect;
  r.Expand(d);
  rounded_path(list, r, grown(fitted(corners, rect), d));
  list->PathStroke(ink(colour), ImDrawFlags_Closed, width);
}

float pixels_per_point() {
  const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  // Callers divide by this, so a zero or non-finite scale falls back to 1. At a scale of 2 a
  // hairline is 0.5 units wide, one framebuffer pixel.
  return scale > 0.0f && std::isfinite(scale) ? scale : 1.0f;
}

void hairline_rect(ImDrawList* list, const ImRect& rect, Corners corners, Colour colour) {
  stroke_rect(list, rect, corners, colour, 1.0f / pixels_per_point(), Stroke::Inside);
}

void fill_circle(ImDrawList* list, ImVec2 centre, float radius, Colour colour) {
  if (!(radius > 0.0f)) return;
  // As a path: the toolkit's circle drops colours of alpha 0.
  list->PathArcTo(centre, radius, 0.0f, 2.0f * IM_PI);
  list->PathFillConvex(ink(colour));
}

void dashed_line(ImDrawList* list, ImVec2 a, ImVec2 b, Colour colour, float width, float dash) {
  const ImVec2 d(b.x - a.x, b.y - a.y);
  const float length = std::sqrt(d.x * d.x + d.y * d.y);
  if (!(length > 0.0f) || !(dash > 0.0f)) return;
  const ImVec2 u(d.x / length, d.y / length);
  const ImU32 col = ink(colour);
  // Dash and gap are equally long, and the last dash is cut at the end: length 10 with dash 4
  // draws 0 to 4 and 8 to 10.
  for (float s = 0.0f; s < length; s += 2.0f * dash) {
    const float e = std::min(s + dash, length);
    // The toolkit's line as a path, which keeps colours of alpha 0: centred on pixels.
    list->PathLineTo(ImVec2(a.x + u.x * s + 0.5f, a.y + u.y * s + 0.5f));
    list->PathLineTo(ImVec2(a.x + u.x * e + 0.5f, a.y + u.y * e + 0.5f));
    list->PathStroke(col, ImDrawFlags_None, width);
  }
}

void mesh(ImDrawList* list, std::span<const Vertex> vertices, std::span<const std::uint16_t> indices) {
  if (vertices.empty() || indices.empty()) return;
  const ImVec2 uv = list->_Data->TexUvWhitePixel;
  // Reserving may open a new command with its own vertex offset, which restarts the
  // vertex count, so the base is read after it.
  list->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
  const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
  for (const Vertex& v : vertices) list->PrimWriteVtx(v.pos, uv, ink(v.colour));
  // The caller's indices count from its own first vertex, so they are shifted to where these
  // vertices landed in the shared buffer.
  for (std::uint16_t i : indices) list->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
}

void strip_mesh(ImDrawList* list, const ImRect& rect, std::span<const Colour> colours) {
  if (colours.empty()) return;
  const float w = rect.GetWidth() / static_cast<float>(colours.size());
  const ImVec2 uv = list->_Data->TexUvWhitePixel;
  list->PrimReserve(static_cast<int>(colours.size() * 6), static_cast<int>(colours.size() * 4));
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const float x0 = rect.Min.x + w * static_cast<float>(i);
    // The last cell ends exactly on the rectangle's edge, where repeated addition of a rounded
    // width could stop short or overshoot. Each cell has four vertices of its own, so neighbouring
    // colours meet at a hard edge instead of blending.
    const float x1 = i + 1 == colours.size() ? rect.Max.x : x0 + w;
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    const ImU32 col = ink(colours[i]);
    list->PrimWriteVtx(ImVec2(x0, rect.Min.y), uv, col);
    list->PrimWriteVtx(ImVec2(x1, rect.Min.y), uv, col);
    list->PrimWriteVtx(ImVec2(x1, rect.Max.y), uv, col);
    list->PrimWriteVtx(ImVec2(x0, rect.Max.y), uv, col);
    for (int k : {0, 1, 2, 0, 2, 3}) list->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
  }
}

void set_texture_sink(TextureSink* sink) {
  t_sink = sink;
  ++t_sink_generation;
}
std::uint64_t texture_sink_generation() {
  return t_sink_generation;
}
TextureSink* texture_sink() {
  return t_sink;
}

std::array<std::uint8_t, kShadowTexture * kShadowTexture * 4> shadow_corner_picture(float rounding) {
  // The edge profile of a box blurred by a Gaussian whose span covers the blur: the
  // normal cumulative distribution of the distance inside the edge, 0 half a blur
  // outside it and 1 half a blur inside. The picture spans the blur and the corner's
  // radius (`rounding`, in blurs); its inner row and column are the straight edge.
  const auto profile = [](float inside) { return 0.5f * std::erfc(-4.0f * inside); };
  // Working in units of the blur makes the picture depend only on the ratio of radius to blur.
  // Along each axis it covers -0.5 to r + 0.5; with r = 0.5 that is a side of 1.5.
  const float r = std::max(rounding, 0.0f), side = r + 1.0f;
  std::array<std::uint8_t, kShadowTexture * kShadowTexture * 4> picture{};
  for (int y = 0; y < kShadowTexture; ++y) {
    for (int x = 0; x < kShadowTexture; ++x) {
      // Blurs from the box's edges, inward positive.
      const float px = (static_cast<float>(x) + 0.5f) / kShadowTexture * side - 0.5f;
      const float py = (static_cast<float>(y) + 0.5f) / kShadowTexture * side - 0.5f;
      float a = 0.0f;
      if (r <= 0.0f) {
        // A Gaussian blur separates by axis, so a square corner is the product of two edge
        // profiles: at the corner point itself 0.5 * 0.5 = 0.25.
        a = profile(px) * profile(py);
      } else {
        // Within the corner's square the distance runs to its arc, elsewhere to the nearer edge.
        const float inside = px < r && py < r ? r - std::hypot(r - px, r - py) : std::min(px, py);
        a = profile(inside);
      }
      std::uint8_t* p = &picture[(y * kShadowTexture + x) * 4];
      // White premultiplied by the coverage, so the vertex colour given to `AddImage` tints it.
      p[0] = p[1] = p[2] = p[3] = static_cast<std::uint8_t>(std::lround(a * 255.0f));
    }
  }
  return picture;
}

void drop_shadow(ImDrawList* list, const ImRect& rect, float drop, float blur, Colour colour, float radius) {
  if (t_sink == nullptr || !(blur > 0.0f) || !std::isfinite(drop)) return;
  // A corner is held to what leaves its slices apart: half the shorter side, less half
  // the blur.
  const float h = blur * 0.5f;
  // For a 100 by 60 card with blur 20, h is 10 and the largest radius is 30 - 10 = 20. A requested
  // 30 is drawn as 20, which makes the top and bottom slices 40 high each and the middle row
  // exactly empty.
  const float r = std::clamp(std::isfinite(radius) ? radius : 0.0f, 0.0f,
                             std::max(std::min(rect.GetWidth(), rect.GetHeight()) / 2.0f - h, 0.0f));
  const ImTextureID texture = [&] {
    if (r <= 0.0f) {
      // The cached textures are kept per thread across calls; the map's entries stay for the life
      // of the thread, one for each pair of radius and blur.
      thread_local CachedTexture square;
      return square.get("shadow", kShadowTexture, kShadowTexture, [] { return shadow_corner_picture(0.0f); });
    }
    // One picture for each rounding a card asks for; cards use a handful.
    thread_local std::map<std::pair<float, float>, CachedTexture> rounded;
    const std::string name = fmt::format("shadow r{} b{}", r, blur);
    return rounded[{r, blur}].get(name, kShadowTexture, kShadowTexture,
                                  [&] { return shadow_corner_picture(r / blur); });
  }();
  const float xs[4] = {rect.Min.x - h, rect.Min.x + r + h, rect.Max.x - r - h, rect.Max.x + h};
  const float ys[4] = {rect.Min.y + drop - h, rect.Min.y + drop + r + h, rect.Max.y + drop - r - h,
                       rect.Max.y + drop + h};
  // When a side is shorter than the blur the corner slices would overlap, so no shadow is drawn:
  // width 12 with blur 20 puts the inner edges at 10 and 2.
  if (xs[1] > xs[2] || ys[1] > ys[2]) return;
  // The corner picture runs from the outside (0) to the inside (1) along each axis;
  // the far side mirrors it and the middle takes its innermost texel.
  const float us[3][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
  const ImU32 col = ink(colour);
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      list->AddImage(texture, ImVec2(xs[i], ys[j]), ImVec2(xs[i + 1], ys[j + 1]), ImVec2(us[i][0], us[j][0]),
                     ImVec2(us[i][1], us[j][1]), col);
    }
  }
}

ImFont* family(std::string_view) {
  // The name does not affect the result. `text_width` and `text` both come through here, so a
  // measured width fits the drawn text only while the same ImGui font is current.
  return ImGui::GetFont();
}

float text_width(std::string_view family_name, float size, std::string_view s, float tracking) {
  if (s.empty() || !(size > 0.0f)) return 0.0f;
  ImFont* font = family(family_name);
  if (tracking == 0.0f) return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
  float width = 0.0f;
  int count = 0;
  for_each_char(s, [&](ImWchar c, const char*, const char*) {
    width += glyph_advance(font, size, c);
    ++count;
  });
  // Tracking is a fraction of the font size and goes between characters only: four characters at
  // size 20 with 0.05 add three gaps of 1 unit.
  return width + tracking * size * static_cast<float>(std::max(count - 1, 0));
}

void text(ImDrawList* list, ImVec2 pos, std::string_view family_name, float size, std::string_view s,
          Colour colour, float tracking) {
  if (s.empty() || !(size > 0.0f)) return;
  ImFont* font = family(family_name);
  const ImU32 col = ink(colour);
  if (tracking == 0.0f) {
    list->AddText(font, size, pos, col, s.data(), s.data() + s.size());
    return;
  }
  for_each_char(s, [&](ImWchar c, const char* begin, const char* end) {
    list->AddText(font, size, pos, col, begin, end);
    // Must use the same advance as `text_width`, or tracked text would drift from its measured
    // width. `pos` is a by-value parameter, so the caller's position does not move.
    pos.x += glyph_advance(font, size, c) + tracking * size;
  });
}

void text_left_middle(ImDrawList* list, ImVec2 anchor, std::string_view family_name, float size,
                      std::string_view s, Colour colour) {
  // Centres a box as high as the font size on the anchor, whatever glyphs `s` contains, so
  // different labels at one anchor height share a baseline.
  text(list, ImVec2(anchor.x, anchor.y - size * 0.5f), family_name, size, s, colour);
}

}  // namespace tintaver::sidebar::paint

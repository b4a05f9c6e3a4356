/*
 * Gives floating cards and menus their theme colours, shadows, layers, text fitting and rows. A
 * card is drawn between a begin and an end call, which must be paired because style variables stay
 * pushed in between; shadow, fill and outline go down in that order, and the content follows on
 * the returned draw list. Menus also share a per-thread record of the press that opened them,
 * written by `press_opens_menu` and read by `menu_press`, so that this press does not close them
 * at once. Colours are looked up from the theme on each call.
 */
#include "sidebar/kit/cards.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "util/utf8.hpp"

namespace tintaver::sidebar::cards {
namespace {

using theme::metric;
using theme::Metrics;

// A token as a whole number of points held to [lo, hi].
int truncated(float v, int lo, int hi) {
  // NaN fails the comparison and gives `lo`, positive infinity gives `hi`. Finite values are
  // clamped before the cast, which keeps the conversion to int in range.
  if (!std::isfinite(v)) return v > 0.0f ? hi : lo;
  return static_cast<int>(std::clamp(std::trunc(v), static_cast<float>(lo), static_cast<float>(hi)));
}

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

}  // namespace

paint::Colour pick(paint::Colour dark, paint::Colour light) {
  return widgets::light_theme() ? light : dark;
}

CardStyle sheet_card_style() {
  if (widgets::light_theme()) {
    // The light card stands out by a faint shadow one point down; the dark one has no shadow and
    // relies on its stroke, a premultiplied white at alpha 6.
    return CardStyle{Shadow{paint::argb(13, 0, 0, 0), 0, 1, 3, 0}, 1.0f, paint::argb(13, 0, 0, 0)};
  }
  return CardStyle{std::nullopt, 1.0f, paint::argb(6, 6, 6, 6)};
}

ImRect square(ImVec2 centre, float side) {
  return ImRect(centre.x - side / 2.0f, centre.y - side / 2.0f, centre.x + side / 2.0f,
                centre.y + side / 2.0f);
}

// 8.7 becomes 8 and a negative radius 0. Applying it twice changes nothing, so a radius already
// converted may be passed to painters that convert it again.
float corner_radius(float r) {
  return static_cast<float>(truncated(r, 0, 255));
}

void paint_sheet_card(const CardStyle& style, ImDrawList* list, const ImRect& rect, float corner) {
  const float r = corner_radius(corner);
  if (style.shadow) {
    const Shadow& s = *style.shadow;
    // Only the horizontal offset is built into the shape; the vertical one is an argument of
    // `drop_shadow`, so adding it here as well would move the shadow twice.
    ImRect shape(rect.Min.x + s.offset_x, rect.Min.y, rect.Max.x + s.offset_x, rect.Max.y);
    shape.Expand(static_cast<float>(s.spread));
    paint::drop_shadow(list, shape, static_cast<float>(s.offset_y), static_cast<float>(s.blur), s.colour);
  }
  const bool light = widgets::light_theme();
  // The opaque fill has to follow the shadow, whose part under the card it covers, and precede the
  // stroke, which would otherwise be painted over in the dark theme.
  paint::fill_rect(list, rect, paint::Corners::all(r),
                   light ? paint::argb(255, 255, 255, 255) : paint::argb(255, 23, 23, 23));
  paint::stroke_rect(list, rect, paint::Corners::all(r), style.stroke, style.stroke_width,
                     light ? paint::Stroke::Outside : paint::Stroke::Inside);
}

void paint_card_shadow(ImDrawList* list, const ImRect& rect, float corner) {
  const int drop = truncated(metric(&Metrics::shadow_drop), -128, 127);
  const int blur = truncated(metric(&Metrics::shadow_blur), 0, 255);
  const paint::Colour colour = widgets::light_theme() ? paint::argb(40, 0, 0, 0) : paint::argb(120, 0, 0, 0);
  paint::drop_shadow(list, rect, static_cast<float>(drop), static_cast<float>(blur), colour,
                     corner_radius(corner));
}

// Uses the metrics without truncation: a drop of 4.5 and a blur of 16.5 give 21, while the painted
// shadow uses 4 and 16. `begin_floating_card` sizes its layer by this.
float card_shadow_extent() {
  return metric(&Metrics::shadow_drop) + metric(&Metrics::shadow_blur);
}

void paint_vertical_fade(ImDrawList* list, const ImRect& rect, paint::Colour top, paint::Colour bottom) {
  const std::array<paint::Vertex, 4> v = {
      paint::Vertex{rect.Min, top}, paint::Vertex{ImVec2(rect.Max.x, rect.Min.y), top},
      paint::Vertex{ImVec2(rect.Min.x, rect.Max.y), bottom}, paint::Vertex{rect.Max, bottom}};
  // Two triangles sharing the diagonal from top right to bottom left. Both ends of a horizontal
  // edge have one colour, so the blend runs only vertically.
  static constexpr std::array<std::uint16_t, 6> kIndices = {0, 1, 2, 1, 3, 2};
  paint::mesh(list, v, kIndices);
}

// A card 50 wide hung at x 180 in an area ending at 200 overshoots by 30 and moves to 150; one
// that fits has an overshoot clamped to 0 and stays.
ImVec2 fit_card(ImVec2 corner, ImVec2 size, const ImRect& area) {
  return ImVec2(corner.x - std::max(corner.x + size.x - area.Max.x, 0.0f),
                corner.y - std::max(corner.y + size.y - area.Max.y, 0.0f));
}

std::string elide_to_width(std::string_view text, float size, float max_w, std::string_view family) {
  if (text.empty()) return {};
  if (paint::text_width(family, size, text) <= max_w) return std::string(text);
  // Prefix lengths that end on a character boundary; the width grows with the prefix,
  // so the longest one that fits with "…" is found by halving.
  std::vector<std::size_t> ends{0};
  // Collects the cut positions, beginning with 0 for the ellipsis alone. The full length is left
  // out because the whole text has already proved too wide. For "abc" the list is 0, 1, 2.
  for (std::size_t at = utf8_sequence(text).length; at < text.size();
       at += utf8_sequence(text.substr(at)).length) {
    ends.push_back(at);
  }
  const auto fits = [&](std::size_t end) {
    return paint::text_width(family, size, std::string(text.substr(0, end)) + std::string(kEllipsis)) <=
           max_w;
  };
  // If "a…" fits and "ab…" does not, the search over 0, 1, 2 tries index 1, then index 2, and ends
  // with `lo` at 2; the cut is `ends[1]`, giving "a…".
  std::size_t lo = 0, hi = ends.size();  // ends[0, lo) fit, ends[hi, ...) do not
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (fits(ends[mid]))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return {};
  return std::string(text.substr(0, ends[lo - 1])) + std::string(kEllipsis);
}

// At a framebuffer scale of 2 a pixel is 0.5 points; a scale of zero or less falls back to 1 and
// avoids the division.
float pixel() {
  const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  return scale > 0.0f ? 1.0f / scale : 1.0f;
}

namespace {

// ImGui calls this when the edited text changes length. Resizing may move the string's storage, so
// `Buf` must be pointed at the new data or ImGui would go on writing to the old block.
int grow_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace

// The lines are views into `text`, whose storage must outlive them. Empty text gives no lines,
// "a\n\nb" gives "a", an empty line and "b", and a line feed at the very end adds no further line.
std::vector<std::string_view> wrap_lines(std::string_view text, std::string_view family, float size,
                                         float width) {
  ImFont* face = paint::family(family);
  const float scale = size / face->FontSize;
  std::vector<std::string_view> lines;
  const char* s = text.data();
  const char* end = text.data() + text.size();
  while (s < end) {
    const char* eol = face->CalcWordWrapPositionA(scale, s, end, width);
    // Forces progress when nothing fits the width; otherwise the loop would never end.
    if (eol == s) ++eol;
    // The wrap position can lie beyond a line feed, so the line is cut at the first one inside it.
    if (const void* nl = std::memchr(s, '\n', static_cast<std::size_t>(eol - s)))
      eol = static_cast<const char*>(nl);
    lines.emplace_back(s, static_cast<std::size_t>(eol - s));
    s = eol;
    // After a line feed only that character is skipped, which keeps the next line's indentation;
    // blanks are dropped only where the line was wrapped.
    if (s < end && *s == '\n') {
      ++s;
    } else {
      while (s < end && (*s == ' ' || *s == '\t')) ++s;
    }
  }
  return lines;
}

FieldState text_field(const char* id, const ImRect& rect, std::string& text, float size, paint::Colour colour,
                      bool focus, std::string_view family) {
  ImGui::PushFont(paint::family(family));
  // The window's font scale is multiplied by the ratio of the wanted size to the current one and
  // divided by it again at the end; the lower bound of 1 keeps the ratio finite.
  const float scale = size / std::max(ImGui::GetFontSize(), 1.0f);
  ImGui::SetWindowFontScale(ImGui::GetCurrentWindow()->FontWindowScale * scale);
  const float line = ImGui::GetFontSize();
  // The input places its text one frame padding below the cursor, so the padding is subtracted to
  // centre the line. With a centre at 20, a line of 14 and a padding of 3, the cursor is at 10 and
  // the text runs from 13 to 27.
  ImGui::SetCursorScreenPos(
      ImVec2(rect.Min.x, rect.GetCenter().y - line / 2.0f - ImGui::GetStyle().FramePadding.y));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, paint::ink(colour));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, ImGui::GetStyle().FramePadding.y));
  // Focus goes to the next item submitted, so this must come before the input.
  if (focus) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(std::max(rect.GetWidth(), 1.0f));
  text.reserve(text.size() + 1);
  // A string's storage has room for its terminator beyond `capacity()`, hence the + 1.
  // `grow_string` receives `text` as its user data and enlarges it when typing needs more.
  ImGui::InputText(id, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize, grow_string,
                   &text);
  FieldState state;
  // These queries refer to the last item submitted, so no other item may come between them and the
  // input.
  state.active = ImGui::IsItemActive();
  state.lost_focus = ImGui::IsItemDeactivated();
  // Escape makes the input let go in the same frame, so testing `active` alone would miss it. The
  // `false` ignores key repeat.
  state.escape =
      (state.active || state.lost_focus) && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  ImGui::SetWindowFontScale(ImGui::GetCurrentWindow()->FontWindowScale / scale);
  ImGui::PopFont();
  return state;
}

ImDrawList* begin_layer(std::string_view id, const ImRect& rect) {
  ImGui::SetNextWindowPos(rect.Min);
  ImGui::SetNextWindowSize(rect.GetSize());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const std::string name = "##" + std::string(id);
  // The "##" prefix makes the name serve as an identifier only, so layers open together need
  // different ids. ImGui requires `End` whatever `Begin` returns, which is why the result is not
  // tested.
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoNav);
  // Runs on every call, so a layer begun later in the frame lies above those begun before it.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  return ImGui::GetWindowDrawList();
}

void end_layer() {
  ImGui::End();
  // Matches the two style variables pushed in `begin_layer`; a skipped or extra call would
  // unbalance ImGui's stack.
  ImGui::PopStyleVar(2);
}

ImDrawList* begin_floating_card(std::string_view id, const ImRect& card, float radius) {
  ImRect layer = card;
  // The window clips what is drawn in it, so without this growth the shadow would be cut off at
  // the card's edge.
  layer.Expand(card_shadow_extent());
  ImDrawList* list = begin_layer(id, layer);
  const float r = corner_radius(radius);
  paint_card_shadow(list, card, r);
  paint::fill_rect(list, card, paint::Corners::all(r), pick(grey(0x13), grey(0xf8)));
  paint::stroke_rect(list, card, paint::Corners::all(r), pick(white_alpha(6), black_alpha(8)), 1.0f,
                     paint::Stroke::Inside);
  return list;
}

void end_floating_card() {
  end_layer();
}

namespace {

// The frame whose press opened a menu, and the GUI context it belongs to.
struct OpeningPress {
  // Compared only and never dereferenced, so a context that has since been destroyed does no harm
  // here. With the defaults, no frame matches before the first recorded press.
  const ImGuiContext* context = nullptr;
  int frame = -1;
};
// The record is per thread, so the opener and the menu's checks have to run on the same one.
thread_local OpeningPress t_opening;

bool any_press() {
  const ImGuiIO& io = ImGui::GetIO();
  return std::any_of(std::begin(io.MouseClicked), std::end(io.MouseClicked), [](bool b) { return b; });
}

// Includes all four edges, whereas `ImRect::Contains` leaves out the right and bottom ones.
bool on(const ImRect& r, ImVec2 m) {
  return m.x >= r.Min.x && m.x <= r.Max.x && m.y >= r.Min.y && m.y <= r.Max.y;
}

}  // namespace

// Must run before the menu's own press check in that frame, or the opening press would count as
// one outside the card.
void press_opens_menu() {
  t_opening = {ImGui::GetCurrentContext(), ImGui::GetFrameCount()};
}

bool menu_press() {
  if (!any_press()) return false;
  // Both parts must match for the press to be ignored: frame numbers are counted per context, so
  // an equal number in another context is a different press.
  return t_opening.context != ImGui::GetCurrentContext() || t_opening.frame != ImGui::GetFrameCount();
}

bool pressed_outside(std::initializer_list<ImRect> cards_open) {
  if (!menu_press()) return false;
  const ImVec2 m = ImGui::GetIO().MousePos;
  if (!ImGui::IsMousePosValid(&m)) return true;
  // With no cards given, any counted press is outside.
  return std::none_of(cards_open.begin(), cards_open.end(), [&](const ImRect& r) { return on(r, m); });
}

bool menu_row(ImDrawList* list, ImGuiID id, const ImRect& rect, const MenuRow& row, const MenuRowSizes& sizes,
              bool last) {
  const ui::Response r = ui::interact(id, rect, ui::kClick | ui::kFocus);
  // Masking the hover here lets a disabled row fall through to its grey branch below.
  const bool hovered = r.hovered && !row.disabled;
  const paint::Corners corners{sizes.radius, sizes.radius, last ? sizes.foot_radius : sizes.radius,
                               last ? sizes.foot_radius : sizes.radius};
  const paint::Colour quiet = pick(grey(0x8a), grey(0x5c));
  paint::Colour icon_ink = pick(grey(0xa3), grey(0x4a)), label_ink = pick(grey(0xf0), grey(0x1a)),
                detail_ink = quiet;
  // The order sets the precedence: a hovered danger row shows the hover colours instead of red,
  // and a marked row that is also dangerous is red without the accent.
  if (hovered) {
    ui::set_cursor(ui::Cursor::Hand);
    paint::fill_rect(list, rect, corners, pick(grey(0xf0), grey(0x1a)));
    label_ink = icon_ink = pick(grey(0x17), grey(0xff));
    detail_ink = paint::scaled(label_ink, 153.0f / 255.0f);
  } else if (row.disabled) {
    icon_ink = label_ink = quiet;
  } else if (row.danger) {
    icon_ink = label_ink = pick(paint::argb(255, 0xe0, 0x60, 0x60), paint::argb(255, 0xc4, 0x3d, 0x3d));
  } else if (row.marked) {
    icon_ink = widgets::accent_colour();
  }
  const float mid = rect.GetCenter().y;
  const float icon_left = rect.Min.x + sizes.pad;
  paint_icon(list,
             ImRect(icon_left, mid - sizes.glyph / 2.0f, icon_left + sizes.glyph, mid + sizes.glyph / 2.0f),
             row.icon, icon_ink);
  paint::text_left_middle(list, ImVec2(icon_left + sizes.glyph + sizes.gap, mid), kProportional, sizes.label,
                          row.label, label_ink);
  if (!row.detail.empty()) {
    // The detail is measured first so that it ends `pad` short of the right edge whatever its
    // length.
    const float w = paint::text_width(kProportional, sizes.detail, row.detail);
    paint::text_left_middle(list, ImVec2(rect.Max.x - sizes.pad - w, mid), kProportional, sizes.detail,
                            row.detail, detail_ink);
  }
  return r.clicked && !row.disabled;
}

// From y 100 with a margin of 4 and half-point pixels, the band starts at 104 and 108.5 is
// returned for the next row.
float menu_rule(ImDrawList* list, const ImRect& card, float y, float margin, float inset) {
  y += margin;
  const float px = pixel();
  paint::fill_rect(list, ImRect(card.Min.x + inset, y, card.Max.x - inset, y + px), {},
                   pick(grey(0x26), grey(0xe8)));
  return y + px + margin;
}

}  // namespace tintaver::sidebar::cards

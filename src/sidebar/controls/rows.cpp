/*
 * Lays out and paints the rows of a module body that are not controls, in ImGui's immediate mode.
 * Most rows follow one pattern: step down by a snapped gap, claim a full-width band, then draw
 * into the band's rectangle. The band is claimed before any visibility test, so a hidden row takes
 * the same height as a visible one. Clicks are sensed by the pills and buttons placed on a band,
 * and the result goes back to the caller in the same frame. Sizes come from the theme's metrics
 * and fonts, and nothing is stored here between frames.
 */
#include "sidebar/controls/rows.hpp"

#include <algorithm>
#include <cmath>

#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

namespace tintaver::sidebar::rows {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;
using widgets::themed;

constexpr std::string_view kAdvanced = "Advanced";

// Only measures, starting at the cursor without moving it. The width is held at zero or more for
// when no room is left.
ImRect full_width_band(float height) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at = window->DC.CursorPos;
  return ImRect(at, ImVec2(at.x + std::max(ImGui::GetContentRegionAvail().x, 0.0f), at.y + height));
}

// Asks for hover and overlap but not for clicks, which are left to the widgets laid over the band.
ui::Response band(float height) {
  const ImRect r = full_width_band(height);
  return ui::allocate(ui::next_auto_id(), r.GetSize(), ui::kHover | ui::kOverlap);
}

}  // namespace

float snap(float v) {
  return std::round(v * 32.0f) / 32.0f;
}

void advance(float v) {
  // Each step is snapped by itself, not the running position: two steps of 0.02 move the cursor
  // 0.0625, while one step of 0.04 moves it 0.03125.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::SetCursorScreenPos(ImVec2(window->DC.CursorPos.x, window->DC.CursorPos.y + snap(v)));
}

void caption_row(std::string_view caption, std::string_view second) {
  advance(metric(&Metrics::rows_caption_above));
  const float size = font(&Fonts::caption);
  const ui::Response r = band(size * font(&Fonts::line_height));
  // The band has already taken its place in the layout, so leaving here skips only the painting.
  if (!r.visible) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float mid = (r.rect.Min.y + r.rect.Max.y) / 2.0f;
  const float pad = metric(&Metrics::row_pad);
  const paint::Colour ink = themed(0xFF8A8A8Au, 0xFF5C5C5Cu);
  paint::text_left_middle(list, ImVec2(r.rect.Min.x + pad, mid), paint::kProportional, size, caption, ink);
  if (!second.empty()) {
    // The second text is measured so that its right end sits one pad in from the band's right
    // edge.
    const float w = paint::text_width(paint::kProportional, size, second);
    paint::text_left_middle(list, ImVec2(r.rect.Max.x - pad - w, mid), paint::kProportional, size, second,
                            ink);
  }
}

void note(std::string_view text) {
  advance(metric(&Metrics::row_gap) + 1.0f);
  const float pad = metric(&Metrics::row_pad);
  // ImGui reads a wrap width of zero as no wrapping at all, so a very narrow panel is held at 1.
  const float wrap = std::max(ImGui::GetContentRegionAvail().x - 2.0f * pad, 1.0f);
  const float size = font(&Fonts::note);
  ImFont* f = paint::family("Inter");
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // Measured with the same font, size and wrap width as the drawing below; if they differed, the
  // band would not fit the text.
  const float laid = f->CalcTextSizeA(size, FLT_MAX, wrap, begin, end).y;
  // Scales the measured height by the line-height token over 1.2. With a token of 1.5, 36 points
  // of text take a band of 45. The glyph lines keep the font's own spacing from the band's top, so
  // the extra room falls below them.
  const ui::Response r = band(laid * font(&Fonts::line_height) / 1.2f);
  // Empty text draws nothing but still takes both vertical steps.
  if (!text.empty() && r.visible) {
    ImGui::GetWindowDrawList()->AddText(f, size, ImVec2(r.rect.Min.x + pad, r.rect.Min.y),
                                        paint::ink(themed(0xFF6E6E6Eu, 0xFF5C5C5Cu)), begin, end, wrap);
  }
  advance(metric(&Metrics::rows_below));
}

ui::Response advanced_pill(bool open, bool dimmed) {
  advance(metric(&Metrics::row_gap) + 3.0f);
  const ui::Response area = band(metric(&Metrics::rows_pill_h));
  // Taken before the branch, so the pill gets its id in the same way whether or not the body is
  // dimmed.
  const ImGuiID id = ui::next_auto_id();
  ui::Response r;
  if (dimmed) {
    // A fresh area: the body's fading does not reach the pill.
    paint::OpacityScope full(1.0f, true);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The band is cut to the clip already in force, so the pill does not paint outside the region
    // that bounds the list.
    ImRect clip = area.rect;
    clip.ClipWith(ImRect(list->GetClipRectMin(), list->GetClipRectMax()));
    paint::ClipScope scope(list, clip);
    ImGui::PushID(static_cast<int>(ui::id_of(id, "free")));
    r = pill_at(area.rect, id, open);
    ImGui::PopID();
  } else {
    r = pill_at(area.rect, id, open);
  }
  advance(metric(&Metrics::rows_pill_below));
  return r;
}

ui::Response pill_at(const ImRect& rect, ImGuiID id, bool open) {
  const float size = font(&Fonts::note);
  const float w = paint::text_width(paint::kProportional, size, kAdvanced);
  const float h = metric(&Metrics::rows_pill_h);
  const float pad = metric(&Metrics::rows_pad_x);
  const float caret = metric(&Metrics::rows_caret);
  // The width is text, two pads, gap and caret: a text of 50 with pads of 10, a gap of 4 and a
  // caret of 8 gives 82.
  const float pw = w + 2.0f * pad + metric(&Metrics::rows_gap) + caret;
  const ImVec2 c((rect.Min.x + rect.Max.x) / 2.0f, (rect.Min.y + rect.Max.y) / 2.0f);
  const ImRect pill(ImVec2(c.x - pw / 2.0f, c.y - h / 2.0f), ImVec2(c.x + pw / 2.0f, c.y + h / 2.0f));
  // Only the pill's own rectangle reacts, not the rest of the band. This runs before the
  // visibility test, so the caller gets a response either way.
  const ui::Response r = ui::interact(id, pill, ui::kClick | ui::kFocus, true);
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  if (!r.visible) return r;
  paint::Colour fill = 0, ink = 0;
  if (open) {
    fill = r.hovered ? themed(0xFFFFFFFFu, 0xFF000000u) : themed(0xFFE5E5E5u, 0xFF1A1A1Au);
    ink = themed(0xFF171717u, 0xFFFFFFFFu);
  } else {
    fill = r.hovered ? themed(0xFF303030u, 0xFFE4E4E4u) : themed(0xFF262626u, 0xFFF0F0F0u);
    ink = r.hovered ? themed(0xFFF0F0F0u, 0xFF1A1A1Au) : themed(0xFFA3A3A3u, 0xFF4A4A4Au);
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The radius is half the height with the fraction dropped, at most 255, so a pill 29 high gets
  // 14.
  paint::fill_rect(list, pill, paint::Corners::all(std::min(std::trunc(h / 2.0f), 255.0f)), fill);
  paint::text_left_middle(list, ImVec2(pill.Min.x + pad, c.y), paint::kProportional, size, kAdvanced, ink);
  // Measured back from the right edge by the pad and half the caret, which leaves `rows_gap`
  // between the text and the caret.
  const float cx = pill.Max.x - pad - caret / 2.0f;
  paint_icon(
      list,
      ImRect(ImVec2(cx - caret / 2.0f, c.y - caret / 2.0f), ImVec2(cx + caret / 2.0f, c.y + caret / 2.0f)),
      open ? "caret-up" : "caret-down", ink);
  return r;
}

std::optional<RowAction> pill_row(std::span<const PillButton> pills) {
  advance(metric(&Metrics::row_gap));
  const ui::Response area = band(metric(&Metrics::pill_height));
  std::optional<RowAction> clicked;
  float x = area.rect.Min.x;
  // Each pill is as wide as its own content, and all stay on one line however many there are.
  // Should more than one report a click, the last one's action is returned.
  for (const PillButton& p : pills) {
    const widgets::PillSpec spec{.text = p.label, .icon = p.icon};
    const float w = widgets::pill_width(spec);
    if (widgets::pill_show(spec, ImRect(ImVec2(x, area.rect.Min.y), ImVec2(x + w, area.rect.Max.y))).clicked)
      clicked = p.action;
    x += w + 6.0f;
  }
  return clicked;
}

std::optional<RowAction> commit(const PillButton& commit, std::span<const RoundButton> buttons) {
  advance(metric(&Metrics::row_gap));
  const float h = metric(&Metrics::rows_h);
  const float gap = metric(&Metrics::rows_commit_gap);
  const ui::Response area = band(h);
  const ImVec2 at = area.rect.Min;
  // Every round button takes its diameter and one gap. With a band of 300, a height of 40, a gap
  // of 8 and two buttons, the pill is 204 wide, and the buttons start at 212 and 260 and end at
  // 300.
  const float pill_w = area.rect.GetWidth() - static_cast<float>(buttons.size()) * (h + gap);
  std::optional<RowAction> clicked;
  const widgets::PillSpec spec{.text = commit.label, .icon = commit.icon, .active = true};
  if (widgets::pill_show(spec, ImRect(at, ImVec2(at.x + pill_w, at.y + h))).clicked) clicked = commit.action;
  // The button ids are built from the top of the window's ID stack and the button's position, so
  // two commit rows in one window need different ID scopes.
  const ImGuiID base = ImGui::GetCurrentWindow()->IDStack.back();
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const float x = at.x + pill_w + gap + static_cast<float>(i) * (h + gap);
    const ImRect square(ImVec2(x, at.y), ImVec2(x + h, at.y + h));
    const ui::Response r =
        ui::interact(ui::id_of(base, "commit", static_cast<int>(i)), square, ui::kClick | ui::kFocus);
    if (r.visible) {
      paint::fill_circle(list, ImVec2(x + h / 2.0f, at.y + h / 2.0f), h / 2.0f,
                         r.hovered ? themed(0xFF4D4D4Du, 0xFFFFFFFFu) : themed(0xFF303030u, 0xFFE4E4E4u));
      ImRect glyph = square;
      // A negative expansion shrinks the square by 12 on each side, so a button of 40 holds a
      // 16-point glyph.
      glyph.Expand(-12.0f);
      paint_icon(list, glyph, buttons[i].icon, themed(0xFFA3A3A3u, 0xFF4A4A4Au));
    }
    // Kept outside the visibility test, which guards painting only. A click here replaces one
    // reported by the pill.
    if (r.clicked) clicked = buttons[i].action;
  }
  return clicked;
}

void paint_semibold_text(ImDrawList* list, std::string_view text, paint::Colour colour, ImVec2 pos,
                         float size, float tracking) {
  // The y given is the text's middle, so it is moved up by half the size: size 16 at y 100 is
  // drawn from 92.
  paint::text(list, ImVec2(pos.x, pos.y - size * 0.5f), "InterTightSemiBold", size, text, colour, tracking);
}

}  // namespace tintaver::sidebar::rows

// The floating cards' shared pieces: the card style and painter of the contact sheet
// (also the title bar's and the tab strip's cards), the one drop shadow of every
// floating card with how far it reaches, the vertical fade of scrolling bodies, the
// placement that keeps a card inside its area, and text cut to a width with "…".
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar::cards {

// The proportional face of the panels' text and the medium face of their titles.
inline constexpr std::string_view kProportional = "Inter";
inline constexpr std::string_view kMedium = "InterTightMedium";

// The dark-theme or the light-theme colour of a pair, by the current theme.
paint::Colour pick(paint::Colour dark, paint::Colour light);
// Opaque grey, and black or (premultiplied) white at an alpha out of 255.
constexpr paint::Colour grey(std::uint8_t v) {
  return paint::argb(255, v, v, v);
}
constexpr paint::Colour white_alpha(std::uint8_t a) {
  return paint::argb(a, a, a, a);
}
constexpr paint::Colour black_alpha(std::uint8_t a) {
  return paint::argb(a, 0, 0, 0);
}

struct Shadow {
  paint::Colour colour = 0;  // premultiplied
  std::int8_t offset_x = 0;
  std::int8_t offset_y = 0;
  std::uint8_t blur = 0;
  std::uint8_t spread = 0;
};

struct CardStyle {
  std::optional<Shadow> shadow;
  float stroke_width = 0.0f;
  paint::Colour stroke = 0;
};

// The contact sheet's card (and its lens menu's) in the current theme.
CardStyle sheet_card_style();

// The square of side `side` centred on `centre`.
ImRect square(ImVec2 centre, float side);

// A float radius as the painters take it: truncated toward zero, 0 to 255.
float corner_radius(float r);

// The card: the style's shadow (moved by its offset, grown by its spread), the fill
// #171717 / white, then the stroke, inside the edge in the dark theme and outside it
// in the light one.
void paint_sheet_card(const CardStyle& style, ImDrawList* list, const ImRect& rect, float corner);

// The drop shadow of a floating card: moved down by `shadow_drop`, blurred over
// `shadow_blur`, black at alpha 120 (dark) or 40 (light).
void paint_card_shadow(ImDrawList* list, const ImRect& rect, float corner);
// How far that shadow reaches past the card: `shadow_drop` + `shadow_blur` as read.
float card_shadow_extent();

// A linear vertical gradient over `rect` from `top` to `bottom`.
void paint_vertical_fade(ImDrawList* list, const ImRect& rect, paint::Colour top, paint::Colour bottom);

// The top-left corner of a card of `size` hung at `corner`, moved left and up by what
// would pass the right and bottom edges of `area`; never moved right or down.
ImVec2 fit_card(ImVec2 corner, ImVec2 size, const ImRect& area);

// The text cut at its end, a whole UTF-8 character at a time, with "…" appended
// until it fits `max_w` at `size` in the face (the proportional one unless named);
// unchanged when it fits, empty when not even "…" does.
std::string elide_to_width(std::string_view text, float size, float max_w,
                           std::string_view family = kProportional);

// The text broken into lines that fit `width` at `size` in the face: word wrap, a
// line feed ending a line, blanks after a wrap dropped.
std::vector<std::string_view> wrap_lines(std::string_view text, std::string_view family, float size,
                                         float width);

// What a text field did this frame: it holds the keyboard, it let go of it (Enter, a
// click elsewhere), Escape was pressed while it held it or as it let go.
struct FieldState {
  bool active = false;
  bool lost_focus = false;
  bool escape = false;
};

// A one-line text field over `rect` editing `text` at `size` in the face (the
// proportional one unless named), without a frame of its own; `focus` gives it the
// keyboard.
FieldState text_field(const char* id, const ImRect& rect, std::string& text, float size, paint::Colour colour,
                      bool focus, std::string_view family = kProportional);

// A layer over everything else covering `rect`, which takes the pointer there; draw
// into its draw list and close it with `end_layer`.
ImDrawList* begin_layer(std::string_view id, const ImRect& rect);
void end_layer();

// A floating menu card: its own layer over everything (the card grown by the shadow's
// reach), the shadow, the fill #131313 / #f8f8f8 and a hairline inside the edge.
// Returns the layer's draw list; `end_floating_card` closes the layer.
ImDrawList* begin_floating_card(std::string_view id, const ImRect& card, float radius);
void end_floating_card();
// A menu opened by a pointer press this frame: the press that opened it, wherever the
// card then hangs, is not a press outside it. Every opener of a menu on a press calls it.
void press_opens_menu();
// A pointer button went down this frame, other than the press that opened a menu.
bool menu_press();
// Such a press with the pointer unknown or off every card given (their edges count as
// on them): what closes an open menu.
bool pressed_outside(std::initializer_list<ImRect> cards_open);
// One physical pixel, in points.
float pixel();

// One row of a floating menu and how it is drawn.
struct MenuRow {
  std::string_view icon;
  std::string_view label;
  std::string_view detail;
  bool danger = false;    // red icon and label
  bool marked = false;    // the icon in the accent
  bool disabled = false;  // grey, never hovered, no clicks
};
struct MenuRowSizes {
  float radius = 8.0f;
  float foot_radius = 8.0f;  // the lower corners of the last row
  float pad = 12.0f;         // icon from the left, detail from the right
  float glyph = 16.0f;
  float gap = 10.0f;  // icon to label
  float label = 13.0f;
  float detail = 12.0f;
};
// Paints and senses the row under `id`; true when it was chosen.
bool menu_row(ImDrawList* list, ImGuiID id, const ImRect& rect, const MenuRow& row, const MenuRowSizes& sizes,
              bool last);
// The rule above a row: `margin`, a pixel-high band `inset` in from the card's sides,
// `margin` again; returns the new y.
float menu_rule(ImDrawList* list, const ImRect& card, float y, float margin, float inset);

}  // namespace tintaver::sidebar::cards

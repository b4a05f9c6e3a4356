// The contact sheet's drawn pieces over its model: the round and bar buttons, the
// action bar at the panel's foot and the selection menu over the sheet. Each draws
// for this frame and returns at most one action; the destructive ones ask through
// the model's question first.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string_view>

#include "sidebar/panels/contact_sheet.hpp"

namespace tintaver::sidebar::contact_sheet {

// A round icon button; true when clicked this frame.
bool round_button(const ImRect& rect, std::string_view icon, bool active);
// A pill button with an icon and a word; true when clicked this frame.
bool bar_button(const ImRect& rect, std::string_view label, std::string_view icon);
// The width `bar_button` wants for `label`.
float bar_button_width(std::string_view label);

// The picture inside a cell's 3:2 box: 0.44 (upright) or 0.67 (square-ish, aspect
// 0.91 to 1.1) of the box's width and centred for such tiles, else the whole box
// ("wide"), also while there is no tile.
struct CellPicture {
  ImRect rect;
  bool wide = true;
};
CellPicture picture_rect(const ImRect& cell, std::optional<ImVec2> tile_size);
// The texture coordinates that show a tile cropped to cover `rect`, centred; the whole
// texture for an empty rectangle or a tile with a zero side.
std::pair<ImVec2, ImVec2> cover_uv(const ImRect& rect, ImVec2 tile_size);
// The placeholder of a frame without a tile: the rounded fill, then 45-degree stripes
// 6 wide every 12, clipped to the rectangle; both colours scaled by `opacity`.
void paint_placeholder(ImDrawList* list, const ImRect& rect, float radius, float opacity);

// The action bar, while frames are selected, at the foot of the panel `rect`.
std::optional<SheetAction> action_bar(const ImRect& rect, const Show& show);

// The lens menu's card: hung under `lens_anchor` (else the panel `rect`) and held
// inside the panel.
ImRect lens_menu_rect(const ImRect& rect, const SheetViewState& view, std::size_t choices);
// Draws the lens menu while `lens_menu_open` is set; a chosen row sets the filter.
void lens_menu(const ImRect& rect, const Show& show);

// The selection menu's card rectangle for its target in `area`, or none when closed.
std::optional<ImRect> menu_card_rect(const ImRect& area, const SheetViewState& view);
// Draws the selection menu while `menu_target` is set and returns its action.
std::optional<SheetAction> show_menu(const ImRect& area, const Show& show, bool clipboard_has_look);

}  // namespace tintaver::sidebar::contact_sheet

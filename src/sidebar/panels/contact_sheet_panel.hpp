// The contact sheet as drawn: the folder head with its buttons, filter chips, star
// range and crumbs; the plain head; one grid cell with its picture, marks, hover
// controls and trash confirmation; and the panel that scrolls the subfolder rows,
// day titles and cells, with the action bar and the lens menu over them.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <span>
#include <utility>

#include "sidebar/panels/contact_sheet.hpp"

namespace tintaver::sidebar::contact_sheet {

// Points the body scrolls per step of the wheel.
inline constexpr float kWheelStep = 48.0f;

// The head of the `Browsing` and `Folders` forms at the top of the card `rect`: its
// height and `OpenParent` when the parent button was clicked.
std::pair<float, std::optional<SheetAction>> folder_head(const ImRect& rect, const Show& show);
// The head of the `Selection` and `Plain` forms; its height.
float plain_head(const ImRect& rect, const Show& show);
// That head's height in the form `form` on a card of corner `radius`.
float plain_head_h(SheetHead form, float radius);

// One grid cell of entry `index` at `rect`; `order` is what a shift click ranges over.
std::optional<SheetAction> cell(const ImRect& rect, std::size_t index, std::span<const std::size_t> order,
                                const Show& show, float picture_radius);

// The whole panel in `rect`; refills `show.visible` with the entries whose cells touch
// the body.
std::optional<SheetAction> show_contact_sheet(const ImRect& rect, const Show& show);

}  // namespace tintaver::sidebar::contact_sheet

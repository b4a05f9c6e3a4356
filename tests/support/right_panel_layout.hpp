// Where the main window's right panel puts a control's row, laid out headless with the
// window's own layout: the side columns' widths as the window fits them, the panel at
// the window's right edge under the title bar, and the window's faces.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "look/sidebar_layout.hpp"

namespace tintaver::testing {

// The row of `control` in the right panel of a window of `window` points that opens on
// the default layout, on `tab` when one is given: the anchor the panel reports for the
// control's menu after two frames. None when the panel shows no such row.
std::optional<ImRect> right_panel_row(ImVec2 window, const char* control,
                                      std::optional<look::SidebarTab> tab = std::nullopt);

}  // namespace tintaver::testing

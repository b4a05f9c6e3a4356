// The pieces of the right panel that work across its modules: the scroll column the
// cards sit in, the lead-in of a card row, the Modules module's visibility list, and
// the small helpers other pieces draw with.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "sidebar/controls/module_header.hpp"

namespace tintaver::sidebar {

// The height of one line of row-label text: the `label` size times `line_height`.
float label_line_height();

// The module column in a vertical scroll area (scrolled by the wheel, no bar) with no item spacing, starting
// at `offset` when one is given, the top fade painted over it afterwards. Returns the area's scroll offset
// after the frame. The window passes no offset: the area keeps its own.
float module_scroll_column(std::optional<float> offset, const std::function<void()>& content);
// The same column for the widget-scratch window, set to its stored offset in every frame.
float demo_module_scroll_column(float offset, const std::function<void()>& content);
// The left column's scroll area over `area` (at least 64 points each way), the same
// kind as the module column: runs `contents` with its inner area and returns what they
// returned.
float left_scroll_area(const ImRect& area, std::optional<float> offset,
                       const std::function<float(const ImRect& inner)>& contents);

// A card of the panel's card rows (every card slot, among them the Basic tab's foot and
// the Favs tab's empty card): the snapped `row_gap` in from the left, then the card in a
// group of its own.
void panel_card_row(const std::function<void()>& card);

// Every module but Modules, section by section, each a cell toggling its visibility;
// true when a toggle was clicked this frame.
bool show_module_visibility_list(look::SidebarState& sidebar);

// The points of the curve t ↦ t (a + 0.5) / (a + t) (the diagonal for a ≤ 0) at
// t = j / n for j from `first` to `last` inclusive, over `rect` from its bottom-left.
void saturating_curve_points(std::size_t first, std::size_t last, std::size_t n, float a, const ImRect& rect,
                             std::vector<ImVec2>& out);

// The side of the DIR saturation plot: three rows and the two gaps between them.
float dir_saturation_side();

// The three saturation curves of the plot over its inner area `plot` (red, green,
// blue), each `saturating_curve_points` at n + 1 samples, n the area's whole width
// held to 8..96.
std::array<std::vector<ImVec2>, 3> dir_saturation_curves(const ImRect& plot,
                                                         const std::array<float, 3>& saturations);

// The DIR saturation response: a rounded ground, the centre cross, the dashed
// identity diagonal and one curve per channel in the channel's hue. Draws only.
void dir_saturation_plot(ImDrawList* list, const ImRect& rect, const std::array<float, 3>& saturations,
                         const std::array<float, 3>& hues);

// The width of an entry of the information card: `left_lead` and the wider of its two
// lines, each in its own face and size (a NaN width counts as the other one).
struct InfoFont {
  std::string_view family;
  float size = 0.0f;
};
float info_entry_width(const InfoFont& first_font, const InfoFont& second_font, std::string_view first,
                       std::string_view second);

}  // namespace tintaver::sidebar

// The contact sheet's folder head as rules: the filter row's five chips with their
// labels and widths and how they flow onto lines, the head's height, the star range's
// drag, the density step, the folder title and crumb trail, and the subfolder rows'
// detail text.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sidebar/panels/contact_sheet.hpp"

namespace tintaver::sidebar::contact_sheet {

struct FilterChip {
  enum class Kind : std::uint8_t { Kind, Lens, Rating };
  Kind kind = Kind::Kind;
  KindFilter value = KindFilter::All;  // a kind chip's filter
  std::string label;
  std::string_view icon;  // none for the rating chip
};

// "Any" for 0 to 5, the digit for one rating, "2 – 4" for a span.
std::string rating_label(std::uint8_t min, std::uint8_t max);
std::vector<FilterChip> filter_chips(const SheetViewState& view);
// The width of a chip with an icon and `label`.
float chip_w(std::string_view label);
float chip_width(const FilterChip& chip);

struct ChipFlow {
  std::vector<ImVec2> offsets;
  float height = 0.0f;
};
// Chips left to right, a new line when the next would pass `width` (a chip wider than
// the whole width gets a line of its own).
ChipFlow flow_chips(const std::vector<FilterChip>& chips, float width);

// The head's height for a card `card_width` wide with corner `radius`.
float folder_head_h(const SheetViewState& view, float card_width, float radius, SheetHead form);

// A press or drag on star cell `cell` (0..5): the drag starts there when none runs,
// and the range spans from its start to the cell under the pointer (`pointer_cell`,
// when the pointer is known).
void star_press(SheetViewState& view, std::uint8_t cell, std::optional<std::uint8_t> pointer_cell);
// The star cell under the pointer at `x` over cells from `cells_left`, `cell_w` wide.
std::uint8_t star_cell_at(float x, float cells_left, float cell_w);
// No pointer button down: the drag ends.
void star_release(SheetViewState& view);

// roomy → regular → tight → roomy; an unknown stored value goes to roomy.
SheetDensity next_density(SheetDensity density);

// The folder's last component when it is a normal name in UTF-8, else "".
std::string folder_title(const std::filesystem::path& folder);
// The normal components; from four on, "…" and the last three.
std::vector<std::string> crumb_segments(const std::filesystem::path& folder);
// "12 frames · 4 Jul", "1 frame · 2 folders", "3 frames".
std::string subfolder_detail(const sheet::SubfolderSummary& folder);

}  // namespace tintaver::sidebar::contact_sheet

// The grouped stock picker of the film stock and the print paper: columns of wells,
// each under its maker group's caption, one clickable entry per stock, the chosen one
// highlighted. Beside it the plan the stock rows build from the catalogue, the
// picker's measures and the middle ellipsis that fits a long name to its entry.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "look/control_id.hpp"

namespace tintaver::sidebar::editors {

// A group of a column: its caption and its entries' labels.
struct PickerGroup {
  std::string caption;
  std::vector<std::string> entries;
};
using PickerColumn = std::vector<PickerGroup>;
// Columns in drawing order; entries are numbered from 0 column by column, group by
// group, entry by entry.
using PickerPlan = std::vector<PickerColumn>;

// The corner radius of an entry: `row_r` − `stock_pad`.
float stock_item_radius();
// An entry's height, the caption block's height, and a well of `n` entries.
float stock_entry_height();
float caption_block_height();
float well_height(std::size_t n);
// The tallest column: the height the picker takes; 0 for an empty plan.
float picker_height(const PickerPlan& plan);

// The catalogue's stocks (papers or films) grouped by maker in display order and
// split into 2 to 4 columns by the available width, groups kept whole and in order,
// packed into the fewest rows that fit.
PickerPlan stock_picker_columns(bool papers, float width);

// `label` shortened in the middle until `fits` accepts it: the first ceil(k/2) and
// the last floor(k/2) characters around "…", k the largest count that fits; the
// label itself when it fits whole.
std::string middle_ellipsis(std::string_view label, const std::function<bool(std::string_view)>& fits);

// Draws the plan; true when an entry was clicked this frame, `selection` then holding
// its position. The selection read at the start is the one highlighted.
bool show_grouped_picker(look::ControlId id, const PickerPlan& plan, std::size_t& selection);

}  // namespace tintaver::sidebar::editors

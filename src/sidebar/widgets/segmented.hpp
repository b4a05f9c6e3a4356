// The one-of-n picker's measures: a rounded group of cells, one per option, laid in
// one row, or in columns as a chip grid.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

namespace tintaver::sidebar::widgets {

// 0 and 1: a group in a body row; 2: in a title bar; 3: a chip grid.
using SizeClass = std::uint8_t;

struct SegmentedSpacing {
  float pad = 0.0f, gap = 0.0f;
};
struct SegmentedGeometry {
  float cell_h = 0.0f, group_r = 0.0f, cell_r = 0.0f;
};
SegmentedSpacing segmented_spacing(SizeClass size_class);
SegmentedGeometry segmented_geometry(SizeClass size_class);
float segmented_font_size(SizeClass size_class);
// The chosen cell's radius on the group's own corners, and on every other corner.
float segmented_outer_radius(SizeClass size_class);
float segmented_inner_radius(SizeClass size_class);

// A cell's width for a label `label_w` wide: the label with its air either side.
float segmented_cell_width(float label_w);
// The group's size for options whose labels measure `label_widths`.
ImVec2 segmented_size(SizeClass size_class, std::uint32_t columns, std::span<const float> label_widths,
                      std::optional<float> fixed_width = std::nullopt);

}  // namespace tintaver::sidebar::widgets

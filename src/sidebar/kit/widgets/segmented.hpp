// The one-of-n picker's measures: a rounded group of cells, one per option, laid in
// one row, or in columns as a chip grid.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sidebar/kit/widgets/interact.hpp"

namespace tintaver::sidebar::widgets {

// Where a picker stands: a group in a body row, in a title bar, or a chip grid.
enum class SizeClass : std::uint8_t { BodyRow = 0, TitleBar = 2, ChipGrid = 3 };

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

// The picker's input, built by the caller every frame.
struct Segmented {
  std::optional<std::size_t> marked{};  // that cell shows a small dot
  SizeClass size_class = SizeClass::BodyRow;
  std::uint32_t columns = 0;  // of a chip grid; 0 counts as 1
  std::optional<float> fixed_width{};
  std::size_t* selected = nullptr;
  std::span<const std::string_view> options{};
  std::span<const std::string_view> badges{};  // icon names matched to cells by position
  std::optional<ImGuiID> id{};
  std::uint8_t ground = 0;
};

// A label's width in the proportional family at a size.
float label_width(std::string_view text, float size);
// The group's size for its options measured at its class's label size.
ImVec2 segmented_size(const Segmented& seg);
// Draws the group in `rect` and operates its cells; marks `group` changed when the
// choice changed.
void segmented_paint(const Segmented& seg, const ImRect& rect, ui::Response& group);
// Registers the group (hover only; the cells take the clicks) and paints it.
ui::Response segmented_show(const Segmented& seg, const ImRect& rect);

}  // namespace tintaver::sidebar::widgets

/*
 * Derives a picker's spacing, heights, radii and font size from the theme, holding no state and
 * drawing nothing. Spacing and geometry are the base: the corner radii and the total size are
 * worked out from them, so a changed metric reaches those too. Classes 3 and 2 are tested for, and
 * any other value gets the body-row measures.
 */
#include "sidebar/widgets/segmented.hpp"

#include <algorithm>
#include <cmath>

#include "sidebar/theme.hpp"

namespace tintaver::sidebar::widgets {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

constexpr SizeClass kChipGrid = 3;

}  // namespace

SegmentedSpacing segmented_spacing(SizeClass size_class) {
  if (size_class == kChipGrid) return {metric(&Metrics::chip_grid_pad), metric(&Metrics::chip_grid_gap)};
  const float g = metric(&Metrics::cell_gap);
  return {g, g};
}

SegmentedGeometry segmented_geometry(SizeClass size_class) {
  const float gap = metric(&Metrics::cell_gap);
  if (size_class == kChipGrid)
    return {metric(&Metrics::chip_cell_h), metric(&Metrics::row_r), metric(&Metrics::chip_cell_r)};
  if (size_class == 2)
    return {metric(&Metrics::head_group_h) - 2.0f * gap, metric(&Metrics::head_group_r), metric(&Metrics::head_cell_r)};
  const float inset = metric(&Metrics::group_inset);
  const float row_r = metric(&Metrics::row_r);
  // The group sits inside the row and its cells one gap further in, so each radius shrinks by the
  // same distance and the corners stay concentric. With row_h 28, inset 2, gap 2 and row_r 8,
  // cells are 20 tall, with radii 6 and 4.
  return {metric(&Metrics::row_h) - 2.0f * inset - 2.0f * gap, row_r - inset, row_r - inset - gap};
}

float segmented_font_size(SizeClass size_class) {
  if (size_class == kChipGrid) return font(&Fonts::chip);
  return size_class == 2 ? font(&Fonts::head_cell) : font(&Fonts::cell);
}

float segmented_outer_radius(SizeClass size_class) {
  const SegmentedGeometry g = segmented_geometry(size_class);
  // Follows the group's corner less the padding, but wide padding cannot take it below the cell's
  // own radius.
  return std::round(std::max(g.group_r - segmented_spacing(size_class).pad, g.cell_r));
}

float segmented_inner_radius(SizeClass size_class) { return std::round(segmented_geometry(size_class).cell_r); }

float segmented_cell_width(float label_w) { return label_w + 2.0f * metric(&Metrics::seg_cell_pad_x); }

ImVec2 segmented_size(SizeClass size_class, std::uint32_t columns, std::span<const float> label_widths,
                      std::optional<float> fixed_width) {
  const SegmentedSpacing s = segmented_spacing(size_class);
  const float cell_h = segmented_geometry(size_class).cell_h;
  const std::size_t n = label_widths.size();
  std::size_t rows = 1;
  float width = 2.0f * s.pad;
  if (size_class == kChipGrid) {
    const std::size_t c = std::max<std::uint32_t>(columns, 1);
    // Rounds up, so 7 options in 3 columns make 3 rows. No options make 0 rows, which leaves only
    // the padding as height.
    rows = (n + c - 1) / c;
    float widest = 0.0f;
    for (float w : label_widths) widest = std::max(widest, segmented_cell_width(w));
    width += static_cast<float>(c) * widest + static_cast<float>(c - 1) * s.gap;
  } else if (n > 0) {
    for (float w : label_widths) width += segmented_cell_width(w);
    width += static_cast<float>(n - 1) * s.gap;
  }
  const float height = 2.0f * s.pad + static_cast<float>(rows) * cell_h +
                       static_cast<float>(rows > 0 ? rows - 1 : 0) * s.gap;
  return ImVec2(fixed_width.value_or(width), height);
}

}  // namespace tintaver::sidebar::widgets

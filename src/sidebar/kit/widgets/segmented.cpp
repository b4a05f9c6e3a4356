/*
 * Measures, paints and operates a one-of-n picker. The size class selects spacing, cell geometry
 * and font size, and both the measuring and the painting code read them from the same functions,
 * so a group measured by segmented_size has room for the rows segmented_paint lays out.
 * segmented_show registers the group first and hands its response on; the cells then take ids
 * derived from the group's and report a new choice through it. The choice itself lives with the
 * caller, behind a pointer.
 */
#include "sidebar/kit/widgets/segmented.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

namespace tintaver::sidebar::widgets {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

}  // namespace

// Outside the chip grid the pad around the cells equals the gap between them, which is why
// segmented_geometry can take off the gap as if it were the pad.
SegmentedSpacing segmented_spacing(SizeClass size_class) {
  if (size_class == SizeClass::ChipGrid)
    return {metric(&Metrics::chip_grid_pad), metric(&Metrics::chip_grid_gap)};
  const float g = metric(&Metrics::cell_gap);
  return {g, g};
}

SegmentedGeometry segmented_geometry(SizeClass size_class) {
  const float gap = metric(&Metrics::cell_gap);
  if (size_class == SizeClass::ChipGrid)
    return {metric(&Metrics::chip_cell_h), metric(&Metrics::row_r), metric(&Metrics::chip_cell_r)};
  // The metric here is the whole group's height, so the pad above and below comes off to leave the
  // cell.
  if (size_class == SizeClass::TitleBar)
    return {metric(&Metrics::head_group_h) - 2.0f * gap, metric(&Metrics::head_group_r),
            metric(&Metrics::head_cell_r)};
  const float inset = metric(&Metrics::group_inset);
  const float row_r = metric(&Metrics::row_r);
  // Each step inward takes the same distance off the radius as off the side, which keeps the
  // curves concentric. With a row 32 high, radius 8, inset 3 and gap 2, the cell is 32 - 6 - 4 =
  // 22 high, the group's radius 5 and the cell's 3.
  return {metric(&Metrics::row_h) - 2.0f * inset - 2.0f * gap, row_r - inset, row_r - inset - gap};
}

float segmented_font_size(SizeClass size_class) {
  if (size_class == SizeClass::ChipGrid) return font(&Fonts::chip);
  return size_class == SizeClass::TitleBar ? font(&Fonts::head_cell) : font(&Fonts::cell);
}

// The group's radius less the pad follows the group's curve, but never drops below the cell's own
// radius. In a body row the two come out equal, so the outer and inner corners differ only in the
// other classes.
float segmented_outer_radius(SizeClass size_class) {
  const SegmentedGeometry g = segmented_geometry(size_class);
  return std::round(std::max(g.group_r - segmented_spacing(size_class).pad, g.cell_r));
}

float segmented_inner_radius(SizeClass size_class) {
  return std::round(segmented_geometry(size_class).cell_r);
}

float segmented_cell_width(float label_w) {
  return label_w + 2.0f * metric(&Metrics::seg_cell_pad_x);
}

// A chip grid gives all its columns the widest label's cell width, while a single row adds up each
// cell's own. A fixed width replaces the computed one but leaves the height alone.
ImVec2 segmented_size(SizeClass size_class, std::uint32_t columns, std::span<const float> label_widths,
                      std::optional<float> fixed_width) {
  const SegmentedSpacing s = segmented_spacing(size_class);
  const float cell_h = segmented_geometry(size_class).cell_h;
  const std::size_t n = label_widths.size();
  std::size_t rows = 1;
  float width = 2.0f * s.pad;
  if (size_class == SizeClass::ChipGrid) {
    const std::size_t c = std::max<std::uint32_t>(columns, 1);
    // Division rounded up: 7 options in 3 columns give (7 + 2) / 3 = 3 rows. No options give 0
    // rows, hence the guard on the gap count below.
    rows = (n + c - 1) / c;
    float widest = 0.0f;
    for (float w : label_widths) widest = std::max(widest, segmented_cell_width(w));
    width += static_cast<float>(c) * widest + static_cast<float>(c - 1) * s.gap;
  } else if (n > 0) {
    for (float w : label_widths) width += segmented_cell_width(w);
    width += static_cast<float>(n - 1) * s.gap;
  }
  const float height =
      2.0f * s.pad + static_cast<float>(rows) * cell_h + static_cast<float>(rows > 0 ? rows - 1 : 0) * s.gap;
  return ImVec2(fixed_width.value_or(width), height);
}

namespace {

// Grounds 1 and 2 differ only in the dark theme; a value outside 0 to 2 takes the last line's
// colours.
paint::Colour ground_colour(std::uint8_t ground, bool light) {
  switch (ground) {
    case 0:
      return light ? 0xFFE9E9E9u : 0xFF1F1F1Fu;
    case 1:
      return light ? 0xFFE4E4E4u : 0xFF303030u;
    case 2:
      return light ? 0xFFE4E4E4u : 0xFF262626u;
    default:
      break;
  }
  return light ? 0xFFF5F5F5u : 0xFF1F1F1Fu;
}

}  // namespace

float label_width(std::string_view text, float size) {
  return paint::text_width(paint::kProportional, size, text);
}

ImVec2 segmented_size(const Segmented& seg) {
  const float size = segmented_font_size(seg.size_class);
  std::vector<float> widths;
  widths.reserve(seg.options.size());
  for (std::string_view o : seg.options) widths.push_back(label_width(o, size));
  return segmented_size(seg.size_class, seg.columns, widths, seg.fixed_width);
}

void segmented_paint(const Segmented& seg, const ImRect& g, ui::Response& group) {
  const bool light = light_theme();
  const std::size_t n = seg.options.size();
  // At least one column, even with no options, as the cell width below divides by it.
  const std::size_t c = seg.size_class == SizeClass::ChipGrid ? std::max<std::uint32_t>(seg.columns, 1)
                                                              : std::max<std::size_t>(n, 1);
  const std::size_t rows = seg.size_class == SizeClass::ChipGrid ? (n + c - 1) / c : 1;
  const SegmentedSpacing s = segmented_spacing(seg.size_class);
  const SegmentedGeometry geo = segmented_geometry(seg.size_class);
  // Skipped items stop the painting only; the cells are still registered in the loop.
  const bool shown = !ImGui::GetCurrentWindow()->SkipItems;
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (shown && group.visible) {
    paint::fill_rect(list, g, paint::Corners::all(std::min(std::round(geo.group_r), 255.0f)),
                     ground_colour(seg.ground, light));
  }
  // Cells share the width equally whatever their labels measure: 100 wide with pad 2, gap 2 and 4
  // columns gives (100 - 4 - 6) / 4 = 22.5.
  const float w = (g.GetWidth() - 2.0f * s.pad - static_cast<float>(c - 1) * s.gap) / static_cast<float>(c);
  const float outer = segmented_outer_radius(seg.size_class), inner = segmented_inner_radius(seg.size_class);
  const float size = segmented_font_size(seg.size_class);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t col = i % c, row = i / c;
    const float x = g.Min.x + s.pad + static_cast<float>(col) * (w + s.gap);
    const float y = g.Min.y + s.pad + static_cast<float>(row) * (geo.cell_h + s.gap);
    const ImRect cell(ImVec2(x, y), ImVec2(x + w, y + geo.cell_h));
    // The id comes from the option's position, so interaction state stays with the place and not
    // with the label.
    const ui::Response r =
        ui::interact(ui::id_of(group.id, "cell", static_cast<int>(i)), cell, ui::kClick | ui::kFocus);
    // Without a selected pointer a click does nothing, and clicking the cell already chosen
    // reports no change. The write comes before the chosen test below, so the clicked cell is
    // drawn as chosen in this same frame.
    if (r.clicked && seg.selected != nullptr && *seg.selected != i) {
      *seg.selected = i;
      group.changed = true;
    }
    if (!shown || !r.visible) continue;
    const bool chosen = seg.selected != nullptr && *seg.selected == i;
    paint::Colour ink = 0;
    std::string_view family = paint::kProportional;
    if (chosen) {
      const bool first_row = row == 0, last_row = row + 1 == rows;
      const bool first_col = col == 0, last_col = col + 1 == c;
      // A corner takes the outer radius only where it is also a corner of the whole grid, in the
      // order top left, top right, bottom right, bottom left. In a single row the first cell has
      // both left corners outer and a middle cell has none.
      const paint::Corners corners{
          first_row && first_col ? outer : inner, first_row && last_col ? outer : inner,
          last_row && last_col ? outer : inner, last_row && first_col ? outer : inner};
      // On the light theme the white cell gets two faint outlines, the second one physical pixel
      // wide. They lie outside the cell and go down before its fill.
      if (light) {
        paint::stroke_rect(list, cell, corners, 0x05000000u, 2.0f, paint::Stroke::Outside);
        paint::stroke_rect(list, cell, corners, 0x0D000000u, 1.0f / paint::pixels_per_point(),
                           paint::Stroke::Outside);
      }
      paint::fill_rect(list, cell, corners, light ? 0xFFFFFFFFu : 0xFF4D4D4Du);
      ink = light ? 0xFF1A1A1Au : 0xFFFFFFFFu;
      family = "InterTightMedium";
    } else {
      ink = r.hovered ? (light ? 0xFF1A1A1Au : 0xFFF0F0F0u) : (light ? 0xFF4A4A4Au : 0xFFA3A3A3u);
    }
    // Measured in the proportional family even for the chosen cell, which is drawn in the medium
    // one, so a label's left edge stays put when the choice moves.
    const float tw = label_width(seg.options[i], size);
    const float cx = (cell.Min.x + cell.Max.x) / 2.0f, cy = (cell.Min.y + cell.Max.y) / 2.0f;
    // There may be fewer badges than options, and an empty name means no icon. Icon, gap and label
    // are centred as one piece: a label 40 wide, an icon of 12 and a gap of 4 start 28 left of the
    // centre.
    if (i < seg.badges.size() && !seg.badges[i].empty()) {
      const float gap = metric(&Metrics::seg_badge_gap);
      const float left = cx - (tw + size + gap) / 2.0f;
      paint_icon(list, ImRect(ImVec2(left, cy - size / 2.0f), ImVec2(left + size, cy + size / 2.0f)),
                 seg.badges[i], ink);
      paint::text_left_middle(list, ImVec2(left + size + gap, cy), family, size, seg.options[i], ink);
    } else {
      paint::text_left_middle(list, ImVec2(cx - tw / 2.0f, cy), family, size, seg.options[i], ink);
    }
    if (seg.marked == i) {
      paint::fill_circle(list, ImVec2(cell.Max.x - 7.0f, cell.Min.y + 6.0f), 2.5f,
                         light ? 0xFF4A4A4Au : 0xFFA3A3A3u);
    }
  }
}

ui::Response segmented_show(const Segmented& seg, const ImRect& rect) {
  // The group is registered before its cells, with overlap allowed, because they lie inside its
  // rectangle. value_or evaluates its argument, so an automatic id is requested even when the
  // caller supplies one.
  ui::Response group = ui::interact(seg.id.value_or(ui::next_auto_id()), rect, ui::kHover | ui::kOverlap);
  segmented_paint(seg, rect, group);
  return group;
}

}  // namespace tintaver::sidebar::widgets

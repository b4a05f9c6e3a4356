/*
 * Lays out and paints the panel pieces shared across modules with Dear ImGui calls: scroll areas,
 * the card lead-in, the visibility grid and the saturation plot. Both scrolling columns go through
 * one helper, which runs the caller's content inside a child window and then has the fade painted
 * over it. The visibility grid reserves its space first, places its cells by absolute position and
 * writes clicks straight into the sidebar state. The plot builds its curves as point lists before
 * drawing them, so the geometry can be had without a draw list.
 */
#include "sidebar/controls/modules/panel_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "sidebar/controls/modules/card.hpp"
#include "sidebar/controls/modules/mod.hpp"
#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/kit/widgets/track.hpp"

namespace tintaver::sidebar {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

paint::Colour grey(std::uint8_t v) {
  return paint::argb(255, v, v, v);
}
// The first value is for the dark theme and the second for the light one; swapping them at a call
// gives unreadable contrast in both.
paint::Colour themed_grey(std::uint8_t dark, std::uint8_t light) {
  return grey(widgets::light_theme() ? light : dark);
}

// One cell of the visibility grid; true when it was clicked.
bool visibility_cell(const ImRect& cell, const ModuleDescriptor& module, bool visible) {
  const std::uint8_t key = static_cast<std::uint8_t>(module.id);
  // The ID is hashed from the module's id, not from its place in the grid, so a cell keeps its
  // identity when the list is reordered.
  const ImGuiID id = ImHashData(&key, 1, ui::id_of("vis"));
  const ui::Response r = ui::interact(id, cell, ui::kClick, true);
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (r.hovered) {
    const float radius = std::min(std::trunc(metric(&Metrics::chip_cell_r)), 255.0f);
    paint::fill_rect(list, cell, paint::Corners::all(std::max(radius, 0.0f)), themed_grey(0x2e, 0xe8));
  }
  const float mid = (cell.Min.y + cell.Max.y) / 2.0f;
  // The icon box is 12 by 12, 5 in from the left edge and centred on the cell's height. The title
  // starts 6 after it, 23 from the cell's left.
  const ImRect icon(ImVec2(cell.Min.x + 5.0f, mid - 6.0f), ImVec2(cell.Min.x + 17.0f, mid + 6.0f));
  paint_icon(list, icon, visible ? "eye" : "eye-slash",
             visible ? themed_grey(0xa3, 0x4a) : themed_grey(0x5c, 0xbd));
  // Hovering strengthens the title of a visible module only; a hidden one keeps its faint ink and
  // shows the hover by the filled ground alone.
  const paint::Colour ink = !visible    ? themed_grey(0x8a, 0x5c)
                            : r.hovered ? themed_grey(0xf0, 0x1a)
                                        : themed_grey(0xa3, 0x4a);
  // A title wider than its cell is cut off here instead of running into the next column.
  list->PushClipRect(cell.Min, cell.Max, true);
  paint::text_left_middle(list, ImVec2(icon.Max.x + 6.0f, mid), paint::kProportional, font(&Fonts::label),
                          module.title, ink);
  list->PopClipRect();
  return r.clicked;
}

}  // namespace

float label_line_height() {
  return font(&Fonts::label) * font(&Fonts::line_height);
}

namespace {

// A vertical scroll area (scrolled by the wheel, no bar) `size` large (0: the room
// left), no item spacing, starting at `offset` when one is given, with the top fade
// painted over it afterwards; returns its scroll offset after the frame.
float scroll_area(std::string_view id, ImVec2 size, std::optional<float> offset,
                  const std::function<void()>& content) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // This applies to the next window begun, so it must come before `BeginChild`. Without an offset
  // the child keeps the scroll position ImGui holds for it.
  if (offset) ImGui::SetNextWindowScroll(ImVec2(0.0f, *offset));
  // A `string_view` need not end in a null character, which `BeginChild` expects of its name,
  // hence the copy.
  const std::string name(id);
  ImGui::BeginChild(name.c_str(), size, false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  content();
  // The scroll, position, size and draw list must be read before `EndChild`; after it the same
  // calls would describe the parent window. The fade goes into the child's own list, after the
  // content, so it lies on top.
  const float scroll = ImGui::GetScrollY();
  const ImVec2 at = ImGui::GetWindowPos(), visible = ImGui::GetWindowSize();
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImGui::EndChild();
  panel_scroll_area(list, ImRect(at, ImVec2(at.x + visible.x, at.y + visible.y)));
  ImGui::PopStyleVar();
  return scroll;
}

}  // namespace

float module_scroll_column(std::optional<float> offset, const std::function<void()>& content) {
  return scroll_area("modules", ImVec2(0.0f, 0.0f), offset, content);
}

float demo_module_scroll_column(float offset, const std::function<void()>& content) {
  return module_scroll_column(offset, content);
}

float left_scroll_area(const ImRect& area, std::optional<float> offset,
                       const std::function<float(const ImRect& inner)>& contents) {
  constexpr float kMinScrolled = 64.0f;
  ImGui::SetCursorScreenPos(area.Min);
  float result = 0.0f;
  // The floor also keeps zero and negative sizes from `BeginChild`, which gives them a meaning of
  // their own, such as the room left. An area 40 wide opens a child 64 wide.
  const ImVec2 size(std::max(area.GetWidth(), kMinScrolled), std::max(area.GetHeight(), kMinScrolled));
  scroll_area("left-sections", size, offset, [&] {
    const ImVec2 at = ImGui::GetCursorScreenPos(), room = ImGui::GetContentRegionAvail();
    // `scroll_area` runs this lambda before it returns, so `result` is set by the time it is
    // handed back. The scroll offset is dropped.
    result = contents(ImRect(at, ImVec2(at.x + room.x, at.y + room.y)));
  });
  return result;
}

void panel_card_row(const std::function<void()>& card) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // The empty item moves the cursor right by the gap and `SameLine` keeps the card on that line.
  // The group then fixes the left edge, so the card's later lines start at the same inset instead
  // of the window's edge.
  ImGui::Dummy(ImVec2(rows::snap(metric(&Metrics::row_gap)), 0.0f));
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::BeginGroup();
  card();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

bool show_module_visibility_list(look::SidebarState& sidebar) {
  const float h = label_line_height();
  bool clicked = false, first = true;
  rows::advance(2.0f);
  for (const SidebarSection& section : sidebar_sections()) {
    std::vector<const ModuleDescriptor*> listed;
    // Modules is the module whose body asks for this list, so it gets no cell. A section left
    // empty by this is skipped before its gap and heading are drawn, which also guarantees at
    // least one row below.
    for (const ModuleDescriptor& m : section.modules)
      if (m.id != ModuleId::Modules) listed.push_back(&m);
    if (listed.empty()) continue;
    if (!first) rows::advance(9.0f);
    first = false;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
    rows::advance(h);
    paint::text_left_middle(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + h / 2.0f), paint::kProportional,
                            font(&Fonts::label), section.title, themed_grey(0xa3, 0x4a));
    rows::advance(4.0f);
    const std::size_t row_count = (listed.size() + 1) / 2;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // Each row is h + 5 high with 2 between rows. Five modules make three rows and 3h + 19, which
    // is where the last cell ends: 2(h + 7) + h + 5. With no rows, the unsigned `row_count - 1`
    // would wrap.
    const float grid_h =
        static_cast<float>(row_count) * (h + 5.0f) + 2.0f * static_cast<float>(row_count - 1);
    // The whole grid is reserved in one step, and the cells are then placed from `top`, which had
    // to be read before the cursor moved.
    rows::advance(grid_h);
    const float cell_w = std::max((width - 10.0f) / 2.0f, 0.0f);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const float left = top.x + static_cast<float>(i % 2) * (cell_w + 10.0f);
      const float cell_top = top.y + static_cast<float>(i / 2) * (h + 7.0f);
      const ImRect cell(ImVec2(left, cell_top), ImVec2(left + cell_w, cell_top + h + 5.0f));
      const auto entry = sidebar.visible.find(listed[i]->id);
      // A module without an entry counts as visible, so its first click stores false.
      const bool visible = entry == sidebar.visible.end() || entry->second;
      if (!visibility_cell(cell, *listed[i], visible)) continue;
      sidebar.visible[listed[i]->id] = !visible;
      sidebar.dirty = true;
      clicked = true;
    }
  }
  return clicked;
}

void saturating_curve_points(std::size_t first, std::size_t last, std::size_t n, float a, const ImRect& rect,
                             std::vector<ImVec2>& out) {
  if (n == 0) return;
  for (std::size_t j = first; j <= last; ++j) {
    const float t = static_cast<float>(j) / static_cast<float>(n);
    // For a above 0 the curve passes through the centre whatever a is, since t = 0.5 gives 0.5.
    // With a = 1 it ends at 1.5 / 2 = 0.75. Taking the diagonal for a = 0 also avoids 0 / 0 at t =
    // 0.
    const float f = a <= 0.0f ? t : t * (a + 0.5f) / (a + t);
    out.emplace_back(rect.Min.x + t * rect.GetWidth(), rect.Max.y - f * rect.GetHeight());
    // Leaving here keeps `j` from wrapping to 0 when `last` is the largest `size_t`, where `j <=
    // last` would hold forever.
    if (j == last) break;
  }
}

float dir_saturation_side() {
  return 3.0f * metric(&Metrics::row_h) + 2.0f * metric(&Metrics::row_gap);
}

std::array<std::vector<ImVec2>, 3> dir_saturation_curves(const ImRect& plot,
                                                         const std::array<float, 3>& saturations) {
  const float width = plot.GetWidth();
  // `std::clamp` lets a NaN through, and converting that to an integer is undefined, so it is
  // caught first. A width of 50.7 gives 50 steps, 300 gives 96 and a negative one 8.
  const std::size_t n =
      std::isnan(width) ? 8 : static_cast<std::size_t>(std::clamp(std::trunc(width), 8.0f, 96.0f));
  std::array<std::vector<ImVec2>, 3> curves;
  for (std::size_t k = 0; k < 3; ++k) {
    curves[k].reserve(n + 1);
    saturating_curve_points(0, n, n, saturations[k], plot, curves[k]);
  }
  return curves;
}

void dir_saturation_plot(ImDrawList* list, const ImRect& rect, const std::array<float, 3>& saturations,
                         const std::array<float, 3>& hues) {
  list->PushClipRect(rect.Min, rect.Max, true);
  // The two subtractions can take the radius below zero, hence the lower bound.
  const float radius = std::clamp(
      std::round(metric(&Metrics::row_r) - metric(&Metrics::group_inset) - metric(&Metrics::cell_gap)), 0.0f,
      255.0f);
  paint::fill_rect(list, rect, paint::Corners::all(radius), themed_grey(0x1f, 0xf5));
  constexpr float kInset = 10.0f;
  const ImRect plot(ImVec2(rect.Min.x + kInset, rect.Min.y + kInset),
                    ImVec2(rect.Max.x - kInset, rect.Max.y - kInset));
  const float w = plot.GetWidth(), h = plot.GetHeight();
  const ImU32 cross = paint::ink(themed_grey(0x30, 0xe4));
  list->AddLine(ImVec2(plot.Min.x + w / 2.0f, plot.Max.y), ImVec2(plot.Min.x + w / 2.0f, plot.Min.y), cross,
                1.0f);
  list->AddLine(ImVec2(plot.Min.x, plot.Max.y - h / 2.0f), ImVec2(plot.Max.x, plot.Max.y - h / 2.0f), cross,
                1.0f);
  paint::dashed_line(list, ImVec2(plot.Min.x, plot.Max.y), ImVec2(plot.Max.x, plot.Min.y),
                     themed_grey(0xa3, 0x4a), 1.0f, 3.0f);
  const std::array<std::vector<ImVec2>, 3> curves = dir_saturation_curves(plot, saturations);
  // The three curves share lightness and chroma and differ in hue alone. They are drawn last, so
  // they cover the cross and the diagonal.
  for (std::size_t k = 0; k < 3; ++k)
    list->AddPolyline(curves[k].data(), static_cast<int>(curves[k].size()),
                      paint::ink(widgets::lch_colour({0.7f, 0.15f, hues[k]})), ImDrawFlags_None, 1.4f);
  list->PopClipRect();
}

float info_entry_width(const InfoFont& first_font, const InfoFont& second_font, std::string_view first,
                       std::string_view second) {
  const float a = paint::text_width(first_font.family, first_font.size, first);
  const float b = paint::text_width(second_font.family, second_font.size, second);
  // `std::max` would return a NaN first argument, so each width is tested before comparing. Widths
  // of 100 and 140 give the lead plus 140; if both are NaN, so is the result.
  const float wider = std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
  return metric(&Metrics::left_lead) + wider;
}

}  // namespace tintaver::sidebar

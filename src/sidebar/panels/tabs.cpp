/*
 * Draws the right panel's tab strip and gathers the modules that have controls for the Basic tab.
 * The strip works in two steps: its row is reserved first, which yields a rectangle, and the strip
 * is then painted into that rectangle and read for clicks, so other content can be laid out in
 * between. The current tab lives in the layout state and changes only after the whole strip is
 * drawn.
 */
#include "sidebar/panels/tabs.hpp"

#include <algorithm>
#include <cmath>

#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

namespace tintaver::sidebar {

using look::SidebarTab;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

// The enumerator's value is the index, so the name table must list its names in the enumerators'
// order.
std::string_view tab_label(SidebarTab tab) {
  return look::EnumNames<SidebarTab>::names[static_cast<std::size_t>(tab)];
}

std::string_view tab_icon(SidebarTab tab) {
  switch (tab) {
    case SidebarTab::Favs:
      return "heart-fill";
    case SidebarTab::Basic:
      return "sliders-horizontal";
    case SidebarTab::File:
      return "image";
    case SidebarTab::Geom:
      return "crop";
    case SidebarTab::Tone:
      return "sun";
    case SidebarTab::Film:
      return "film-reel";
    case SidebarTab::Print:
      return "printer";
    case SidebarTab::App:
      return "gear";
  }
  // Reached only by a value outside the cases above; with no default label, a compiler can warn
  // when a new tab lacks its icon.
  return "gear";
}

ImRect reserve_tab_strip() {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  const float gap = metric(&Metrics::row_gap);
  // The space is rounded to a multiple of 1/32: a gap of 5.3 gives 169.6, rounded to 170, so
  // 5.3125.
  ImGui::Dummy(ImVec2(0.0f, std::round(gap * 32.0f) / 32.0f));
  const float height = metric(&Metrics::tab_strip_h);
  const ui::Response row =
      ui::allocate(ui::id_of("tab-strip-row"),
                   ImVec2(std::max(ImGui::GetContentRegionAvail().x, 0.0f), height), ui::kHover);
  ImGui::PopStyleVar();
  return ImRect(row.rect.Min.x + gap, row.rect.Min.y, row.rect.Max.x - gap, row.rect.Min.y + height);
}

void show_tab_strip(const ImRect& rect, look::SidebarState& sidebar) {
  const float height = metric(&Metrics::tab_strip_h);
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // The size is kept at 1 or more because ImGui reads a zero or negative child size as relative to
  // the space left.
  ImGui::BeginChild(
      "tab-strip", ImVec2(std::max(rect.GetWidth(), 1.0f), std::max(height, 1.0f)), false,
      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  const ImGuiID area = ImGui::GetID("tabs");
  // This area lies under the tabs, so it is marked as overlappable to let them take the pointer.
  const ui::Response strip = ui::allocate(
      area, ImVec2(std::max(ImGui::GetContentRegionAvail().x, 0.0f), height), ui::kHover | ui::kOverlap);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImRect s = strip.rect;
  if (strip.visible && s.GetWidth() > 0.0f && s.GetHeight() > 0.0f)
    cards::paint_sheet_card(cards::sheet_card_style(), list, s,
                            cards::corner_radius(metric(&Metrics::tab_strip_r)));
  const float pad = metric(&Metrics::tab_strip_pad), gap = metric(&Metrics::tab_gap);
  const ImRect inner(s.Min.x + pad, s.Min.y + pad, s.Max.x - pad, s.Max.y - pad);
  // Seven tabs share the width left by the six gaps between them: 300 wide with gaps of 4 gives
  // 276 / 7, about 39.4 each.
  const float w = (inner.GetWidth() - 6.0f * gap) / 7.0f;
  const bool light = widgets::light_theme();
  const float r_outer = cards::corner_radius(metric(&Metrics::tab_r_outer));
  const float r_inner = cards::corner_radius(metric(&Metrics::tab_r_inner));
  const float end_pad = metric(&Metrics::tab_end_pad), icon = metric(&Metrics::tab_icon);
  const float stack_gap = metric(&Metrics::tab_stack_gap), label = font(&Fonts::tab_label);
  const bool fit = theme::TOKENS.tab_icon_ink();
  std::optional<SidebarTab> chosen;
  for (int p = 0; p < 7; ++p) {
    const SidebarTab t = kStripTabs[p];
    const float left = inner.Min.x + float(p) * (w + gap);
    const ImRect tab(left, inner.Min.y, left + w, inner.Max.y);
    const ui::Response r = ui::interact(ui::id_of(area, "tab", p), tab, ui::kClick);
    if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
    // The click is only noted here and applied after the loop, so every tab of this frame is drawn
    // against the same current tab.
    if (r.clicked) chosen = t;
    const bool current = t == sidebar.tab;
    paint::Colour ink = 0;
    if (current) {
      // Only the strip's two ends take the larger radius, on their outer side: the left corners of
      // tab 0 and the right corners of tab 6.
      const float lr = p == 0 ? r_outer : r_inner, rr = p == 6 ? r_outer : r_inner;
      paint::fill_rect(list, tab, paint::Corners{lr, rr, rr, lr}, light ? cards::grey(240) : cards::grey(38));
      ink = light ? paint::argb(255, 0, 0, 0) : cards::grey(255);
    } else {
      ink = r.hovered ? (light ? cards::grey(74) : cards::grey(163))
                      : (light ? cards::grey(92) : cards::grey(110));
    }
    // The end tabs use another padding on their outer side, which shifts their centre: with an end
    // padding of 10 and a gap of 4, the first tab's content moves 3 to the right and the last
    // one's 3 to the left.
    const float lead = p == 0 ? end_pad : gap, trail = p == 6 ? end_pad : gap;
    const float cx = (tab.Min.x + lead + tab.Max.x - trail) / 2.0f;
    const float top = tab.GetCenter().y - (icon + stack_gap + label) / 2.0f;
    paint_icon(list, ImRect(cx - icon / 2.0f, top, cx + icon / 2.0f, top + icon), tab_icon(t), ink, fit);
    const std::string_view family = current ? "InterTightSemiBold" : "InterTightMedium";
    const std::string_view text = tab_label(t);
    paint::text(list, ImVec2(cx - paint::text_width(family, label, text) / 2.0f, top + icon + stack_gap),
                family, label, text, ink);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  if (chosen && *chosen != sidebar.tab) {
    sidebar.tab = *chosen;
    sidebar.dirty = true;
  }
}

std::vector<std::pair<std::vector<BasicModule>, SidebarTab>> basic_sections(
    std::span<const SidebarTab> tabs) {
  std::vector<std::pair<std::vector<BasicModule>, SidebarTab>> out;
  for (const SidebarTab tab : tabs) {
    std::vector<BasicModule> kept;
    for (const SidebarSection& section : sidebar_sections()) {
      if (section.tab != tab) continue;
      // The entry keeps a pointer to the descriptor and a span of its controls, not copies, so
      // both must outlive the returned list.
      for (const ModuleDescriptor& m : section.modules)
        if (const auto basic = module_essentials(m.id).basic; !basic.empty()) kept.push_back({&m, basic});
    }
    if (!kept.empty()) out.emplace_back(std::move(kept), tab);
  }
  return out;
}

}  // namespace tintaver::sidebar

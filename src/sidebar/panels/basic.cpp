/*
 * Draws the Basic tab from top to bottom: a caption and a framed card of modules for each section,
 * then a foot card with two pills and the eyedropper. The sections run with curation switched off
 * in the shared sidebar state, and the caller's mode is put back before the foot. Within a card, a
 * module's body is first run for its rows, the header is drawn from them, the header's requests
 * are applied, and the controls follow if the module is open. Foot clicks change no state here;
 * they are appended to the response's actions for the caller to carry out.
 */
#include "sidebar/panels/basic.hpp"

#include <algorithm>
#include <cmath>

#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar::basic {
namespace {

using cards::grey;
using cards::pick;
using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

void caption_row(float panel_width, look::SidebarTab tab) {
  const float size = font(&Fonts::basic_caption);
  const ui::Response row =
      ui::allocate(ui::next_auto_id(), ImVec2(panel_width, size * font(&Fonts::line_height)), ui::kHover);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const paint::Colour ink = pick(grey(138), grey(92));
  const float icon = metric(&Metrics::basic_cap_icon), gap = metric(&Metrics::basic_cap_gap);
  // The icon starts one row gap plus one caption gap in from the row's left edge. It and the text
  // share the centre line `cy`, so they stay aligned at any font size.
  const float left = row.rect.Min.x + metric(&Metrics::row_gap) + gap, cy = row.rect.GetCenter().y;
  paint_icon(list, cards::square(ImVec2(left + icon / 2.0f, cy), icon), tab_icon(tab), ink);
  rows::paint_semibold_text(list, tab_label(tab), ink, ImVec2(left + icon + gap, cy), size,
                            metric(&Metrics::basic_cap_tracking));
}

// One pill of the foot at `x`, which moves past it; whether it was clicked.
bool basic_foot_button(float& x, const widgets::PillSpec& spec, float top, float bottom) {
  const float w = widgets::pill_width(spec);
  const ImRect rect(x, top, x + w, bottom);
  // `rect` is already fixed, so moving `x` only places the next pill: from x = 10, a width of 80
  // and a gap of 6 give a pill from 10 to 90 and leave x at 96.
  x += w + metric(&Metrics::basic_foot_gap);
  return widgets::pill_show(spec, rect).clicked;
}

// Runs `draw` in a card of the panel: slot and module card frame.
void framed(float panel_width, const std::function<void(float)>& draw) {
  panel_cards::card_slot(panel_width, [&](float content_width) {
    panel_cards::module_card_frame(content_width, [&] { draw(content_width); });
  });
}

}  // namespace

void show_basic_tab(float panel_width, look::SidebarState& sidebar, ModuleSources& sources,
                    const CardInputs& inputs, const FootInputs& foot, panel_cards::PanelResponse& response) {
  constexpr look::SidebarTab kTabs[] = {look::SidebarTab::File, look::SidebarTab::Geom,
                                        look::SidebarTab::Tone, look::SidebarTab::Film,
                                        look::SidebarTab::Print};
  // The Basic rows adjust values whatever the panel curates.
  const look::CurationMode curation = std::exchange(sidebar.curation_mode, look::CurationMode::Off);
  for (const auto& [modules, tab] : basic_sections(kTabs)) {
    ImGui::PushID(static_cast<int>(tab));
    caption_row(panel_width, tab);
    panel_cards::add_snapped_space(metric(&Metrics::basic_cap_below));
    // The content width is ignored because basic_section_card derives it again from `panel_width`;
    // passing it the narrower width would take the card's margins off twice.
    framed(panel_width,
           [&](float) { basic_section_card(panel_width, modules, sidebar, sources, inputs, response); });
    panel_cards::add_snapped_space(metric(&Metrics::basic_section_gap));
    ImGui::PopID();
  }
  // Must follow the last section, or the caller's curation mode would stay off after the tab is
  // drawn.
  sidebar.curation_mode = curation;
  framed(panel_width, [&](float) { basic_tab_foot(panel_width, response.actions, foot); });
  panel_cards::add_snapped_space(metric(&Metrics::row_gap));
}

void basic_section_card(float panel_width, const std::vector<BasicModule>& modules,
                        look::SidebarState& sidebar, ModuleSources& sources, const CardInputs& inputs,
                        panel_cards::PanelResponse& response) {
  // Item spacing is zeroed so that the gaps between modules come only from the explicit snapped
  // spaces. Both pushes are popped after the loop, in reverse order.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  ImGui::PushItemWidth(panel_cards::card_content_width(panel_width));
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const ModuleDescriptor& module = *modules[i].module;
    if (i > 0) panel_cards::add_snapped_space(metric(&Metrics::row_gap));
    ImGui::PushID(static_cast<int>(module.id));
    // The body runs against a copy with curation off, so the card gets the same rows when it is
    // called without show_basic_tab around it, and the caller's state keeps its mode.
    look::SidebarState sets = sidebar;
    sets.curation_mode = look::CurationMode::Off;
    const ModuleRows rows = run_module_body(module.id, sources, sets);
    const std::optional<std::string_view> reason = panel_cards::disabled_reason(module.id, sources.state);
    // The optional holds the fade only when there is a reason, and keeps it over both header and
    // body.
    std::optional<paint::OpacityScope> faded;
    if (reason) faded.emplace(panel_cards::kUnusedOpacity);
    const SummaryRows head = module_summary_rows(sources, sidebar, module, rows, inputs, response);
    // Requests from the header are applied before the body is drawn, against the same uncurated
    // copy that produced the rows.
    apply_card_requests(sources, sets, module.id, head.requests, response);
    if (panel_cards::module_open(sidebar, module.id)) {
      panel_cards::add_snapped_space(metric(&Metrics::row_gap));
      // Declared inside this block, so only the body is made inert; the header of a disabled
      // module is faded but stays outside the scope. It also ends before the fade does, which
      // keeps the two scopes nested.
      std::optional<paint::DisabledScope> inert;
      if (reason) inert.emplace();
      draw_module_body(module.id, sources, sidebar, head.shown, inputs, response, modules[i].controls);
    }
    // Ends the fade here rather than at the end of the iteration, so that it closes before the id
    // pushed ahead of it.
    faded.reset();
    ImGui::PopID();
  }
  ImGui::PopItemWidth();
  ImGui::PopStyleVar();
}

void basic_tab_foot(float panel_width, std::vector<panel_cards::AppAction>& actions, const FootInputs& foot) {
  const float h = metric(&Metrics::basic_foot_h), pad = metric(&Metrics::basic_foot_pad);
  // The row reserves the whole foot and allows overlap, because the pills and the eyedropper are
  // laid over the same area.
  const ui::Response row = ui::allocate(
      ui::next_auto_id(), ImVec2(panel_cards::card_content_width(panel_width), h), ui::kHover | ui::kOverlap);
  const ImRect r = row.rect;
  float x = r.Min.x + pad;
  if (basic_foot_button(x, {.text = "Reset all", .icon = "arrow-counter-clockwise"}, r.Min.y, r.Max.y))
    actions.push_back(kResetAll);
  const widgets::PillSpec export_pill{.job = foot.export_job,
                                      .progress = foot.export_progress,
                                      .text = "EXPORT",
                                      .glow = foot.export_fill,
                                      .accent = true};
  if (basic_foot_button(x, export_pill, r.Min.y, r.Max.y)) actions.push_back(kExport);
  // The square's right edge lies `pad` inside the row: with a right edge of 300, pad 8 and h 28,
  // the centre is 278 and the square runs from 264 to 292.
  const ImRect eye = cards::square(ImVec2(r.Max.x - pad - h / 2.0f, r.GetCenter().y), h);
  const ui::Response picker = ui::interact(ui::id_of("basic-wb"), eye, ui::kClick);
  if (picker.hovered) ui::set_cursor(ui::Cursor::Hand);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // An active picker takes precedence over hovering in the choice of colour, so the button looks
  // the same with or without the pointer while the picker is on.
  if (foot.picker_active || picker.hovered) {
    paint::fill_rect(list, eye, paint::Corners::all(cards::corner_radius(std::floor(h / 2.0f))),
                     foot.picker_active ? pick(grey(240), grey(26)) : pick(grey(46), grey(232)));
  }
  paint_icon(list, cards::square(eye.GetCenter(), metric(&Metrics::basic_foot_glyph)), "eyedropper",
             foot.picker_active ? pick(grey(23), grey(255)) : pick(grey(163), grey(74)));
  if (picker.clicked) actions.push_back(kWhiteBalancePicker);
}

}  // namespace tintaver::sidebar::basic

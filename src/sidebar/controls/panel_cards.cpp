/*
 * Holds the layout arithmetic and frame drawing that the panel's cards share, along with small
 * rules about a module's state. A card is placed by `card_slot`, which works out the content width
 * from the panel width and hands it to the card's callback; `module_card_frame` takes such a width
 * and adds the padding back around the content. The background is painted once the content's
 * height is known, yet ends up beneath it by way of draw list channels. The other functions keep
 * no state and answer from their arguments alone.
 */
#include "sidebar/controls/panel_cards.hpp"

#include <algorithm>
#include <cmath>

#include "film_data/stock_catalogue.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "sidebar/controls/modules/panel_rows.hpp"
#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "util/stop.hpp"

namespace tintaver::sidebar::panel_cards {
namespace {

using theme::metric;
using theme::Metrics;

const film_simulation::EnlargerSettings& enlarger_of(const look::DevelopState& state) {
  // The first enlarger stage wins, and a pipeline without one stops the program. The reference
  // points into the state's own stages, so it must not outlive them.
  for (const auto& s : state.stages) {
    if (const auto* e = s->template as<film_simulation::EnlargerSettings>()) return *e;
  }
  stop("the pipeline has an enlarger");
}

}  // namespace

ChangeNote fold_applied(ChangeNote applied, ChangeNote reported) {
  if (reported == ChangeNote::Unset) return applied;
  if (reported == ChangeNote::Continuous) return ChangeNote::Continuous;
  // A discrete note never lowers a continuous one: the sequence Discrete, Continuous, Discrete
  // starting from Unset ends as Continuous.
  return applied == ChangeNote::Unset ? ChangeNote::Discrete : applied;
}

std::optional<std::string_view> disabled_reason(ModuleId module, const look::DevelopState& state) {
  const bool print_path =
      module == ModuleId::Enlarger || module == ModuleId::PaperStock || module == ModuleId::PaperDevelopment;
  if (!print_path && module != ModuleId::NegativeConversion) return std::nullopt;
  // Tested before the enlarger's route, so slide film gives the reason when both apply. The
  // negative conversion is subject to this test only.
  if (film_data::is_slide_film(state.modules.film_stock)) return "Not used for slide film";
  if (print_path && enlarger_of(state).route != film_simulation::NegativeOutput::Print) {
    return "Not used when scanning the negative";
  }
  return std::nullopt;
}

float snapped_gap(float token) {
  // A token of 10.02 becomes 320.64 after scaling, rounds to 321 and gives 10.03125.
  return std::round(token * 32.0f) / 32.0f;
}

void add_snapped_space(float token) {
  ImGui::Dummy(ImVec2(0.0f, snapped_gap(token)));
}

bool module_open(const look::SidebarState& sidebar, ModuleId module) {
  // Uses find, so that asking about a module adds no entry to the map.
  const auto it = sidebar.open.find(module);
  return it == sidebar.open.end() || it->second;
}

float card_content_width(float panel_width) {
  // With a gap of 8 and a pad of 10, a panel 300 wide leaves 300 - 16 - 20 = 264.
  return panel_width - 2.0f * metric(&Metrics::row_gap) - 2.0f * metric(&Metrics::card_pad);
}

void card_slot(float panel_width, const std::function<void(float)>& card) {
  panel_card_row([&] { card(card_content_width(panel_width)); });
  // Zero item spacing makes the space below the card exactly the snapped gap.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  add_snapped_space(metric(&Metrics::row_gap));
  ImGui::PopStyleVar();
}

ImRect module_card_frame(float content_width, const std::function<void()>& content) {
  const float pad = metric(&Metrics::card_pad);
  const float radius = cards::corner_radius(std::trunc(metric(&Metrics::row_r) + pad));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The content is drawn first, into channel 1, because the frame's height depends on it. The fill
  // goes into channel 0 later, and the merge puts it underneath.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + pad, start.y + pad));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // The rows take the available width: end it at the card's content edge.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float work_right = window->WorkRect.Max.x, content_right = window->ContentRegionRect.Max.x;
  window->WorkRect.Max.x = window->ContentRegionRect.Max.x = start.x + pad + std::max(content_width, 0.0f);
  ImGui::BeginGroup();
  // An item of no height gives the group the full content width even when the content is narrower
  // or draws nothing.
  ImGui::Dummy(ImVec2(std::max(content_width, 0.0f), 0.0f));
  content();
  ImGui::EndGroup();
  // Both right edges go back to their saved values, or later items in the window would keep the
  // card's width.
  window->WorkRect.Max.x = work_right;
  window->ContentRegionRect.Max.x = content_right;
  // Reads the group's rectangle, so it must come before another item is submitted.
  const float bottom = ImGui::GetItemRectMax().y;
  ImGui::PopStyleVar();
  const ImRect frame(start, ImVec2(start.x + content_width + 2.0f * pad, bottom + pad));
  list->ChannelsSetCurrent(0);
  const bool light = widgets::light_theme();
  if (light)
    cards::paint_sheet_card(cards::sheet_card_style(), list, frame, radius);
  else
    paint::fill_rect(list, frame, paint::Corners::all(radius), paint::argb(255, 23, 23, 23));
  list->ChannelsMerge();
  // Drawn after the merge, so this stroke lies over the content; only the dark theme takes this
  // branch.
  if (!light) {
    paint::stroke_rect(list, frame, paint::Corners::all(radius), paint::argb(6, 6, 6, 6), 1.0f,
                       paint::Stroke::Inside);
  }
  // Going back to the start and submitting the whole frame as one item makes the surrounding
  // layout count the padding as well as the content.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(frame.GetSize());
  // The layout moves on by the frame's height exactly, not by its floor.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, frame.Max.y));
  return frame;
}

}  // namespace tintaver::sidebar::panel_cards

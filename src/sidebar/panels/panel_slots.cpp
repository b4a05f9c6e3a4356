/*
 * Builds the menu entries that offer a control its favourites groups, and lays out a slot in which
 * a function given by the caller draws. The two share no state.
 */
#include "sidebar/panels/panel_slots.hpp"

#include <imgui.h>

#include <cmath>

#include "sidebar/kit/theme.hpp"

namespace tintaver::sidebar {

std::vector<FavGroupEntry> fav_group_entries(std::span<const look::FavGroup> groups,
                                             std::optional<std::size_t> belongs, std::uint8_t enabled,
                                             std::uint8_t style) {
  std::vector<FavGroupEntry> out;
  out.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // An empty `belongs` equals no index, so every entry then gets the folder icon.
    const bool member = belongs == i;
    out.push_back(FavGroupEntry{groups[i].name.value_or("Unnamed"), 1, enabled, style, i,
                                member ? "check" : "folder", member});
  }
  return out;
}

void scopes_slot(float width, const std::function<void(float)>& draw) {
  const float gap = theme::metric(&theme::Metrics::row_gap);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // Zero spacing is already in force, so the dummy moves the cursor down by exactly its own
  // height.
  ImGui::Dummy(ImVec2(0.0f, std::round(gap * 32.0f) / 32.0f));
  const float inner = width - 2.0f * gap;
  ImGui::BeginGroup();
  ImGui::PushItemWidth(inner);
  draw(inner);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

}  // namespace tintaver::sidebar

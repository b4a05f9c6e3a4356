// Two small pieces the side panels call: the favourites-group entries of a control's
// right-click menu, and the left column's slot that holds the scopes card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "look/sidebar_layout.hpp"

namespace tintaver::sidebar {

// One entry of the control menu that stands for a favourites group.
struct FavGroupEntry {
  std::string label;
  std::uint8_t kind = 1;
  std::uint8_t enabled = 0;  // the two style bytes of the menu being built
  std::uint8_t style = 0;
  std::size_t group = 0;
  std::string_view icon;
  bool selected = false;
  bool operator==(const FavGroupEntry&) const = default;
};

// One entry per group in list order: its name or "Unnamed", "check" and selected for
// the group the control belongs to, "folder" for the others.
std::vector<FavGroupEntry> fav_group_entries(std::span<const look::FavGroup> groups,
                                             std::optional<std::size_t> belongs, std::uint8_t enabled,
                                             std::uint8_t style);

// The scopes slot: no item spacing, `row_gap` (snapped to 1/32 point) down, then the
// card drawn by `draw` in a scope the width less 2 × `row_gap` wide, which it is given.
void scopes_slot(float width, const std::function<void(float)>& draw);

}  // namespace tintaver::sidebar

// The Favs tab: a card of the starred controls no group holds, then one card per
// favourites group with its header (grip, name or inline rename, rename and jump
// buttons, credit, menu) and its runs of one module's controls under sub-header
// strips; the "New group" pill, the empty state, the live reorder by the grip, the
// group menu's results and the end of a rename.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "sidebar/controls/modules/card.hpp"
#include "sidebar/controls/panel_cards.hpp"
#include "sidebar/controls/state.hpp"
#include "sidebar/panels/menu.hpp"

namespace tintaver::sidebar::favs {

struct FavCard {
  enum class Kind : std::uint8_t { Loose, Group };
  Kind kind = Kind::Loose;
  std::size_t group = 0;  // the group's position, for a Group card
  std::optional<std::string> name;
  std::vector<ControlRun> runs;

  bool operator==(const FavCard&) const = default;
};

// How a card shows: no name (plain), a named group of one run (single), or any other
// named group (multi); an empty name counts as a name.
enum class CardForm : std::uint8_t { Plain, Single, Multi };
CardForm card_form(const FavCard& card);

// The cards of the tab: the loose card (each module's starred controls no group
// holds, in the byte order of their names) when it has any, then every group, a
// control held by an earlier group left out of later ones.
std::vector<FavCard> fav_cards(const look::SidebarState& sidebar);

// The credit beside a group's name: "{title} · {n}" for a single card, else
// "{n} controls" ("1 control").
std::string credit_text(const FavCard& card);

// Draws one card's content `width` wide; true when its group's name field was drawn.
bool show_favs_tab(float width, look::SidebarState& sidebar, ModuleSources& sources, const FavCard& card,
                   const CardInputs& inputs, panel_cards::PanelResponse& response);

// The empty state's card content, `width` wide, in a panel `panel_width` wide.
void favs_empty(float width, float panel_width);

// The "New group" pill at the cursor; a click appends an empty group.
void new_group_button(look::SidebarState& sidebar);

// Ends a rename: the trimmed text becomes the group's name (none when nothing is
// left); dirty only when the name changed.
void commit_rename(look::SidebarState& sidebar);

// While a grip holds a group, moves it to where the pointer is among the other
// cards (`cards`: group positions and their card rectangles); no button held ends it.
void drag_group(look::SidebarState& sidebar, std::span<const std::pair<std::size_t, ImRect>> cards);

// A group menu's result for the group at `group`.
void apply_group_menu_action(look::SidebarState& sidebar, std::size_t group, menu::GroupMenuAction action);

}  // namespace tintaver::sidebar::favs

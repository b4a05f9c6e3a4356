// The context menus: one kit of card, row, caption, rule and height arithmetic, and
// on it the control menu (with its groups and module submenus), the module menu, the
// favourites-group menu, the reset-all menu and the title bar's menu. Menus are
// immediate-mode: the caller keeps a menu open by calling it every frame and applies
// the one action it returns; each card sits on a layer over everything else.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "look/sidebar_layout.hpp"
#include "sidebar/controls/panel_cards.hpp"
#include "sidebar/controls/state.hpp"
#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar::menu {

struct MenuRowSpec {
  std::string_view icon;
  std::string_view label;
  bool marked = false;
  bool caret = false;
  bool inert = false;
};

// Full Unicode upper case.
std::string upper(std::string_view text);

// The card's layer, shadow, fill and edge; `end_card` closes the layer. `id` tells
// cards open in one frame apart.
ImDrawList* card(std::string_view id, const ImRect& rect);
void end_card();
// Draws one row; true when it was clicked.
bool row(ImDrawList* list, const ImRect& rect, paint::Corners corners, const MenuRowSpec& spec);
void caption(ImDrawList* list, const ImRect& card, std::string_view text, float band_top);
void rule(ImDrawList* list, const ImRect& card, const ImRect& slot);
paint::Corners row_corners(std::size_t i, std::size_t n);

// Heights: n rows; the caption band; a captioned menu of n rows; the control menu of
// r rows and s rules.
float rows_height(std::size_t n);
float caption_band();
float caption_menu_height(std::size_t n);
float control_menu_height(std::size_t rows, std::size_t rules);

// A press outside every open card.
struct Dismiss {
  bool operator==(const Dismiss&) const = default;
};

struct ControlMenuAction {
  enum class Kind : std::uint8_t {
    ToggleFavourite,
    AddToGroup,
    NewGroup,
    ToggleBarPin,
    SetSwitch,
    ResetModule,
    ShowModule,
    ResetToDefault,
    Dismiss
  };
  Kind kind = Kind::Dismiss;
  ControlId control;
  std::size_t group = 0;
  bool on = false;
  ModuleId module = ModuleId::Input;
  float value = 0.0f;
  bool operator==(const ControlMenuAction&) const = default;
};

// One entry of the control menu or of a submenu.
struct MenuEntry {
  enum class Kind : std::uint8_t { Row, Submenu, Rule };
  Kind kind = Kind::Row;
  std::string label;
  std::string_view icon;
  bool marked = false;
  look::ControlSubmenu key = look::ControlSubmenu::None;  // a submenu's
  ControlMenuAction action;
};

// The entries of the control menu, and of its submenu `key`.
std::vector<MenuEntry> control_menu_entries(const panel_cards::ControlMenuRequest& request,
                                            const look::SidebarState& state);
std::vector<MenuEntry> submenu_entries(look::ControlSubmenu key,
                                       const panel_cards::ControlMenuRequest& request,
                                       const look::SidebarState& state);
std::optional<ControlMenuAction> show_control_menu(const panel_cards::ControlMenuRequest& request,
                                                   look::SidebarState& state);

struct ModuleMenuAction {
  enum class Kind : std::uint8_t { ChooseFavourites, ChooseTitleBar, PinSwitch, HideModule, Dismiss };
  Kind kind = Kind::Dismiss;
  panel_cards::AppAction pin_switch;
  bool operator==(const ModuleMenuAction&) const = default;
};
std::optional<ModuleMenuAction> show_module_menu(const panel_cards::ModuleMenuRequest& request);

enum class GroupMenuAction : std::uint8_t { Rename, DeleteGroup, Dismiss };
std::optional<GroupMenuAction> show_group_menu(const std::optional<std::string>& name, const ImRect& anchor);

// The title bar's menu: of the chip at a position of `bar_pinned`, or of the layout.
struct ChipMenu {
  std::size_t position = 0;
};
struct LayoutMenu {};
using BarMenuKind = std::variant<ChipMenu, LayoutMenu>;
using BarMenuAction = std::variant<ColumnAction, Dismiss>;
std::optional<BarMenuAction> show_column_menu(const BarMenuKind& kind, const ImRect& anchor,
                                              std::string_view caption, bool left_shown, bool right_shown,
                                              const look::SidebarState& state);

// The bar menu's host: shows the menu the layout's `bar_menu` names at `anchor` and
// applies its action to the layout; the chip menu follows its chip when it moves.
void show_pinned_bar(look::SidebarState& state, const ImRect& anchor, std::string_view caption);

}  // namespace tintaver::sidebar::menu

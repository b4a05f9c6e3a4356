// What every card of the right panel shares: the record the panel returns each frame
// (with the three-state "applied" fold of the bodies' change notes and the menu
// requests a card can make), the slot that places a card in the panel, the module
// card's frame, and the rule that marks a module the current film path does not use.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "look/control_id.hpp"
#include "look/develop_state.hpp"
#include "look/module_id.hpp"
#include "look/sidebar_layout.hpp"
#include "sidebar/controls/modules/mod.hpp"

namespace tintaver::sidebar::panel_cards {

using look::ControlId;
using look::ModuleId;

// An application action: a code byte, its argument byte and a value (a band's index).
struct AppAction {
  std::uint8_t code = 0;
  std::uint8_t argument = 0;
  std::uint64_t value = 0;
  bool operator==(const AppAction&) const = default;
};

// The control menu's input, from the card that drew the row.
struct ControlMenuRequest {
  ControlId control;
  ImRect anchor;
  bool pinnable = false;
  std::optional<float> default_value{};
  ModuleId module = ModuleId::Input;
  std::optional<std::pair<ControlId, bool>> module_switch{};  // the switch and whether it is on
};

// The module menu's input, from the header whose menu is open.
struct ModuleMenuRequest {
  const ModuleDescriptor* module = nullptr;
  ImRect anchor;
  struct SwitchPin {
    bool pinned = false;
    AppAction pin_switch;
  };
  std::optional<SwitchPin> switch_pin;
};

// The applied value after a reported change note: none changes nothing, a continuous
// change makes it continuous, a discrete one turns none into discrete.
ChangeNote fold_applied(ChangeNote applied, ChangeNote reported);

struct PanelResponse {
  std::optional<std::pair<std::size_t, ImRect>> group_menu;  // a favourites group and its anchor
  std::vector<ControlId> curation_clicks;
  std::vector<AppAction> actions;
  std::optional<ControlMenuRequest> control_menu;
  std::optional<ModuleMenuRequest> module_menu;
  bool body_flag = false;
  ChangeNote applied = ChangeNote::Unset;

  void report_applied(ChangeNote reported) { applied = fold_applied(applied, reported); }
};

// "Not used for slide film" or "Not used when scanning the negative" for the print
// path's modules and the negative conversion, by the film stock and the enlarger's
// route; none for every other module.
std::optional<std::string_view> disabled_reason(ModuleId module, const look::DevelopState& state);

// A gap token snapped to 1/32 point, halves away from zero.
float snapped_gap(float token);
// A vertical space of the snapped gap at the cursor.
void add_snapped_space(float token);

// The opacity of a module's rows on the Basic and Favs tabs while the film path does
// not use the module.
inline constexpr float kUnusedOpacity = 0.38f;

// Whether the module's card is open: its entry in the layout's `open`, open when absent.
bool module_open(const look::SidebarState& sidebar, ModuleId module);

// The card's content width in a panel `panel_width` wide.
float card_content_width(float panel_width);
// Places one card: `row_gap` in from the left, the card drawn by `card` (given its
// content width), then `row_gap` below it.
void card_slot(float panel_width, const std::function<void(float)>& card);
// The module card's frame around `content` (as wide as `content_width`): corner radius
// `row_r` + `card_pad`, `card_pad` margins, the card fill with, in the light theme, its
// soft shadow, and the edge stroked after the content. Returns the frame's rectangle.
ImRect module_card_frame(float content_width, const std::function<void()>& content);

}  // namespace tintaver::sidebar::panel_cards

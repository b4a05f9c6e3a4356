// The window's own title bar: the zone of the system window buttons, the column
// toggles, undo and redo, the picture's folder and name with a progress rule, the
// pinned strip of chips, the zoom readout, the gear and EXPORT. Items are given up in
// a fixed order when the bar is narrow. The bar draws and reports; its caller applies
// the response. Beside it the pinned strip, which turns the layout's `bar_pinned`
// into the chips the bar draws, from what each control's module declares.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "look/sidebar_layout.hpp"
#include "sidebar/controls/ctl.hpp"
#include "sidebar/controls/modules/mod.hpp"
#include "sidebar/controls/panel_cards.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/kit/widgets/track.hpp"
#include "sidebar/kit/widgets/value.hpp"

namespace tintaver::sidebar::titlebar {

using panel_cards::AppAction;

inline constexpr AppAction kExport{7, 0};
inline constexpr AppAction kResetAll{9, 0};

struct SliderChip {
  ControlId id;
  float value = 0.0f;
  std::optional<float> default_value;
  float min = 0.0f, max = 1.0f;
  std::optional<float> step;
  TrackScale scale;
  std::string unit;
  std::size_t decimals = 0;
  float display_scale = 1.0f;
  bool percent = false, is_signed = false;
  std::string label;

  widgets::ValueFormat format() const { return {unit, decimals, display_scale, percent, is_signed}; }
};
struct SwitchChip {
  ControlId id;
  std::string label;
  bool value = false;
};
struct ChoiceChip {
  ControlId id;
  std::string label;
  std::vector<std::string> options;
  std::size_t index = 0;
};
struct ActionChip {
  AppAction action;
  std::string icon;
  std::string text;
  std::array<std::uint8_t, 2> identity{};
};

// One chip of the pinned strip and the position in `bar_pinned` of the entry it came
// from, which the chip's menu acts on even when an earlier entry gave no chip.
struct BarItem {
  std::variant<SliderChip, SwitchChip, ChoiceChip, ActionChip> chip;
  std::size_t entry = 0;
};

// The text the chip's menu is captioned with.
std::string item_caption(const BarItem& item);

// Which popup of the bar is open; an item's popup names the item's `bar_pinned` entry.
using BarPopup = look::BarMenu;

struct TitlebarInput {
  std::optional<widgets::PillJob> export_job;
  BarPopup open_popup;
  bool progress_shown = false;
  float progress = 0.0f;
  std::optional<float> export_progress;
  float export_fill = 0.0f;
  std::string folder;
  std::string name;
  std::string zoom;
  std::span<const BarItem> items;
  bool can_undo = false, can_redo = false;
  bool left_shown = true, right_shown = true;
  look::SidebarTab tab = look::SidebarTab::File;
};

enum class Step : std::uint8_t { Undo = 0, Redo = 1, None = 2 };
enum class PanelToggle : std::uint8_t { Left = 0, Right = 1, None = 2 };

struct TitlebarResponse {
  std::optional<BarPopup> popup_request;
  std::vector<AppAction> actions;
  std::vector<ControlRequest> requests;
  bool anchor_shown = false;
  ImRect anchor;
  bool gear_clicked = false;
  bool bar_hovered = false;
  Step step = Step::None;
  PanelToggle panel_toggle = PanelToggle::None;
  // What the window is asked to do: start moving with the pointer, or flip between
  // maximised and restored.
  bool start_window_move = false;
  bool toggle_maximised = false;
  // The rectangles of every item drawn this frame, left to right as laid out.
  std::vector<ImRect> layout;
};

// The centre of the first window button from the window's top-left corner.
ImVec2 titlebar_metrics();
// The window-button zone for the origin, and the same grown by `bar_reach` and cut to
// the bar: where a drag or a double click does nothing.
ImRect lights_rect(ImVec2 origin);
ImRect lights_hit_rect(ImVec2 origin, const ImRect& bar);
float after_the_buttons();

// The widths the fitting compares against the bar's width.
struct FitWidths {
  float bar = 0.0f;          // W
  float start = 0.0f;        // L
  float folder = 0.0f;       // F
  float name = 0.0f;         // N
  std::vector<float> items;  // P(i)
  float zoom = 0.0f;         // Z
  float export_pill = 0.0f;  // E
};
struct Fit {
  std::uint8_t level = 1;  // 1 to 7
  std::size_t items = 0;   // the first this many items are shown
  bool undo = true, folder = true, zoom = true, compact = false, export_label = true;
};
Fit fit_titlebar(const FitWidths& w);

float readout_pill_width(std::string_view text);
float bar_item_width(const BarItem& item);
std::vector<float> bar_item_widths(std::span<const BarItem> items);
void paint_bar_divider(ImDrawList* list, ImVec2 centre);

// The main window's bar: the available width, `bar_height` tall, at the cursor.
TitlebarResponse show_titlebar(const TitlebarInput& in);
// The widget-scratch window's specimen in `rect`.
TitlebarResponse show_scratch_titlebar(const TitlebarInput& in, const ImRect& rect);
void draw(const TitlebarInput& in, const ImRect& bar, const ui::Response& own, ImVec2 origin,
          TitlebarResponse& out);

// The chip of one `bar_pinned` entry (at `entry`) from the collected rows of its
// module, or none.
std::optional<BarItem> bar_item_for(std::span<const std::pair<ModuleId, ModuleRows>> collected,
                                    look::BarItem pinned, std::size_t entry);
// Runs each module with a pinned control once in the collect pass and builds the
// chips of `bar_pinned` in order.
std::vector<BarItem> show_pinned_strip(ModuleSources& sources, const look::SidebarState& sidebar);

}  // namespace tintaver::sidebar::titlebar

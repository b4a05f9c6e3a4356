// The header row of a module card: icon and title, the module's head items
// (switches, readouts, chip pickers, pills, round buttons, caret pairs), the chips of
// its pinned sliders while collapsed, and a round reset button at the right end. The
// row fits itself to its width: readouts shorten first (to 64 points), then droppable
// items go in order, then chips from the right. It changes nothing itself: every use
// is reported in the outcome for the module card to apply.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "look/control_id.hpp"
#include "look/module_id.hpp"
#include "look/sidebar_layout.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/pin.hpp"

namespace tintaver::sidebar::widgets {

// One pinned slider value carried by a module header.
struct PinChip {
  std::optional<float> default_value{};
  std::optional<float> step{};
  TrackScale scale{};
  ValueFormat format{};
  std::string_view label{};
  float value = 0.0f;
  float min = 0.0f, max = 1.0f;
  look::ControlId control{};
};

// The chip's arguments for a header: a reference to `value` (the caller's copy).
PinArgs pin_args(const PinChip& chip, float& value);
std::vector<float> pin_widths(std::span<const PinChip> chips);

// A code and an argument a head item hands back when it is used.
struct HeadAction {
  std::uint8_t code = 0;
  std::uint8_t arg = 0;
  bool operator==(const HeadAction&) const = default;
};

namespace head {

struct Pill {
  std::optional<float> progress{};
  HeadAction action{};
  std::string_view text{};
  float glow = 0.0f;
  bool accent = false;
};
struct Switch {
  bool on = false;
  look::ControlId control{};
};
struct Readout {
  std::string text;
  std::optional<paint::Colour> tint{};
  bool muted = false;
  // A shorter form of the same text (a stock's short name beside its full one), drawn in its place where the
  // text is wider than its slot; empty when there is none, and the text is cut at the slot's edge.
  std::string shorter{};
};
struct Choice {
  std::span<const std::string_view> options{};
  std::size_t selected = 0;
  look::ControlId control{};
};
struct Toggle {
  HeadAction on_action{}, off_action{};
  bool on = false;
};
struct Round {
  HeadAction action{};
  std::string_view icon{};
  bool lit = false;
};
struct Carets {
  HeadAction left{}, right{};
};

struct SwitchSet {
  look::ControlId control{};
  bool on = false;
  bool operator==(const SwitchSet&) const = default;
};
struct ChoicePicked {
  look::ControlId control{};
  std::size_t index = 0;
  bool operator==(const ChoicePicked&) const = default;
};

}  // namespace head

using HeadItem = std::variant<head::Pill, head::Switch, head::Readout, head::Choice, head::Toggle,
                              head::Round, head::Carets>;
using HeadEvent = std::variant<head::SwitchSet, head::ChoicePicked, HeadAction>;

// Readouts, choices, round buttons and carets may be dropped; switches and toggles
// are placed last; pills stay.
bool droppable(const HeadItem& item);
bool switch_like(const HeadItem& item);

// An element of a header across frames: a declared item by (module, declaration
// index), or a pinned control.
using CurateKey = std::variant<look::HeaderSlot, look::ControlId>;
struct CurateEntry {
  CurateKey key;
  bool shown = true;
};
struct Curation {
  std::vector<CurateEntry> items;
  std::vector<CurateEntry> pins;
};

struct ModuleLabel {
  std::string_view title{};
  std::string_view icon{};
  look::ModuleId id = look::ModuleId::Input;
};

struct HeadSpec {
  std::vector<HeadItem> items;
  std::vector<PinChip> pins;
  std::optional<Curation> curation{};
  std::optional<float> progress{};
  ModuleLabel module{};
  bool open = false;
  bool differs = false;
};

struct PinChange {
  look::ControlId control{};
  float value = 0.0f;
};

struct HeadOutcome {
  std::vector<HeadEvent> events;
  std::vector<PinChange> pin_changes;
  std::vector<CurateKey> curate_clicks;
  std::vector<std::size_t> order;
  std::vector<float> widths;
  std::vector<std::size_t> kept_pins;
  std::vector<look::ControlId> shown_controls;
  ui::Response row;
  bool collapse_clicked = false;
  bool reset_clicked = false;
  bool changed = false;
  bool menu = false;
};

float head_item_width(const HeadItem& item);
void draw_head_item(const ImRect& slot, const HeadItem& item, ImGuiID id, std::vector<HeadEvent>& events);

float head_row_width(std::span<const float> pin_widths, std::span<const std::size_t> order,
                     std::span<const std::size_t> kept_pins, std::span<const float> widths);
// The order split into the other items and the switch-like ones, each keeping its order.
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_switches(
    std::span<const std::size_t> order, std::span<const HeadItem> items);
std::vector<look::ControlId> shown_controls(std::span<const std::size_t> order,
                                            std::span<const HeadItem> items);

// The widths after fitting into `available`: readouts shortened, then droppable items
// and chips left out. `fixed` is the row's own width beside its items.
struct HeadFit {
  std::vector<std::size_t> order;
  std::vector<float> widths;
  std::vector<std::size_t> kept_pins;
};
HeadFit fit_head(std::span<const HeadItem> items, std::vector<float> widths,
                 std::span<const float> pin_widths, float fixed, float available);

HeadOutcome module_header(const HeadSpec& spec);

}  // namespace tintaver::sidebar::widgets

// The identity of every adjustable control of the develop panel: a control group and
// the member's index within it, written as one flat snake_case name. The names are
// the whole outside vocabulary of the controls: `--set`, `--sweep`, pins, favourites,
// the pinned bar and the persisted sidebar layout use them.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "look/module_id.hpp"
#include "util/result.hpp"

namespace tintaver::look {

// The 24 control groups, one per develop module with controls. Negative conversion
// and paper development stand in the other order than in `ModuleId`.
enum class ControlGroup : std::uint8_t {
  Input,
  Crop,
  Denoise,
  CaptureSharpen,
  Export,
  LutExport,
  Exposure,
  WhiteBalance,
  Hdr,
  FilmStock,
  Spectral,
  Optical,
  FilmDensity,
  Grain,
  Enlarger,
  Selective,
  Colorize,
  PaperStock,
  NegativeConversion,
  PaperDevelopment,
  Scanner,
  Sharpen,
  Interface,
  Performance,
};

inline constexpr std::size_t kControlGroupCount = 24;
inline constexpr std::size_t kControlCount = 201;
// The group byte that names no control: the empty slot where an id would stand.
inline constexpr std::uint8_t kNoGroup = 255;

// Groups of one member carry no index: `film_stock`, `selective_enabled` and
// `colorize_enabled` compare by the group alone.
constexpr bool is_single_member_group(std::uint8_t group) {
  return group == static_cast<std::uint8_t>(ControlGroup::FilmStock) ||
         group == static_cast<std::uint8_t>(ControlGroup::Selective) ||
         group == static_cast<std::uint8_t>(ControlGroup::Colorize);
}

// One control as two bytes: the group, then the member index within the group.
struct ControlId {
  std::uint8_t group = kNoGroup;
  std::uint8_t index = 0;

  constexpr ControlId() = default;
  constexpr ControlId(ControlGroup g, std::uint8_t i = 0)
      : group(static_cast<std::uint8_t>(g)), index(is_single_member_group(group) ? 0 : i) {}
  static constexpr ControlId from_bytes(std::uint8_t g, std::uint8_t i) {
    ControlId id;
    id.group = g;
    id.index = i;
    return id;
  }

  constexpr bool is_none() const { return group == kNoGroup; }
  constexpr ControlGroup control_group() const { return static_cast<ControlGroup>(group); }
  // The two bytes that decide equality: the index counts only in groups of several members.
  constexpr std::uint16_t key() const {
    return static_cast<std::uint16_t>(group << 8 | (is_single_member_group(group) ? 0 : index));
  }
  friend constexpr bool operator==(ControlId a, ControlId b) { return a.key() == b.key(); }
};

// Orders ids by their equality key, for sets and maps of controls.
struct ControlKeyLess {
  constexpr bool operator()(ControlId a, ControlId b) const { return a.key() < b.key(); }
};

// The number of members of a group.
std::size_t group_member_count(ControlGroup g);

// The flat name of a valid id.
std::string_view control_name(ControlId id);

// The id whose name equals `text` byte for byte: no trimming, no case folding.
std::optional<ControlId> parse_control_id(std::string_view text);

// Every valid id, group by group in member order.
const std::array<ControlId, kControlCount>& all_control_ids();

// True when the name of `a` sorts before the name of `b` as byte strings.
bool control_name_order(ControlId a, ControlId b);

// The module whose body declares the group's controls.
ModuleId group_module(ControlGroup g);

// The group's own name, as in "Hdr" or "FilmStock".
std::string_view group_name(ControlGroup g);

// The diagnostic form of an id: the group's name with the member's name in
// parentheses, "Hdr(Mix)" for `hdr_mix`, "FilmStock(FilmStock)" for `film_stock`.
std::string control_debug_form(ControlId id);

// An item of the pinned bar: a control, or the reset-everything item (group byte 255).
struct BarItem {
  ControlId id;

  static constexpr BarItem reset_all() { return BarItem{}; }
  constexpr bool is_reset_all() const { return id.is_none(); }
  friend constexpr bool operator==(BarItem a, BarItem b) { return a.id == b.id; }
};

// The written name of a bar item: its control's name, or "reset_all".
std::string bar_item_text(BarItem item);

// "reset_all" gives the reset item; any other text must name a control, else the
// error text "no bar item named {}".
Result<BarItem> parse_bar_item(std::string_view text);

}  // namespace tintaver::look

// A control id is written as its flat name; width, fill and alignment pad it.
template <>
struct fmt::formatter<tintaver::look::ControlId> : fmt::formatter<std::string_view> {
  auto format(tintaver::look::ControlId id, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(tintaver::look::control_name(id), ctx);
  }
};

// What the module cards share: the Advanced section, captions, the module switch, a
// switch derived from another setting, the band modules' shape, the option labels
// several cards offer, and the rows of the records two cards show (the tables, the
// diffusion filter, the development chemistry).
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <utility>

#include "film_simulation/chemistry.hpp"
#include "film_simulation/diffusion_filter.hpp"
#include "film_simulation/lut_params.hpp"
#include "look/stage_enums.hpp"
#include "sidebar/controls/modules/card_bodies.hpp"
#include "sidebar/controls/modules/panel_rows.hpp"
#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/theme.hpp"

namespace tintaver::sidebar {

namespace fs = film_simulation;
using Options = std::span<const std::string_view>;

inline constexpr std::string_view kLutResolutions[] = {"16³", "36³", "64³", "121³"};
inline constexpr std::string_view kInterpolations[] = {"Trilinear", "Tetrahedral"};
inline constexpr std::string_view kGamuts[] = {"DWG", "Cinema", "2020", "709"};
inline constexpr std::string_view kInputGammas[] = {"DI", "CLog", "CLog2", "CLog3"};
inline constexpr std::string_view kTierResolutions[] = {"1/8", "1/4", "1/2", "Full"};

// The Advanced part of a body: open, the section defers the open pill before its
// rows and drops it when none of them showed; closed, the draw pass shows the closed
// pill and no rows are declared.
template <typename Rows>
bool advanced_section(BodyCtx& ctx, Rows&& rows) {
  if (!ctx.advanced_open) {
    closed_advanced_pill(ctx);
    return false;
  }
  CaptionScope pill(ctx, advanced_pill());
  return rows();
}

template <typename Rows>
bool captioned(BodyCtx& ctx, DeferredCaption c, Rows&& rows) {
  CaptionScope scope(ctx, c);
  return rows();
}

// The shape of the bodies behind a module switch: the switch row labelled with the
// module's title, then the module's rows, dimmed while the switch is off.
template <typename Rows>
bool switched_module(BodyCtx& ctx, std::string_view title, const FieldValue<bool>& enabled, Rows&& rows) {
  bool changed = switch_row(ctx, title, enabled);
  changed |= dimmed_body(ctx, *enabled.value, std::forward<Rows>(rows));
  return changed;
}

// A switch whose state is derived from another setting: `write` stores a new state.
template <typename Write>
bool derived_switch(BodyCtx& ctx, ControlId cid, std::string_view label, bool on, Write&& write) {
  if (!switch_row(ctx, cid, label, on)) return false;
  write(on);
  return true;
}

// A module switch followed by its band list, whose length the collect pass reports.
template <typename Settings>
bool band_module_body(ModuleSources& src, BodyCtx& ctx, std::string_view title,
                      bool (*bands_row)(BodyCtx&, decltype(Settings::bands)&)) {
  auto& s = look::find_stage_settings<Settings>(src.state.stages);
  return switched_module(ctx, title, field_value<&Settings::enabled>(s),
                         [&] { return bands_row(ctx, s.bands); });
}

// The pieces of a card's header items (`ModuleEssentials::head`): an action code (low
// byte the action, high byte its argument) and one maker a kind of item.
constexpr std::uint16_t act(std::uint8_t action, std::uint8_t argument = 0) {
  return static_cast<std::uint16_t>(argument << 8 | action);
}

constexpr HeadItem text_item(std::uint8_t source, std::string_view text) {
  return {.kind = HeadItem::Kind::Text, .text = text, .source = source};
}

constexpr HeadItem arrows(std::uint8_t a, std::uint8_t b) {
  return {.kind = HeadItem::Kind::Arrows, .actions = {act(a), act(b)}};
}

constexpr HeadItem icon_button(std::uint8_t slot, std::string_view icon, std::uint16_t action) {
  return {.kind = HeadItem::Kind::IconButton, .text = icon, .flag = slot, .actions = {action, 0}};
}

constexpr HeadItem module_switch(ControlId id) {
  return {.kind = HeadItem::Kind::ModuleSwitch, .control = id};
}

constexpr HeadItem readout(ControlId id, std::uint8_t flag = 1) {
  return {.kind = HeadItem::Kind::Readout, .control = id, .flag = flag};
}

constexpr HeadItem picker(ControlId id, std::span<const std::string_view> labels) {
  return {.kind = HeadItem::Kind::Picker, .control = id, .labels = labels};
}

constexpr HeadItem button(std::string_view label, std::uint8_t action) {
  return {.kind = HeadItem::Kind::Button, .text = label, .flag = 1, .actions = {act(action), 0}};
}

constexpr HeadItem label_item(std::string_view text) {
  return {.kind = HeadItem::Kind::Label, .text = text};
}

constexpr HeadItem count(std::string_view noun) {
  return {.kind = HeadItem::Kind::Count, .text = noun};
}

constexpr HeadItem stock_item() {
  return {.kind = HeadItem::Kind::Stock, .source = 0};
}

// A row of pills in the draw pass without a filter; the clicked pill's code becomes
// the body's requested action. It changes no value.
void action_pills(BodyCtx& ctx, std::span<const rows::PillButton> pills);

// A caption drawn at once above the rows after it, whether or not they show; only in
// the draw pass without a filter. The next row keeps its gap below it.
void direct_caption(BodyCtx& ctx, std::string_view text);

// A table's resolution and interpolation.
bool lut_rows(BodyCtx& ctx, const Nested<fs::LutParams>& lut);

// The diffusion filter's controls, of the camera's filter or the enlarger's.
bool diffusion_rows(BodyCtx& ctx, const Nested<fs::DiffusionSettings>& d);
// The diffusion filter's size, warmth and its core, halo and bloom, under Advanced.
bool diffusion_detail_rows(BodyCtx& ctx, const Nested<fs::DiffusionSettings>& d);

// The development chemistry of the film or, with `paper`, the paper's, but its gamma,
// which the body declares.
bool chemistry_rows(BodyCtx& ctx, bool paper, const Nested<fs::Chemistry>& c);

}  // namespace tintaver::sidebar

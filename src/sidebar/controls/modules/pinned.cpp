/*
 * Builds the header description of one module card from its collected rows, its header
 * declarations, the panel status and the sidebar state. pinned_values drives the work: for a
 * closed card it gathers the pinned controls, then turns the declarations that remain into widget
 * items through item_of and appends the pinned switches and choices. Pinned sliders go to a list
 * of their own. Values are read from the collected rows and not from the settings, so a readout or
 * picker without a row disappears, while a switch without one reads as off.
 */
#include "sidebar/controls/modules/pinned.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tintaver::sidebar {
namespace {

using K = HeadItem::Kind;
namespace head = widgets::head;

// Finds the first row that is both of type Row and has this id; a row of another type with the
// same id is passed over. The pointer leads into the caller's span and is null when nothing
// matches.
template <typename Row>
const Row* find_row(std::span<const CollectedRow> rows, ControlId id) {
  for (const CollectedRow& r : rows)
    if (const Row* row = std::get_if<Row>(&r); row != nullptr && row->id == id) return row;
  return nullptr;
}

// Unpacks two bytes, the low one first: 0x0102 gives {2, 1}.
widgets::HeadAction action_of(std::uint16_t packed) {
  return {static_cast<std::uint8_t>(packed & 0xFFu), static_cast<std::uint8_t>(packed >> 8)};
}

// A slider's value format; a percent row drops unit, decimals, scale and sign.
widgets::ValueFormat format_of(const SliderSpec& spec) {
  if (spec.percent) return {.percent = true};
  return {.unit = spec.unit,
          .decimals = spec.decimals,
          .display_scale = spec.display_scale,
          .is_signed = spec.is_signed};
}

// Whether a declaration shows a control that is pinned, so the pin stands for it.
bool shows_pinned(const HeadItem& d, const look::ControlSet& pinned) {
  switch (d.kind) {
    case K::ModuleSwitch:
    case K::Readout:
    case K::Picker:
      return pinned.contains(d.control);
    // A joiner stands between two readouts, so pinning either of its controls is enough to remove
    // it; otherwise the text would be left with nothing on one side.
    case K::Joiner:
      return pinned.contains(d.joined[0]) || pinned.contains(d.joined[1]);
    // Kinds such as labels, texts, counts and buttons are not tied to a control here, so pinning
    // does not remove them from a closed header.
    default:
      return false;
  }
}

// Turns one declaration into a widget item. An empty result means there is nothing to show, and
// pinned_values then adds neither the item nor its curation entry.
std::optional<widgets::HeadItem> item_of(const HeadItem& d, const HeadSource& src, const ToolFlags& tools,
                                         const HeadStatus& status) {
  switch (d.kind) {
    case K::ModuleSwitch:
      return head::Switch{switch_value(src.rows, d.control), d.control};
    case K::Readout: {
      const SliderRow* row = find_row<SliderRow>(src.rows, d.control);
      if (row == nullptr) return std::nullopt;
      head::Readout r{widgets::format_value(format_of(row->spec), row->value), std::nullopt, d.flag != 0};
      const TrackColouring& c = row->spec.track_colouring;
      if (c.kind == TrackColouring::Kind::Ramp) {
        // The tint depends on which side of the centre the value lies, and the centre itself
        // counts as the upper side. Without a fill origin it is the middle of the range: -2 to 4
        // gives 1, so a value of 1 takes the upper tint.
        const float centre =
            row->spec.fill_origin.value_or((row->spec.range_min + row->spec.range_max) / 2.0f);
        r.tint = widgets::track_tint(c.ramp, row->value >= centre, c.hue);
      }
      return r;
    }
    case K::Label:
      return head::Readout{std::string(d.text)};
    case K::Joiner:
      return head::Readout{std::string(d.text), std::nullopt, true};
    case K::Text: {
      // The bounds test comes first, because the status may carry fewer slots than a declaration
      // asks for.
      const bool filled = d.source < status.slots.size() && !status.slots[d.source].empty();
      return head::Readout{filled ? status.slots[d.source] : std::string(d.text)};
    }
    case K::Stock:
      for (const CollectedRow& r : src.rows)
        if (const auto* stock = std::get_if<StockRow>(&r))
          return head::Readout{std::string(stock->full_name), std::nullopt, false,
                               std::string(stock->short_name)};
      return std::nullopt;
    case K::Count: {
      // A missing count is treated like zero, and both give no item. With the text "band", 1 gives
      // "1 band" and 3 gives "3 bands", so the declared text has to be a singular that takes a
      // plain s.
      const std::size_t n = src.band_count.value_or(0);
      if (n == 0) return std::nullopt;
      return head::Readout{n == 1 ? fmt::format("1 {}", d.text) : fmt::format("{} {}s", n, d.text),
                           std::nullopt, true};
    }
    case K::Arrows:
      return head::Carets{action_of(d.actions[0]), action_of(d.actions[1])};
    case K::Picker: {
      const ChoiceRow* row = find_row<ChoiceRow>(src.rows, d.control);
      if (row == nullptr) return std::nullopt;
      return head::Choice{d.labels, row->index, d.control};
    }
    case K::Button: {
      // Only the pill of the job that runs fills, when the status names its module.
      const bool own =
          !status.pill_module || (src.module != nullptr && src.module->id == *status.pill_module);
      // A pill of another module keeps its text and action but gets no progress and a glow of 0.
      return head::Pill{own ? status.pill_progress : std::nullopt, action_of(d.actions[0]), d.text,
                        own ? status.pill_glow : 0.0f, d.flag != 0};
    }
    case K::Chips:
      // An index past the five flags is held to the last one, so 7 reads flag 4. The icon button
      // below handles the same case differently and stays unlit.
      return head::Toggle{action_of(d.actions[0]), action_of(d.actions[1]),
                          tools[std::min<std::size_t>(d.source, 4)]};
    case K::IconButton:
      return head::Round{action_of(d.actions[0]), d.text, d.flag < tools.size() && tools[d.flag]};
  }
  return std::nullopt;
}

}  // namespace

// The pointers lead into the given rows, so the storage behind the span must outlive the result.
std::vector<const SliderRow*> pinned_slider_rows(std::span<const CollectedRow> rows,
                                                 const look::ControlSet& pinned) {
  std::vector<const SliderRow*> out;
  for (const CollectedRow& r : rows)
    if (const auto* s = std::get_if<SliderRow>(&r); s != nullptr && pinned.contains(s->id)) out.push_back(s);
  return out;
}

std::vector<ControlId> pinned_switch_ids(std::span<const CollectedRow> rows, const look::ControlSet& pinned) {
  std::vector<ControlId> out;
  for (const CollectedRow& r : rows)
    if (const auto* s = std::get_if<SwitchRow>(&r); s != nullptr && pinned.contains(s->id))
      out.push_back(s->id);
  return out;
}

std::vector<ControlId> pinned_choice_ids(std::span<const CollectedRow> rows, const look::ControlSet& pinned) {
  std::vector<ControlId> out;
  for (const CollectedRow& r : rows)
    if (const auto* c = std::get_if<ChoiceRow>(&r); c != nullptr && pinned.contains(c->id))
      out.push_back(c->id);
  return out;
}

bool switch_value(std::span<const CollectedRow> rows, ControlId id) {
  const SwitchRow* row = find_row<SwitchRow>(rows, id);
  return row != nullptr && row->value;
}

widgets::HeadSpec pinned_values(const HeadSource& src, const ToolFlags& tools, const HeadStatus& status,
                                const look::SidebarState& sidebar) {
  widgets::HeadSpec spec;
  // src.module is read without a test, so the caller must have set it even though the field starts
  // out null.
  const ModuleId module = src.module->id;
  const bool choosing = sidebar.curation_mode == look::CurationMode::Pin;
  if (const auto it = status.busy.find(module); it != status.busy.end()) spec.progress = it->second;
  std::vector<const SliderRow*> sliders;
  std::vector<ControlId> switches, choices;
  // For an open card the three lists stay empty, and the loops over them further down add nothing.
  if (!src.open) {
    sliders = pinned_slider_rows(src.rows, sidebar.pinned);
    switches = pinned_switch_ids(src.rows, sidebar.pinned);
    choices = pinned_choice_ids(src.rows, sidebar.pinned);
  }
  widgets::Curation curation;
  for (std::size_t i = 0; i < src.decls.size(); ++i) {
    const HeadItem& d = src.decls[i];
    // A dropped element is remembered by module and position. Reordering a module's head
    // declarations therefore makes an existing drop point at a different element.
    const look::HeaderSlot slot{module, i};
    const bool dropped = sidebar.head_dropped.contains(slot);
    // A closed header leaves out a declaration whose control is pinned, as well as a dropped one.
    // While title bars are being chosen the dropped one stays in, marked false below, so that it
    // can be brought back. An open header skips neither.
    if (!src.open && (shows_pinned(d, sidebar.pinned) || (dropped && !choosing))) continue;
    // Each header item is pushed together with its curation entry, here and in the two loops
    // below, so index k means the same element in both lists. A new kind of item has to keep this
    // pairing.
    if (auto item = item_of(d, src, tools, status)) {
      curation.items.push_back({slot, !dropped});
      push_pin_item(spec, std::move(*item));
    }
  }
  for (ControlId id : switches) {
    curation.items.push_back({id, true});
    push_pin_item(spec, head::Switch{switch_value(src.rows, id), id});
  }
  for (ControlId id : choices) {
    if (const ChoiceRow* row = find_row<ChoiceRow>(src.rows, id)) {
      curation.items.push_back({id, true});
      push_pin_item(spec, head::Choice{row->options, row->index, id});
    }
  }
  // The pins follow the same pairing as the items: one curation entry and one description per
  // slider, in row order.
  for (const SliderRow* row : sliders) {
    curation.pins.push_back({row->id, sidebar.pinned.contains(row->id)});
    spec.pins.push_back({.default_value = row->default_value,
                         .step = row->spec.step,
                         .scale = row->spec.track_scale,
                         .format = format_of(row->spec),
                         .label = row->spec.short_label.value_or(row->spec.label),
                         .value = row->value,
                         .min = row->spec.range_min,
                         .max = row->spec.range_max,
                         .control = row->id});
  }
  // The entries are gathered in either case but handed over while choosing is on; otherwise the
  // local list is discarded.
  if (choosing) spec.curation = std::move(curation);
  spec.module = {src.module->title, src.module->icon, module};
  spec.open = src.open;
  spec.differs = src.differs;
  return spec;
}

widgets::HeadSpec& push_pin_item(widgets::HeadSpec& spec, widgets::HeadItem item) {
  spec.items.push_back(std::move(item));
  return spec;
}

}  // namespace tintaver::sidebar

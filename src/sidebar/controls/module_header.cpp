/*
 * Lays out one module's header row, draws it and gathers what the user did into a `HeadOutcome`.
 * `module_header` measures every item and chip, `fit_head` narrows and drops them until the row
 * fits where it can, and the survivors are drawn from left to right with one running `x`. Widths
 * stay indexed by an item's place in the spec, while the order lists say which items are drawn and
 * where. The spec is never written: widgets edit local copies, and changes leave as events, pin
 * changes and flags. Measuring and drawing share helpers, so a slot matches what is put in it.
 */
#include "sidebar/controls/module_header.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/pill.hpp"
#include "sidebar/kit/widgets/segmented.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "sidebar/kit/widgets/toggle.hpp"

namespace tintaver::sidebar::widgets {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

constexpr std::string_view kTitleFamily = "InterTightMedium";
constexpr float kDroppedOpacity = 0.45f;

// Cuts a radius down to a whole number from 0 to 255, so 12.9 becomes 12; NaN or infinity gives 0.
float whole(float r) {
  return std::isfinite(r) ? std::clamp(std::trunc(r), 0.0f, 255.0f) : 0.0f;
}

ImRect centred(ImVec2 c, ImVec2 size) {
  return ImRect(ImVec2(c.x - size.x / 2.0f, c.y - size.y / 2.0f),
                ImVec2(c.x + size.x / 2.0f, c.y + size.y / 2.0f));
}

ImVec2 centre_of(const ImRect& r) {
  return ImVec2((r.Min.x + r.Max.x) / 2.0f, (r.Min.y + r.Max.y) / 2.0f);
}

// Used for both measuring and drawing, so the two agree on the size. The result keeps the
// `selected` pointer, which must outlive it; measuring passes no id.
Segmented header_picker(const head::Choice& c, std::size_t* selected, std::optional<ImGuiID> id) {
  return {
      .size_class = SizeClass::TitleBar, .selected = selected, .options = c.options, .id = id, .ground = 2};
}

bool used(const ui::Response& r) {
  return r.clicked;
}

// The outline a curation click area shows under the pointer.
void paint_click_outline(const ImRect& rect, const ui::Response& r) {
  if (!r.hovered) return;
  ui::set_cursor(ui::Cursor::Hand);
  if (r.visible) {
    paint::stroke_rect(ImGui::GetWindowDrawList(), rect, paint::Corners::all(8.0f),
                       themed(0xFFA3A3A3u, 0xFF4A4A4Au), 1.0f, paint::Stroke::Inside);
  }
}

// What both `draw_head_items` calls of one header share. `curation` is null unless title bars are
// being chosen, and the spans only borrow. `widths` and `items` are indexed by the item's place in
// the spec, not by its place in the drawing order.
struct Run {
  const Curation* curation = nullptr;
  ImGuiID header = 0;
  float top = 0.0f;
  std::span<const float> widths;
  std::span<const HeadItem> items;
};

// Draws the items of `indices` from `x`: plainly, or while title bars are chosen dimmed
// when dropped, their uses thrown away and a click area over each reporting its key.
void draw_head_items(const Run& run, float& x, std::span<const std::size_t> indices, HeadOutcome& out) {
  const float h = metric(&Metrics::header_h);
  const float gap = metric(&Metrics::modhead_head_gap);
  for (std::size_t i : indices) {
    const ImRect slot(ImVec2(x, run.top), ImVec2(x + run.widths[i], run.top + h));
    // An item with no curation entry of its own stays live even while title bars are being chosen.
    if (run.curation == nullptr || i >= run.curation->items.size()) {
      // A longer event list is the sign that the item was used, as `draw_head_item` returns
      // nothing.
      const std::size_t before = out.events.size();
      draw_head_item(slot, run.items[i], ui::id_of(run.header, "head", static_cast<int>(i)), out.events);
      if (out.events.size() != before) out.changed = true;
    } else {
      const CurateEntry& entry = run.curation->items[i];
      const ImGuiID area = ui::id_of(run.header, "curate-head", static_cast<int>(i));
      const ui::Response click = ui::interact(area, slot, ui::kClick | ui::kFocus);
      {
        // The block ends the dimming before the outline is painted, so the outline keeps full
        // strength over a dropped item.
        paint::OpacityScope dim(entry.shown ? 1.0f : kDroppedOpacity);
        std::vector<HeadEvent> scratch;
        draw_head_item(slot, run.items[i], ui::id_of(run.header, "head", static_cast<int>(i)), scratch);
      }
      paint_click_outline(slot, click);
      if (used(click)) out.curate_clicks.push_back(entry.key);
    }
    // `x` belongs to the caller, so chips and the second batch of items carry on where this one
    // stops.
    x += run.widths[i] + gap;
  }
}

float readout_width(std::string_view text) {
  return paint::text_width(paint::kProportional, font(&Fonts::readout), text);
}

// The text a readout draws in a slot of this width: its own text where that fits, else its shorter form when
// it has one; what still does not fit is cut at the slot's edge. A slot's width is the difference of its
// placed edges, a hair off the width it was given, which the allowance absorbs.
constexpr float kReadoutAllowance = 0.01f;

std::string_view readout_text(const head::Readout& r, float width) {
  // A text 60 wide in a slot that came out at 59.995 still counts as fitting, because 60 <=
  // 60.005.
  const bool fits = readout_width(r.text) <= width + kReadoutAllowance;
  return r.shorter.empty() || fits ? std::string_view(r.text) : std::string_view(r.shorter);
}

}  // namespace

// The kinds `fit_head` may remove when space runs out. Pills, switches and toggles are kept
// whatever the width.
bool droppable(const HeadItem& item) {
  return std::holds_alternative<head::Readout>(item) || std::holds_alternative<head::Choice>(item) ||
         std::holds_alternative<head::Round>(item) || std::holds_alternative<head::Carets>(item);
}

// These kinds are moved behind all other items and drawn after the pin chips.
bool switch_like(const HeadItem& item) {
  return std::holds_alternative<head::Switch>(item) || std::holds_alternative<head::Toggle>(item);
}

// The width an item asks for before fitting; `fit_head` may later narrow a readout but no other
// kind. It has to agree with what `draw_head_item` puts in the slot.
float head_item_width(const HeadItem& item) {
  struct Width {
    float operator()(const head::Switch&) const { return metric(&Metrics::switch_w); }
    float operator()(const head::Toggle&) const { return metric(&Metrics::switch_w); }
    float operator()(const head::Readout& r) const {
      const float max = metric(&Metrics::modhead_readout_max);
      // The form is chosen against the maximum first, then measured. With a maximum of 100, a text
      // of 120 with a shorter form of 70 asks for 70; without one it asks for 100 and is cut when
      // drawn.
      return std::min(readout_width(readout_text(r, max)), max);
    }
    float operator()(const head::Choice& c) const {
      // The picker needs a writable selection even to be measured, so it gets a throwaway copy.
      std::size_t selected = c.selected;
      return segmented_size(header_picker(c, &selected, std::nullopt)).x;
    }
    float operator()(const head::Pill& p) const { return pill_width(PillSpec{.text = p.text}); }
    float operator()(const head::Round&) const { return metric(&Metrics::modhead_round); }
    float operator()(const head::Carets&) const {
      return 2.0f * metric(&Metrics::modhead_caret_w) + metric(&Metrics::modhead_caret_gap);
    }
  };
  return std::visit(Width{}, item);
}

// Draws one item in its slot and appends an event for each use. State such as `on` or `selected`
// is copied into a local that the widget may change; the event carries the new value and the item
// itself keeps the old one. Most kinds are centred in the slot, while a readout starts at its left
// edge.
void draw_head_item(const ImRect& slot, const HeadItem& item, ImGuiID id, std::vector<HeadEvent>& events) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 c = centre_of(slot);
  if (const auto* p = std::get_if<head::Pill>(&item)) {
    const ImRect rect = centred(c, ImVec2(slot.GetWidth(), metric(&Metrics::pill_height)));
    const PillSpec spec{.progress = p->progress, .text = p->text, .glow = p->glow, .accent = p->accent};
    if (used(pill_show(spec, rect))) events.emplace_back(p->action);
  } else if (const auto* s = std::get_if<head::Switch>(&item)) {
    bool on = s->on;
    if (toggle(SwitchSpec{SwitchForm::Plain, {}, &on, true}, centred(c, switch_size())).changed)
      events.emplace_back(head::SwitchSet{s->control, on});
  } else if (const auto* t = std::get_if<head::Toggle>(&item)) {
    bool on = t->on;
    // `on` already holds the new state here, so switching on sends `on_action` and switching off
    // sends `off_action`.
    if (toggle(SwitchSpec{SwitchForm::Plain, {}, &on, true}, centred(c, switch_size())).changed)
      events.emplace_back(on ? t->on_action : t->off_action);
  } else if (const auto* ch = std::get_if<head::Choice>(&item)) {
    std::size_t selected = ch->selected;
    const Segmented seg = header_picker(*ch, &selected, id);
    if (segmented_show(seg, centred(c, segmented_size(seg))).changed)
      events.emplace_back(head::ChoicePicked{ch->control, selected});
  } else if (const auto* r = std::get_if<head::Readout>(&item)) {
    // Nothing is drawn, but the caller still advances past the slot and its gap.
    if (r->text.empty()) return;
    const std::string_view shown = readout_text(*r, slot.GetWidth());
    // Only a text wider than its slot is cut at the slot's edge: one that fits draws
    // whole, with the anti-aliased edge of its last glyph, which reaches past its advance.
    std::optional<paint::ClipScope> clip;
    if (readout_width(shown) > slot.GetWidth() + kReadoutAllowance) clip.emplace(list, slot);
    // A tint of its own wins over the muted ink.
    const paint::Colour ink = r->tint    ? *r->tint
                              : r->muted ? themed(0xFF6E6E6Eu, 0xFF5C5C5Cu)
                                         : themed(0xFFA3A3A3u, 0xFF4A4A4Au);
    paint::text_left_middle(list, ImVec2(slot.Min.x, c.y), paint::kProportional, font(&Fonts::readout), shown,
                            ink);
  } else if (const auto* round = std::get_if<head::Round>(&item)) {
    const float side = metric(&Metrics::modhead_round);
    const ImRect box = centred(c, ImVec2(side, side));
    const ui::Response resp = ui::interact(id, box, ui::kClick | ui::kFocus);
    if (resp.visible) {
      paint::Colour ground = themed(0xFF262626u, 0xFFE9E9E9u), glyph = themed(0xFFD4D4D4u, 0xFF1A1A1Au);
      // The lit look comes first, so a lit button does not change under the pointer.
      if (round->lit) {
        ground = themed(0xFFF0F0F0u, 0xFF1A1A1Au);
        glyph = themed(0xFF171717u, 0xFFFFFFFFu);
      } else if (resp.hovered) {
        ground = themed(0xFF303030u, 0xFFE4E4E4u);
        glyph = themed(0xFFF0F0F0u, 0xFF1A1A1Au);
      }
      paint::fill_rect(list, box, paint::Corners::all(whole(side / 2.0f)), ground);
      const float g = metric(&Metrics::modhead_round_glyph);
      paint_icon(list, centred(c, ImVec2(g, g)), round->icon, glyph);
    }
    if (used(resp)) events.emplace_back(round->action);
  } else if (const auto* carets = std::get_if<head::Carets>(&item)) {
    const float w = metric(&Metrics::modhead_caret_w), h = metric(&Metrics::modhead_caret_h);
    const float g = metric(&Metrics::modhead_round_glyph);
    for (int k = 0; k < 2; ++k) {
      const float left = slot.Min.x + static_cast<float>(k) * (w + metric(&Metrics::modhead_caret_gap));
      const ImRect box(ImVec2(left, c.y - h / 2.0f), ImVec2(left + w, c.y + h / 2.0f));
      // Each caret has its own id from `k`, so hover and focus are kept apart; 0 is the left one,
      // 1 the right.
      const ui::Response resp = ui::interact(ui::id_of(id, "caret", k), box, ui::kClick | ui::kFocus);
      if (resp.visible) {
        if (resp.hovered) {
          paint::fill_rect(list, box, paint::Corners::all(whole(metric(&Metrics::modhead_caret_r))),
                           themed(0xFF262626u, 0xFFE9E9E9u));
        }
        paint_icon(list, centred(centre_of(box), ImVec2(g, g)), k == 0 ? "caret-left" : "caret-right",
                   resp.hovered ? themed(0xFFF0F0F0u, 0xFF1A1A1Au) : themed(0xFFA3A3A3u, 0xFF4A4A4Au));
      }
      if (used(resp)) events.emplace_back(k == 0 ? carets->left : carets->right);
    }
  }
}

float head_row_width(std::span<const float> pin_widths, std::span<const std::size_t> order,
                     std::span<const std::size_t> kept_pins, std::span<const float> widths) {
  const float gap = metric(&Metrics::modhead_head_gap);
  float w = 0.0f;
  // Every element brings one gap, the last included, and that last gap separates the group from
  // the reset button. Items of 40 and 60 with a kept pin of 30 and a gap of 6 give 46 + 66 + 36 =
  // 148.
  for (std::size_t i : order) w += widths[i] + gap;
  for (std::size_t i : kept_pins) w += pin_widths[i] + gap;
  return w;
}

std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_switches(
    std::span<const std::size_t> order, std::span<const HeadItem> items) {
  std::pair<std::vector<std::size_t>, std::vector<std::size_t>> out;
  // Both halves keep the given order: a readout, a switch, a round button and a toggle in order 0
  // to 3 become {0, 2} and {1, 3}.
  for (std::size_t i : order) (switch_like(items[i]) ? out.second : out.first).push_back(i);
  return out;
}

std::vector<look::ControlId> shown_controls(std::span<const std::size_t> order,
                                            std::span<const HeadItem> items) {
  std::vector<look::ControlId> out;
  for (std::size_t i : order) {
    // Only switches and choices name a control here; a toggle sends actions instead and is left
    // out.
    if (const auto* s = std::get_if<head::Switch>(&items[i])) out.push_back(s->control);
    if (const auto* c = std::get_if<head::Choice>(&items[i])) out.push_back(c->control);
  }
  return out;
}

// Makes the head fit in three steps, each used only while the row is still too wide: readouts
// shrink towards their minimum, droppable items go from the left, and pins go from the last. If
// undroppable items alone are too wide, the result still overflows. `fixed` is the space taken by
// everything outside the order and the pins.
HeadFit fit_head(std::span<const HeadItem> items, std::vector<float> widths,
                 std::span<const float> pin_widths, float fixed, float available) {
  HeadFit fit;
  std::vector<std::size_t> all(items.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  auto [others, switches] = split_switches(all, items);
  fit.order = std::move(others);
  fit.order.insert(fit.order.end(), switches.begin(), switches.end());
  fit.kept_pins.resize(pin_widths.size());
  std::iota(fit.kept_pins.begin(), fit.kept_pins.end(), std::size_t{0});
  const float readout_min = metric(&Metrics::modhead_readout_min);
  const auto total = [&] { return fixed + head_row_width(pin_widths, fit.order, fit.kept_pins, widths); };
  const float overflow = total() - available;
  if (overflow > 0.0f) {
    float spare = 0.0f;
    // Spare is what a readout has above the minimum; one already narrower counts as 0 and is not
    // widened.
    for (std::size_t i = 0; i < items.size(); ++i)
      if (std::holds_alternative<head::Readout>(items[i])) spare += std::max(widths[i] - readout_min, 0.0f);
    if (spare > 0.0f) {
      // Each readout gives up the same fraction of its spare. An overflow of 30 against spares of
      // 40 and 20 gives a share of 0.5, taking 20 and 10; the cap at 1 stops every readout at its
      // minimum.
      const float share = std::min(overflow / spare, 1.0f);
      for (std::size_t i = 0; i < items.size(); ++i)
        if (std::holds_alternative<head::Readout>(items[i]))
          widths[i] -= share * std::max(widths[i] - readout_min, 0.0f);
    }
  }
  // `total` is worked out afresh after each removal, so dropping stops as soon as the row fits.
  // Erasing moves the next item into place `k`, so `k` advances only past items that must stay.
  for (std::size_t k = 0; total() > available && k < fit.order.size();) {
    if (droppable(items[fit.order[k]])) {
      fit.order.erase(fit.order.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
  }
  while (total() > available && !fit.kept_pins.empty()) fit.kept_pins.pop_back();
  // Dropped items keep their widths in the list, so it can still be indexed by place in the spec.
  fit.widths = std::move(widths);
  return fit;
}

HeadOutcome module_header(const HeadSpec& spec) {
  HeadOutcome out;
  const float row_h = metric(&Metrics::header_h);
  const float pad = metric(&Metrics::header_pad);
  const float icon = metric(&Metrics::header_icon);
  const float gap = metric(&Metrics::modhead_head_gap);
  const float round = metric(&Metrics::modhead_round);
  const float available = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  // The row is allocated before its contents: its rectangle places everything below, its id seeds
  // theirs, and a secondary click on it asks for the menu.
  out.row =
      ui::allocate(ui::next_auto_id(), ImVec2(available, row_h), ui::kClick | ui::kFocus | ui::kOverlap);
  const ImRect& row = out.row.rect;
  const ImGuiID id = out.row.id;
  const float mid = (row.Min.y + row.Max.y) / 2.0f;
  // Guards the painting of the band, icon and title only; the interactions below run either way.
  const bool shown = out.row.visible && !ImGui::GetCurrentWindow()->SkipItems;
  ImDrawList* list = ImGui::GetWindowDrawList();

  const float title_w = paint::text_width(kTitleFamily, font(&Fonts::title), spec.module.title);
  // Pin chips appear only on a closed card, so an open one has none to fit or draw.
  const std::vector<float> pins = spec.open ? std::vector<float>() : pin_widths(spec.pins);
  std::vector<float> widths;
  widths.reserve(spec.items.size());
  for (const HeadItem& item : spec.items) widths.push_back(head_item_width(item));
  // Left padding with icon, title, reset button and right padding, with the gaps after the icon
  // and after the title. With pad 10, icon 16, title 80, gap 6 and round 24 this is 27 + 86 + 30 +
  // 10 = 153, leaving 147 of a 300 wide row for the group. It must match the positions worked out
  // below.
  const float fixed = (pad + 1.0f + icon) + (title_w + gap) + (gap + round) + pad;
  HeadFit fit = fit_head(spec.items, std::move(widths), pins, fixed, row.GetWidth());

  // The busy band, beneath everything.
  const bool accent_pill = std::any_of(spec.items.begin(), spec.items.end(), [](const HeadItem& item) {
    const auto* p = std::get_if<head::Pill>(&item);
    return p != nullptr && p->accent;
  });
  // A pill with the accent set replaces the band, so only one of them is shown.
  if (spec.progress && !accent_pill && shown) {
    const float p = ui::safe_clamp(*spec.progress, 0.0f, 1.0f);
    const bool light = light_theme();
    const paint::Colour band = paint::scaled(pill_palette()[light ? 2 : 0], light ? 0.30f : 0.16f);
    if (p > 0.0f) {
      // The band grows from the left edge with progress: 0.25 on a row 320 wide fills 80.
      paint::fill_rect(list, ImRect(row.Min, ImVec2(row.Min.x + p * row.GetWidth(), row.Max.y)),
                       paint::Corners::all(whole(metric(&Metrics::modhead_band_r))), band);
    }
  }

  // Icon, title and the area that opens and closes the card.
  const ImRect icon_box(ImVec2(row.Min.x + pad + 1.0f, mid - icon / 2.0f),
                        ImVec2(row.Min.x + pad + 1.0f + icon, mid + icon / 2.0f));
  const float title_left = icon_box.Max.x + gap;
  const ImRect title_area(ImVec2(icon_box.Min.x, row.Min.y), ImVec2(title_left + title_w, row.Min.y + row_h));
  // Covers the icon through the end of the title at full row height, so the gap between them also
  // opens and closes the card.
  const ui::Response collapse = ui::interact(ui::id_of(id, "collapse"), title_area, ui::kClickDrag);
  if (shown) {
    paint_icon(list, icon_box, spec.module.icon, themed(0xFFA3A3A3u, 0xFF4A4A4Au));
    paint::text_left_middle(list, ImVec2(title_left, mid), kTitleFamily, font(&Fonts::title),
                            spec.module.title, themed(0xFFF0F0F0u, 0xFF1A1A1Au));
  }

  // The reset button, shown whether or not the module differs.
  const ImRect reset_box = centred(ImVec2(row.Max.x - pad - round / 2.0f, mid), ImVec2(round, round));
  const ui::Response reset = ui::interact(ui::id_of(id, "reset"), reset_box, ui::kClick | ui::kFocus);
  if (reset.visible) {
    // Hover wins over both resting tints, so the button lights up even when the module does not
    // differ.
    const paint::Colour tint = reset.hovered  ? themed(0xFFF0F0F0u, 0xFF1A1A1Au)
                               : spec.differs ? themed(0xFFA3A3A3u, 0xFF4A4A4Au)
                                              : themed(0xFF3D3D3Du, 0xFFC4C4C4u);
    const float g = metric(&Metrics::modhead_round_glyph);
    paint_icon(list, centred(centre_of(reset_box), ImVec2(g, g)), "arrow-counter-clockwise", tint);
  }

  // The right-hand group: other items, chips, then the switch-like items.
  float x = std::max(reset_box.Min.x - head_row_width(pins, fit.order, fit.kept_pins, fit.widths),
                     title_area.Max.x + gap);
  // The start `x` above right-aligns the group against the reset button, but never begins left of
  // the title's end plus a gap, so an overflowing group does not cover the title.
  const Run run{spec.curation ? &*spec.curation : nullptr, id, row.Min.y, fit.widths, spec.items};
  // `fit.order` already has switches last; it is split again because the pin chips are drawn
  // between the two halves.
  const auto [others, switches] = split_switches(fit.order, spec.items);
  draw_head_items(run, x, others, out);
  const float pin_h = metric(&Metrics::pin_height);
  for (std::size_t k : fit.kept_pins) {
    const PinChip& chip = spec.pins[k];
    const ImRect box(ImVec2(x, mid - pin_h / 2.0f), ImVec2(x + pins[k], mid + pin_h / 2.0f));
    float value = chip.value;
    // While title bars are being chosen the chip is drawn with its result ignored, and a click
    // reports the entry's key instead. A chip without an entry stays live.
    if (spec.curation && k < spec.curation->pins.size()) {
      const CurateEntry& entry = spec.curation->pins[k];
      const ui::Response click =
          ui::interact(ui::id_of(id, "curate-pin", static_cast<int>(k)), box, ui::kClick | ui::kFocus);
      {
        paint::OpacityScope dim(entry.shown ? 1.0f : kDroppedOpacity);
        pin::show_at(pin_args(chip, value), box);
      }
      paint_click_outline(box, click);
      if (used(click)) out.curate_clicks.push_back(entry.key);
    } else if (pin::show_at(pin_args(chip, value), box).changed) {
      // `value` is the local copy the chip has just edited; the chip in the spec keeps its old
      // value.
      out.pin_changes.push_back({chip.control, value});
      out.changed = true;
    }
    x += pins[k] + gap;
  }
  draw_head_items(run, x, switches, out);

  // Must come before `fit.order` is moved out below, or the list would be empty. Items dropped for
  // lack of space are not in it.
  out.shown_controls = shown_controls(fit.order, spec.items);
  out.collapse_clicked = used(collapse);
  out.reset_clicked = used(reset);
  // A secondary click counts on the title area as well as on the row itself, since the title has
  // its own response.
  out.menu = collapse.secondary_clicked || out.row.secondary_clicked;
  out.order = std::move(fit.order);
  out.widths = std::move(fit.widths);
  out.kept_pins = std::move(fit.kept_pins);
  return out;
}

// The result points at `value`, so that variable must outlive the arguments; edits land there and
// not in `chip`.
PinArgs pin_args(const PinChip& chip, float& value) {
  return {.default_value = chip.default_value,
          .step = chip.step,
          .scale = chip.scale,
          .format = chip.format,
          .value = &value,
          .label = chip.label,
          .min = chip.min,
          .max = chip.max};
}

// Measures through the same `pin_args` that drawing uses, so each chip's box has the width its
// content asked for. The result has one width per chip, in the same order.
std::vector<float> pin_widths(std::span<const PinChip> chips) {
  std::vector<float> widths;
  widths.reserve(chips.size());
  for (const PinChip& chip : chips) {
    float value = chip.value;
    widths.push_back(pin::width(pin_args(chip, value)));
  }
  return widths;
}

}  // namespace tintaver::sidebar::widgets

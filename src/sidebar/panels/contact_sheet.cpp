/*
 * Holds the contact sheet's logic without drawing the grid: layout, selection, menus and the
 * questions asked before files or looks are lost. The view's filters and density go through `plan`
 * to become rectangles, whose order display_order flattens for cell_step to resolve shift clicks.
 * Cells, action bar and selection menu all read and change one SheetViewState and give back at
 * most one SheetAction. Batch actions that may need a question pass through take_step, which parks
 * them in `pending_confirm` until show_confirm gets an answer. Entries are named by their index in
 * the sheet, so clear_folder_state has to run whenever a new listing replaces the old one.
 */
#include "sidebar/panels/contact_sheet.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "sidebar/kit/theme.hpp"

namespace tintaver::sidebar::contact_sheet {
namespace {

using theme::metric;
using theme::Metrics;

// The target cell width of each density; an unknown stored value counts as regular.
float target_width(SheetDensity density) {
  switch (density) {
    case SheetDensity::Roomy:
      return 162.0f;
    case SheetDensity::Tight:
      return 78.0f;
    case SheetDensity::Regular:
      break;
  }
  return 107.0f;
}

// Counted from 0 while dates count months from 1, hence the subtraction in group_title.
constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};

// Null both for an index past the sheet and for an entry whose record is not read yet, so callers
// need one test for the two cases. The pointer leads into the sheet and must not outlive a change
// to its entries.
const catalogue::FrameInfo* info_at(const sheet::Sheet& sheet, std::size_t index) {
  if (index >= sheet.entries.size()) return nullptr;
  const auto& info = sheet.entries[index].info;
  return info ? &*info : nullptr;
}

bool has_look(const sheet::Sheet& sheet, std::size_t index) {
  const auto* info = info_at(sheet, index);
  return info != nullptr && info->frame.look.has_value();
}

// Drops indices past the end of the sheet and keeps the rest in their given order.
std::vector<std::size_t> in_sheet(const sheet::Sheet& sheet, std::span<const std::size_t> entries) {
  std::vector<std::size_t> out;
  for (std::size_t i : entries) {
    if (i < sheet.entries.size()) out.push_back(i);
  }
  return out;
}

// The set yields ascending entry indices, which need not be the order shown on screen.
std::vector<std::size_t> selection_of(const SheetViewState& view) {
  return std::vector<std::size_t>(view.selected.begin(), view.selected.end());
}

// The entries an action lists, where it lists several.
std::vector<std::size_t>* entries_of(SheetAction& action) {
  // Chosen at compile time by whether the struct has an `entries` member, so a new batch action is
  // picked up by naming its list that way. The pointer leads into `action` and must not be used
  // once that is moved from.
  return std::visit(
      [](auto& a) -> std::vector<std::size_t>* {
        if constexpr (requires { a.entries; })
          return &a.entries;
        else
          return nullptr;
      },
      action);
}

// Indexes the sheet unchecked for a single entry, so the list must already be filtered to valid
// indices; batch_step does this first.
dialog::Question trash_question(const sheet::Sheet& sheet, std::span<const std::size_t> entries) {
  const std::string what = entries.size() == 1 ? sheet.entries[entries[0]].path.filename().string()
                                               : fmt::format("{} frames", entries.size());
  return {fmt::format("Move {} to the trash?", what), "The files can be put back from the trash.",
          "MOVE TO TRASH"};
}

}  // namespace

SheetViewState initial_view_state(SheetDensity density) {
  SheetViewState view;
  view.density = density;
  return view;
}

// Filters, sort order, density and scroll position name no entries and are kept.
void clear_folder_state(SheetViewState& view) {
  view.selected.clear();
  view.anchor.reset();
  view.pending_trash.reset();
  view.menu_target.reset();
  view.pending_confirm.reset();
}

sheet::SheetFilter filter_of(const SheetViewState& view) {
  sheet::SheetFilter f;
  switch (view.lens.kind) {
    case LensFilter::Kind::Any:
      f.lens = sheet::LensFilterKind::Any;
      break;
    case LensFilter::Kind::Unknown:
      f.lens = sheet::LensFilterKind::Unknown;
      break;
    case LensFilter::Kind::Lens:
      f.lens = sheet::LensFilterKind::Named;
      f.lens_name = view.lens.name;
      break;
  }
  f.rating_low = view.rating_min;
  f.rating_high = view.rating_max;
  f.rating_high_exclusive = view.rating_max_exclusive;
  // The cast works by number, so KindFilter and sheet::LookFilter must keep matching values in the
  // same order.
  f.kind = static_cast<sheet::LookFilter>(view.kind);
  return f;
}

bool filters_at_default(const SheetViewState& view) {
  return filter_of(view).neutral();
}

// An inset of radius less half a button puts the button's centre at the centre of the panel's
// corner arc. The left pad is the lower limit: with a button of 28 and a pad of 10, radius 30
// gives 16, while radius 22 would give 8 and is raised to 10.
std::pair<float, float> corner_inset(float radius) {
  const float pad = metric(&Metrics::sheet_head_pad_l);
  return {std::max(radius - metric(&Metrics::sheet_btn) / 2.0f, pad), pad};
}

std::size_t columns(SheetDensity density, SheetHead form, float width) {
  // The dense gap is used for the estimate because cell_gap needs the column count that is still
  // being worked out here.
  const float g = metric(&Metrics::sheet_cell_gap_dense);
  // The extra gap in the numerator makes up for the last column having none after it. Rounding to
  // nearest lets cells end up slightly wider or narrower than the target: at regular density with
  // a gap of 6, a width of 400 gives 406 / 113 = 3.59, so 4 columns.
  const float q = (width + g) / (target_width(density) + g);
  // A negative or NaN quotient counts as 0; a huge one is held well below overflow.
  const float n = q > 0.0f ? std::round(std::min(q, 1.0e6f)) : 0.0f;
  // The lower limit also keeps the count from being zero, which cell_size and `plan` divide by.
  const std::size_t least = form == SheetHead::Selection ? 3 : 2;
  return std::max(static_cast<std::size_t>(n), least);
}

float cell_gap(std::size_t columns) {
  return columns <= 2 ? metric(&Metrics::sheet_cell_gap) : metric(&Metrics::sheet_cell_gap_dense);
}

float picture_r(std::size_t columns) {
  return columns <= 2 ? metric(&Metrics::sheet_picture_r) : metric(&Metrics::sheet_picture_r_dense);
}

// Shares out the width left after the gaps and gives the picture a 3:2 shape: 3 columns in 300
// with a gap of 6 make cells 96 wide with pictures 64 high. The selection form has no captions, so
// its cells are the picture alone.
ImVec2 cell_size(std::size_t columns, float width, SheetHead form) {
  const float c = static_cast<float>(columns);
  const float w = (width - cell_gap(columns) * (c - 1.0f)) / c;
  const float caption = form == SheetHead::Selection
                            ? 0.0f
                            : metric(&Metrics::sheet_caption_gap) + metric(&Metrics::sheet_caption_h);
  return ImVec2(w, w / 1.5f + caption);
}

// Room for two lines of controls with a gap between them, padding above and below, and the card's
// own pad. The number selected matters only as zero or not.
float foot_h(std::size_t selected) {
  if (selected == 0) return 0.0f;
  return 2.0f * metric(&Metrics::sheet_bar_pad) + 2.0f * metric(&Metrics::sheet_bar_item_h) +
         metric(&Metrics::sheet_bar_gap) + metric(&Metrics::card_pad);
}

// The array holds year, month and day in that order. The month is checked before it indexes the
// name table.
std::string group_title(const std::array<std::int32_t, 3>& date) {
  if (date[1] < 1 || date[1] > 12) return {};
  return fmt::format("{} {} {}", date[2], kMonths[static_cast<std::size_t>(date[1] - 1)], date[0]);
}

// Lays out folders first, then the groups below them, with `y` as the running lower edge. Nothing
// is clipped to the rectangle's height; the full height is returned so that the caller can scroll.
SheetPlan plan(const ImRect& rect, const sheet::Sheet& sheet, const SheetViewState& view, SheetHead form) {
  SheetPlan out;
  // The area is inset by the ring's width on all sides, so that a ring around an outer cell stays
  // within `rect`; the final height adds both insets back.
  const float ring = metric(&Metrics::sheet_current_ring);
  ImRect inner = rect;
  inner.Expand(-ring);
  const float w_inner = inner.GetWidth();
  const float top = inner.Min.y;
  float y = top;

  if (form == SheetHead::Folders && !sheet.subfolders.empty()) {
    const float gap = metric(&Metrics::sheet_folder_gap);
    const float h = metric(&Metrics::sheet_folder_h);
    // Rounded down so that a folder is not narrower than the minimum unless even one does not fit.
    // With a width of 300, a gap of 10 and a minimum of 140, 310 / 150 gives 2 per line, each 145
    // wide.
    const float per = std::floor((w_inner + gap) / (metric(&Metrics::sheet_folder_min_w) + gap));
    const std::size_t k = per >= 1.0f ? static_cast<std::size_t>(std::min(per, 1.0e6f)) : 1;
    const float f = (w_inner - gap * static_cast<float>(k - 1)) / static_cast<float>(k);
    for (std::size_t i = 0; i < sheet.subfolders.size(); ++i) {
      const float x = inner.Min.x + (f + gap) * static_cast<float>(i % k);
      const float ry = top + (h + gap) * static_cast<float>(i / k);
      out.folders.emplace_back(i, ImRect(x, ry, x + f, ry + h));
    }
    // Division rounded up, so a part-filled last line counts: 5 folders at 2 per line take 3
    // lines.
    const float lines = static_cast<float>((sheet.subfolders.size() + k - 1) / k);
    y += h * lines + gap * (lines - 1.0f);
  }

  const std::size_t c = columns(view.density, form, w_inner);
  const float gap = cell_gap(c);
  const ImVec2 cell = cell_size(c, w_inner, form);
  const float title_h = metric(&Metrics::sheet_group_title_h);
  for (auto& group :
       sheet::group_sheet_by_day(sheet, filter_of(view), view.sort_key, view.sort_descending, view.by_day)) {
    // The space goes between blocks only; a first group with no folders above it starts right at
    // the top.
    if (y > top) y += metric(&Metrics::sheet_body_gap);
    GroupPlan g;
    // The same month test as in group_title, so a date it cannot name takes up no title line.
    if (group.date && (*group.date)[1] >= 1 && (*group.date)[1] <= 12) {
      g.title.emplace(group_title(*group.date), ImRect(inner.Min.x, y, inner.Max.x, y + title_h));
      y += title_h + metric(&Metrics::sheet_group_gap);
    }
    const std::size_t n = group.indices.size();
    g.cells.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      const float x = inner.Min.x + (cell.x + gap) * static_cast<float>(k % c);
      const float cy = y + (cell.y + gap) * static_cast<float>(k / c);
      g.cells.emplace_back(group.indices[k], ImRect(x, cy, x + cell.x, cy + cell.y));
    }
    // Rounded up as for the folders: 7 cells in 3 columns make 3 rows and 2 gaps. The max keeps an
    // empty group from adding a negative gap.
    const float rows = static_cast<float>((n + c - 1) / c);
    y += cell.y * rows + gap * std::max(rows - 1.0f, 0.0f);
    g.count = n;
    out.groups.push_back(std::move(g));
  }
  out.height = (y - top) + 2.0f * ring;
  return out;
}

// Holds only what the plan laid out, so entries hidden by the filter cannot be swept up by a shift
// click.
std::vector<std::size_t> display_order(const SheetPlan& plan) {
  std::vector<std::size_t> order;
  for (const auto& g : plan.groups) {
    for (const auto& [index, rect] : g.cells) order.push_back(index);
  }
  return order;
}

std::optional<SheetAction> cell_step(SheetViewState& view, const sheet::Sheet& sheet, std::size_t index,
                                     std::span<const std::size_t> order, const ImRect& picture,
                                     const CellInput& input) {
  std::optional<SheetAction> action;
  // While this cell asks for confirmation its star and trash controls are ignored. A "yes" returns
  // the action directly, without take_step, since the user has already answered for this frame.
  if (view.pending_trash == index) {
    if (input.confirm_yes) {
      view.pending_trash.reset();
      action = TrashFrames{{index}};
    } else if (input.confirm_no) {
      view.pending_trash.reset();
    }
  } else {
    if (input.star) {
      const auto* info = info_at(sheet, index);
      const auto rating = info ? static_cast<std::uint8_t>(info->frame.rating) : std::uint8_t{0};
      // Clicking the star that equals the present rating clears it: at 3, star 3 sets 0 and star 4
      // sets 4. An unread record counts as unrated.
      action = SetRating{{index}, *input.star == rating ? std::uint8_t{0} : *input.star};
    }
    // Only marks the cell. As there is one mark for the whole sheet, this also withdraws the
    // question from another cell.
    if (input.trash) view.pending_trash = index;
  }

  if (input.secondary) {
    // A secondary click inside the selection keeps it, so the menu acts on all of it. Outside, the
    // selection is dropped and menu_targets falls back to this cell.
    if (!view.selected.contains(index)) {
      view.selected.clear();
      view.anchor = index;
    }
    view.menu_target = MenuTarget{index, picture};
  }

  // An action from the cell's controls wins over the clicks below, as only one can be returned. A
  // double click is tested before the single click, so it opens the frame without changing the
  // selection in this call.
  if (action) return action;
  if (input.double_clicked) return OpenFrame{index};
  if (!input.clicked) return std::nullopt;
  if (input.shift) {
    const auto here = std::find(order.begin(), order.end(), index);
    if (here == order.end()) return std::nullopt;
    // An anchor that is unset or no longer shown falls back to the clicked cell, so only that cell
    // is added. The anchor itself is not moved, which lets later shift clicks range from the same
    // place.
    auto from = view.anchor ? std::find(order.begin(), order.end(), *view.anchor) : order.end();
    if (from == order.end()) from = here;
    // The anchor may lie on either side of the click. With order 5, 2, 9, 7, anchor 2 and a click
    // on 7, entries 2, 9 and 7 join the selection. std::minmax returns references, so both
    // arguments must be named variables.
    const auto [lo, hi] = std::minmax(from, here);
    view.selected.insert(lo, hi + 1);
  } else if (input.command) {
    // `erase` returns 0 when the entry was not selected, and only then is it inserted; together
    // they toggle it.
    if (!view.selected.erase(index)) view.selected.insert(index);
    view.anchor = index;
  } else {
    view.selected = {index};
    view.anchor = index;
  }
  return std::nullopt;
}

// Gives an action, a question holding the action, or neither. Lists are filtered to the sheet
// before anything is counted or indexed; ratings, exports, and pastes or clears that touch no
// stored look pass without a question.
BatchStep batch_step(const sheet::Sheet& sheet, SheetAction action) {
  std::vector<std::size_t>* entries = entries_of(action);
  if (entries == nullptr) return {std::move(action), std::nullopt};
  *entries = in_sheet(sheet, *entries);
  if (entries->empty()) return {};
  std::optional<dialog::Question> question;
  const std::size_t edited = edited_count(sheet, *entries);
  if (std::holds_alternative<TrashFrames>(action)) {
    question = trash_question(sheet, *entries);
  } else if (std::holds_alternative<PasteLook>(action) && edited > 0) {
    // The question counts only the frames that would lose a look, while the held action keeps all
    // its targets: pasting onto 5 frames of which 2 are edited asks about 2 and applies to 5.
    question = edited == 1
                   ? dialog::Question{"Replace the look of 1 edited frame?",
                                      "The look it carries now gives way to the pasted one.", "REPLACE"}
                   : dialog::Question{fmt::format("Replace the looks of {} edited frames?", edited),
                                      "The looks they carry now give way to the pasted one.", "REPLACE"};
  } else if (std::holds_alternative<ClearLook>(action) && edited > 0) {
    question = edited == 1 ? dialog::Question{"Clear the look of 1 frame?",
                                              "Its stored look is removed; its rating stays.", "CLEAR"}
                           : dialog::Question{fmt::format("Clear the looks of {} frames?", edited),
                                              "Their stored looks are removed; their ratings stay.", "CLEAR"};
  }
  if (!question) return {std::move(action), std::nullopt};
  return {std::nullopt, SheetConfirm{std::move(action), std::move(*question)}};
}

// An empty result means either that a question is now pending or that no valid entry was left;
// callers have nothing to carry out in both cases.
std::optional<SheetAction> take_step(SheetViewState& view, const sheet::Sheet& sheet, SheetAction action) {
  BatchStep step = batch_step(sheet, std::move(action));
  if (step.confirm) view.pending_confirm = std::move(step.confirm);
  return std::move(step.action);
}

std::optional<SheetAction> answer_confirm(SheetViewState& view, bool yes) {
  if (!view.pending_confirm) return std::nullopt;
  std::optional<SheetAction> action;
  // Moved out before the reset below, which destroys the held action.
  if (yes) action = std::move(view.pending_confirm->action);
  view.pending_confirm.reset();
  return action;
}

std::optional<SheetAction> show_confirm(const ImRect& area, SheetViewState& view) {
  if (!view.pending_confirm) return std::nullopt;
  // Without an answer the question stays pending, so this has to be called every frame until the
  // user chooses.
  const auto answer = dialog::ask(area, view.pending_confirm->question);
  if (!answer) return std::nullopt;
  return answer_confirm(view, *answer);
}

std::optional<SheetAction> bar_step(SheetViewState& view, const sheet::Sheet& sheet, BarControl control,
                                    std::uint8_t star) {
  std::vector<std::size_t> entries = selection_of(view);
  switch (control) {
    case BarControl::Star:
      // Turns the star's position from 0 to 4 into a rating from 1 to 5, so position 2 rates 3;
      // larger positions are held at 4.
      return SetRating{std::move(entries), static_cast<std::uint8_t>(std::min(star, std::uint8_t{4}) + 1)};
    case BarControl::Close:
      view.selected.clear();
      // Without this, the next shift click would range from a cell of the closed selection.
      view.anchor.reset();
      return std::nullopt;
    case BarControl::Paste:
      return take_step(view, sheet, PasteLook{std::move(entries)});
    case BarControl::Export:
      return ExportFrames{std::move(entries)};
    case BarControl::Trash:
      return take_step(view, sheet, TrashFrames{std::move(entries)});
  }
  return std::nullopt;
}

std::size_t hovered_star(float x, float stars_left) {
  const float step =
      std::max(metric(&Metrics::sheet_bar_star_glyph) + metric(&Metrics::sheet_bar_stars_gap), 1.0f);
  const float k = std::trunc((x - stars_left) / step);
  // Written as a negated test so that NaN, as well as a pointer left of the stars, gives the first
  // star. With a step of 24, a pointer 50 past the start gives 2.
  if (!(k > 0.0f)) return 0;
  return static_cast<std::size_t>(std::min(k, 4.0f));
}

std::vector<LensChoice> lens_choices(const sheet::Sheet& sheet) {
  std::size_t scanned = 0, unknown = 0;
  std::map<std::string, std::size_t> counts;
  for (const auto& e : sheet.entries) {
    if (!e.info) continue;
    ++scanned;
    if (e.info->facts.lens)
      ++counts[*e.info->facts.lens];
    else
      ++unknown;
  }
  std::vector<std::pair<std::string, std::size_t>> lenses(counts.begin(), counts.end());
  // The map delivers names in byte order and the stable sort keeps that order among equal counts:
  // A 2, B 5, C 2 becomes B, A, C.
  std::stable_sort(lenses.begin(), lenses.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<LensChoice> out{{LensFilter::any(), scanned}};
  for (auto& [name, count] : lenses) out.push_back({LensFilter::lens(std::move(name)), count});
  if (unknown > 0) out.push_back({LensFilter::unknown(), unknown});
  return out;
}

// For a named lens the view points into `filter`, which must outlive it.
std::string_view lens_label(const LensFilter& filter) {
  switch (filter.kind) {
    case LensFilter::Kind::Lens:
      return filter.name;
    case LensFilter::Kind::Unknown:
      return "Unknown";
    case LensFilter::Kind::Any:
      break;
  }
  return "Any lens";
}

std::vector<std::size_t> menu_targets(const SheetViewState& view) {
  if (!view.selected.empty()) return selection_of(view);
  if (view.menu_target) return {view.menu_target->index};
  return {};
}

std::size_t edited_count(const sheet::Sheet& sheet, std::span<const std::size_t> targets) {
  return static_cast<std::size_t>(
      std::count_if(targets.begin(), targets.end(), [&](std::size_t i) { return has_look(sheet, i); }));
}

// The rows must stand in the order of MenuChoice, because menu_choose uses the choice as an index
// into them. Open and Copy look need exactly one target, and Clear look needs at least one edited
// one.
std::array<SheetMenuItem, 6> menu_items(const sheet::Sheet& sheet, const SheetViewState& view,
                                        bool clipboard_has_look) {
  const std::vector<std::size_t> targets = menu_targets(view);
  const std::size_t n = targets.size();
  const std::size_t edited = edited_count(sheet, targets);
  const std::string count_hint = n != 1 ? fmt::format("{} frames", n) : std::string();
  return {{
      {"", "image", "Open", false, n != 1, MenuChoice::Open},
      {"", "copy", "Copy look", false, n != 1, MenuChoice::CopyLook},
      {clipboard_has_look ? count_hint : std::string("from the open frame"), "clipboard", "Paste look", false,
       false, MenuChoice::PasteLook},
      {edited >= 2 ? fmt::format("{} edited", edited) : std::string(), "circle-dashed", "Clear look", false,
       edited == 0, MenuChoice::ClearLook},
      {count_hint, "export", "Export", false, false, MenuChoice::Export},
      {count_hint, "trash", "Move to trash", true, false, MenuChoice::Trash},
  }};
}

std::optional<SheetAction> menu_choose(SheetViewState& view, const sheet::Sheet& sheet, MenuChoice choice) {
  if (!view.menu_target) return std::nullopt;
  // The clipboard flag only changes a hint, so false is good enough for checking which rows are
  // disabled. A disabled row returns before the menu target is cleared, which leaves the menu
  // open.
  const auto items = menu_items(sheet, view, false);
  if (items[static_cast<std::size_t>(choice)].disabled) return std::nullopt;
  // Targets and index are read before the reset, because without a selection the menu target is
  // the only record of the cell.
  std::vector<std::size_t> targets = menu_targets(view);
  const std::size_t opened_on = view.menu_target->index;
  view.menu_target.reset();
  switch (choice) {
    case MenuChoice::Open:
      return OpenFrame{opened_on};
    case MenuChoice::CopyLook:
      return CopyLook{opened_on};
    case MenuChoice::PasteLook:
      return take_step(view, sheet, PasteLook{std::move(targets)});
    case MenuChoice::ClearLook:
      return take_step(view, sheet, ClearLook{std::move(targets)});
    case MenuChoice::Export:
      return ExportFrames{std::move(targets)};
    case MenuChoice::Trash:
      return take_step(view, sheet, TrashFrames{std::move(targets)});
  }
  return std::nullopt;
}

// Six rows, the five gaps between them, and two rules with a margin on either side. These counts
// are fixed here and must follow any change to the rows of menu_items.
float menu_height(float px) {
  return 2.0f * metric(&Metrics::sheet_pad_y) + 6.0f * metric(&Metrics::sheet_row) +
         5.0f * metric(&Metrics::sheet_gap) + 2.0f * (px + 2.0f * metric(&Metrics::sheet_rule_margin));
}

// The card's radius less its vertical pad, so that a row's corner runs parallel to the card's.
float menu_row_r_foot() {
  return metric(&Metrics::sheet_radius) - metric(&Metrics::sheet_pad_y);
}

}  // namespace tintaver::sidebar::contact_sheet

// The draw-pass services of the control rows: visibility, deferred captions, the row
// gap, the menu anchor and secondary-click target, the curation overlay; and the
// matrix row kind.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sidebar/controls/ctl.hpp"
#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/row_frame.hpp"
#include "sidebar/kit/widgets/segmented.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

namespace tintaver::sidebar {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

bool contains(std::span<const ControlId> ids, ControlId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The bottom edge is wherever the cursor stands now, so call this only after the row has been laid
// out. A row started at y 100 with the cursor now at 132 covers 100 to 132.
ImRect start_rect(const RowStart& start) {
  return ImRect(ImVec2(start.left, start.top), ImVec2(start.right, ImGui::GetCursorScreenPos().y));
}

// The control under a secondary click completed inside `rect` this frame, edges included.
bool secondary_click_in(const ImRect& rect) {
  // It is the release that counts, and only its position is tested, not where the button went
  // down.
  if (!ImGui::IsMouseReleased(ImGuiMouseButton_Right) || !ImGui::IsMousePosValid()) return false;
  const ImVec2 p = ImGui::GetIO().MousePos;
  return p.x >= rect.Min.x && p.x <= rect.Max.x && p.y >= rect.Min.y && p.y <= rect.Max.y;
}

}  // namespace

// Zero is written bare and other ends with two decimals: 0 and 0.5 give "0 – 0.50". A tiny end
// such as 0.001 is not zero and prints as "0.00".
std::string range_caption_text(float low, float high) {
  const auto end = [](float x) { return x == 0.0f ? std::string("0") : fmt::format("{:.2f}", x); };
  return fmt::format("{} – {}", end(low), end(high));
}

// Being hidden wins over being in the filter. Without a filter everything not hidden is visible,
// while a filter with no entries shows nothing.
bool row_visible(const BodyCtx& ctx, ControlId id) {
  if (contains(ctx.hidden, id)) return false;
  return !ctx.filter || contains(*ctx.filter, id);
}

// Call this only once the row is known to be drawn, because it also marks the row as shown for
// row_note. The first row placed gets no gap, so three rows have two gaps.
void row_gap_before(BodyCtx& ctx) {
  if (ctx.row_placed) rows::advance(metric(&Metrics::row_gap));
  ctx.row_placed = true;
  ctx.row_shown = true;
}

// Captions wait here until a row beneath them is really drawn, so a section whose rows are all
// hidden leaves no stray heading. The list is emptied even when the pass or a filter means nothing
// gets painted.
void flush_captions(BodyCtx& ctx) {
  std::vector<DeferredCaption> pending = std::move(ctx.deferred);
  // A moved-from vector has no guaranteed content, so it is cleared before it can be filled again.
  ctx.deferred.clear();
  if (ctx.pass != BodyPass::Draw || ctx.filter) return;
  for (const DeferredCaption& c : pending) {
    if (c.kind == DeferredCaption::Kind::Advanced) {
      if (rows::advanced_pill(true, ctx.dimmed_depth != 0).clicked) ctx.advanced_clicked = true;
      continue;
    }
    // A caption does not set row_placed itself. At the top of a body it therefore gets no gap
    // above, and row_gap_before adds none between it and the first row.
    if (ctx.row_placed) rows::advance(metric(&Metrics::row_gap));
    const std::string range =
        c.kind == DeferredCaption::Kind::Range ? range_caption_text(c.low, c.high) : std::string();
    rows::caption_row(c.text, range);
  }
}

void closed_advanced_pill(BodyCtx& ctx) {
  if (ctx.pass != BodyPass::Draw || ctx.filter) return;
  if (rows::advanced_pill(false, ctx.dimmed_depth != 0).clicked) ctx.advanced_clicked = true;
}

// Take this before drawing a row and hand it to the hover functions afterwards. The right edge is
// clamped so that it can't fall left of the left edge.
RowStart row_start() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  return {at.x, at.y, at.x + std::max(ImGui::GetContentRegionAvail().x, 0.0f)};
}

// Does two separate jobs: it renews the anchor of a menu that belongs to this control, so the menu
// follows the row, and it records the control as the target of a new secondary click.
void note_row_hover(BodyCtx& ctx, ControlId id, const RowStart& start) {
  const ImRect rect = start_rect(start);
  if (ctx.sidebar != nullptr && ctx.sidebar->menu_control == id)
    ctx.menu_anchor = Rect{rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y};
  if (secondary_click_in(rect)) ctx.menu_target = id;
}

// Two controls share this row, so the anchor is the whole row for either, while the click is split
// at the switch's edge. A click exactly on the edge goes to the first.
void note_pair_row_hover(BodyCtx& ctx, ControlId first, ControlId second, const RowStart& start) {
  const ImRect rect = start_rect(start);
  if (ctx.sidebar != nullptr && (ctx.sidebar->menu_control == first || ctx.sidebar->menu_control == second))
    ctx.menu_anchor = Rect{rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y};
  if (secondary_click_in(rect))
    ctx.menu_target = ImGui::GetIO().MousePos.x <= widgets::switch_edge(rect.Min.x) ? first : second;
}

// Lays a click area over a control that is drawn inert while curating, and reports the click
// through curate_click. The caller draws the control first.
void curate_overlay(BodyCtx& ctx, const ImRect& rect, ControlId id) {
  const std::uint8_t bytes[2] = {id.group, id.index};
  // The "curate" seed keeps this id apart from the "cell" id that slider_cell builds from the same
  // two bytes.
  const ImGuiID key = ImHashData(bytes, sizeof bytes, ui::id_of("curate"));
  const ui::Response r = ui::interact(key, rect, ui::kClick | ui::kFocus, true);
  if (r.clicked) ctx.curate_click = id;
  if (!r.hovered) return;
  ui::set_cursor(ui::Cursor::Hand);
  if (r.visible) {
    paint::stroke_rect(ImGui::GetWindowDrawList(), rect,
                       paint::Corners::all(std::min(metric(&Metrics::row_r), 255.0f)), 0x66666666u, 1.0f,
                       paint::Stroke::Inside);
  }
}

// Members of the set being edited are drawn at full strength and the rest faded. Without a sidebar
// there is no set to ask, so everything is faded.
float curated_opacity(const BodyCtx& ctx, ControlId id) {
  if (ctx.sidebar == nullptr) return kUncuratedOpacity;
  const look::ControlSet& set =
      ctx.curation == look::CurationMode::Star ? ctx.sidebar->starred : ctx.sidebar->pinned;
  return set.contains(id) ? 1.0f : kUncuratedOpacity;
}

// One table of two segmented pickers per row, handled in three ways by pass. Apply writes
// requested choices into the cells, Collect lists the cells without touching them, and Draw paints
// the table and takes input. The result is true when a value was written.
bool matrix(BodyCtx& ctx, std::string_view first_title, std::string_view second_title,
            std::span<const MatrixRow> rows) {
  if (ctx.pass == BodyPass::Apply) {
    bool set = false;
    for (const MatrixRow& row : rows) {
      for (const MatrixCell* cell : {&row.first, &row.second}) {
        const ControlRequest r = control_request_for(ctx, cell->id);
        // A number or switch request aimed at a picker is a mismatch and panics. Any remaining
        // kind other than Choice leaves the cell alone.
        if (r.kind == RequestKind::Num || r.kind == RequestKind::Flag)
          panic_kind_mismatch(r, cell->id, "segmented control");
        if (r.kind != RequestKind::Choice) continue;
        // With three options, 0 to 2 are accepted and 3 is refused. The refused cell keeps its
        // value and the loop goes on with the others.
        if (r.choice >= cell->options.size()) {
          ctx.refuse(fmt::format("{} has no option {}", cell->id, r.choice));
          continue;
        }
        *cell->value = r.choice;
        // Set for an accepted request even if it names the option already chosen.
        set = true;
      }
    }
    return set;
  }
  // Every cell is listed whether visible or not, first column before second within each row.
  if (ctx.pass == BodyPass::Collect) {
    for (const MatrixRow& row : rows)
      for (const MatrixCell* cell : {&row.first, &row.second})
        ctx.rows.push_back(
            ChoiceRow{cell->label, cell->options, *cell->value, cell->id, cell->default_index});
    return false;
  }
  // The member pointer picks the column, and one visible cell in it is enough.
  const auto column_shown = [&](const MatrixCell MatrixRow::*cell) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const MatrixRow& row) { return row_visible(ctx, (row.*cell).id); });
  };
  const bool first_shown = column_shown(&MatrixRow::first), second_shown = column_shown(&MatrixRow::second);
  // Returning before flush_captions leaves the pending captions for a later row.
  if (!first_shown && !second_shown) {
    ctx.row_shown = false;
    return false;
  }
  flush_captions(ctx);
  row_gap_before(ctx);
  // The x values are offsets from the row's left edge, and the second column takes the width left
  // over. With pad 12, name 80, gap 8 and first column 120, x1 is 100 and x2 is 228. If 400 is
  // available and the right pad is 12, w2 is 160.
  const float pad = metric(&Metrics::row_pad), col_gap = metric(&Metrics::ctl_col_gap);
  const float x1 = pad + metric(&Metrics::ctl_name_w) + col_gap;
  const float w1 = metric(&Metrics::ctl_wide_w);
  const float x2 = x1 + w1 + col_gap;
  const float w2 = ImGui::GetContentRegionAvail().x - metric(&Metrics::ctl_right_pad) - x2;
  {
    const float size = font(&Fonts::caption);
    const RowStart at = row_start();
    const ui::Response title = ui::allocate(
        ui::next_auto_id(), ImVec2(at.right - at.left, size * font(&Fonts::line_height)), ui::kHover);
    const float mid = (title.rect.Min.y + title.rect.Max.y) / 2.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const paint::Colour ink = widgets::themed(0xFF8A8A8Au, 0xFF5C5C5Cu);
    // A column's title, and below a row's label, only where one of its cells is shown.
    if (first_shown)
      paint::text_left_middle(list, ImVec2(at.left + x1, mid), paint::kProportional, font(&Fonts::chip),
                              first_title, ink);
    if (second_shown)
      paint::text_left_middle(list, ImVec2(at.left + x2, mid), paint::kProportional, font(&Fonts::chip),
                              second_title, ink);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + 2.0f));
  }
  bool changed = false;
  const float row_h = metric(&Metrics::row_h);
  const float group_h = row_h - 2.0f * metric(&Metrics::group_inset);
  // Tracks drawn rows rather than the index, so a hidden first row leaves no gap at the top.
  bool drawn_before = false;
  for (const MatrixRow& row : rows) {
    if (!row_visible(ctx, row.first.id) && !row_visible(ctx, row.second.id)) continue;
    if (drawn_before) rows::advance(metric(&Metrics::ctl_table_gap));
    drawn_before = true;
    const widgets::RowFrame frame = widgets::control_response({.height = row_h});
    const float mid = (frame.row.Min.y + frame.row.Max.y) / 2.0f;
    paint::text_left_middle(ImGui::GetWindowDrawList(), ImVec2(frame.row.Min.x + pad, mid),
                            "InterTightMedium", font(&Fonts::label), row.label,
                            widgets::themed(0xFFF0F0F0u, 0xFF1A1A1Au));
    const std::pair<const MatrixCell*, std::pair<float, float>> cells[2] = {{&row.first, {x1, w1}},
                                                                            {&row.second, {x2, w2}}};
    for (const auto& [cell, column] : cells) {
      if (!row_visible(ctx, cell->id)) continue;
      ctx.drawn.push_back(cell->id);
      const float left = frame.row.Min.x + column.first;
      const ImRect group(ImVec2(left, mid - group_h / 2.0f),
                         ImVec2(left + column.second, mid + group_h / 2.0f));
      // The picker edits this copy, which is written back only on a change and dropped while
      // curating.
      std::size_t chosen = *cell->value;
      const widgets::Segmented seg{.selected = &chosen, .options = cell->options};
      if (!ctx.curating()) {
        if (widgets::segmented_show(seg, group).changed) {
          *cell->value = chosen;
          changed = true;
        }
        // The cell's control menu opens from its picker and stands by its row.
        if (ctx.sidebar != nullptr && ctx.sidebar->menu_control == cell->id)
          ctx.menu_anchor = Rect{frame.row.Min.x, frame.row.Min.y, frame.row.Max.x, frame.row.Max.y};
        if (secondary_click_in(group)) ctx.menu_target = cell->id;
      } else {
        {
          paint::OpacityScope faded(curated_opacity(ctx, cell->id));
          paint::DisabledScope inert;
          widgets::segmented_show(seg, group);
        }
        // Drawn after the scopes close, so that the overlay itself is neither faded nor disabled.
        curate_overlay(ctx, group, cell->id);
      }
    }
  }
  // Reported once for the whole table, however many cells changed.
  if (changed) ctx.note_change(true);
  return changed;
}

}  // namespace tintaver::sidebar

/*
 * Plans, measures and draws a picker of catalogue entries laid out in columns of captioned wells.
 * `stock_picker_columns` turns the catalogue into a plan, and `show_grouped_picker` walks that
 * plan in order, counting entries as it goes, so a selection is a running position that means
 * something only against the same plan. `picker_height` and the drawing loop add up the same
 * caption, well and gap measures; they must change together, or the reserved block and the drawn
 * one no longer agree. The plan keeps full names, which `middle_ellipsis` shortens at draw time.
 */
#include "sidebar/controls/editors/stock_picker.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "sidebar/controls/ctl.hpp"
#include "sidebar/controls/editors/common.hpp"
#include "sidebar/controls/rows.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/interact.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"

namespace tintaver::sidebar::editors {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;
using widgets::themed;

// The byte offsets at which the characters of a UTF-8 text begin, and its length.
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> starts;
  // A byte of the form 10xxxxxx continues a character and is skipped: "aé", three bytes long,
  // gives 0, 1 and 3.
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0u) != 0x80u) starts.push_back(i);
  starts.push_back(s.size());
  return starts;
}

// How many columns greedy in-order packing of `sizes` needs at column height `h`.
std::size_t columns_needed(const std::vector<std::size_t>& sizes, std::size_t h) {
  std::size_t columns = 0, used = 0;
  for (std::size_t s : sizes) {
    // Only a column that already holds something is closed, so a group taller than `h` still gets
    // a column. Sizes 4, 3, 2, 5 need two columns at height 7 but three at height 6.
    if (columns == 0 || (used > 0 && used + s > h)) {
      ++columns;
      used = 0;
    }
    used += s;
  }
  return columns;
}

float round_radius(float r) {
  return std::clamp(std::round(r), 0.0f, 255.0f);
}

}  // namespace

float stock_item_radius() {
  return metric(&Metrics::row_r) - metric(&Metrics::stock_pad);
}

float stock_entry_height() {
  // Never less than two radii, so the rounded corners of one side cannot overlap: radius 14 with a
  // `row_h` of 32 gives max(28, 24) = 28.
  return std::max(2.0f * stock_item_radius(), metric(&Metrics::row_h) - 8.0f);
}

float caption_block_height() {
  return font(&Fonts::caption) * font(&Fonts::line_height) + metric(&Metrics::complex_caption_air);
}

float well_height(std::size_t n) {
  const float count = static_cast<float>(n);
  return 2.0f * metric(&Metrics::stock_pad) + count * stock_entry_height() +
         std::max(count - 1.0f, 0.0f) * metric(&Metrics::stock_gap);
}

float picker_height(const PickerPlan& plan) {
  float tallest = 0.0f;
  for (const PickerColumn& column : plan) {
    float h = 0.0f;
    for (const PickerGroup& g : column) h += caption_block_height() + well_height(g.entries.size());
    // Gaps lie only between groups. The empty test comes first because `size() - 1` is unsigned
    // and would wrap to a huge number.
    h += metric(&Metrics::row_gap) * static_cast<float>(column.empty() ? 0 : column.size() - 1);
    tallest = std::max(tallest, h);
  }
  return tallest;
}

PickerPlan stock_picker_columns(bool papers, float width) {
  std::vector<PickerGroup> groups;
  for (const film_data::StockEntry& e : stock_catalogue(papers)) {
    // Only neighbouring entries of one group merge; a group that came back later in the catalogue
    // would get a second caption.
    if (groups.empty() || groups.back().caption != e.group) groups.push_back({std::string(e.group), {}});
    groups.back().entries.emplace_back(e.short_name);
  }
  const float gap = metric(&Metrics::row_gap);
  // A third of the card's inner width plus one gap. With an inner width of 320 and a gap of 10 a
  // cell is 100 + 10, and (320 + 10) / 110 gives 3 columns.
  const float cell =
      (metric(&Metrics::card_width) - 2.0f * metric(&Metrics::card_pad) - 2.0f * gap) / 3.0f + gap;
  const float fitting = cell > 0.0f ? std::floor((width + gap) / cell) : 2.0f;
  const auto columns =
      static_cast<std::size_t>(std::clamp(std::isfinite(fitting) ? fitting : 2.0f, 2.0f, 4.0f));
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  // The extra one counts the caption as a row of its group.
  for (const PickerGroup& g : groups) total += sizes.emplace_back(g.entries.size() + 1);
  std::size_t lo = 1, hi = std::max<std::size_t>(total, 1);
  // Finds the smallest height whose packing stays within `columns`; a greater height never needs
  // more columns, which the halving relies on. Sizes 4, 3, 2, 5 in two columns end at 7.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (columns_needed(sizes, mid) <= columns) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  PickerPlan plan;
  std::size_t used = 0;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    // The same rule as in `columns_needed`, so the plan has exactly the column count the search
    // accepted. Fewer groups than columns give fewer columns.
    if (plan.empty() || (used > 0 && used + sizes[k] > lo)) {
      plan.emplace_back();
      used = 0;
    }
    used += sizes[k];
    plan.back().push_back(std::move(groups[k]));
  }
  return plan;
}

std::string middle_ellipsis(std::string_view label, const std::function<bool(std::string_view)>& fits) {
  if (fits(label)) return std::string(label);
  const std::vector<std::size_t> starts = char_starts(label);
  const std::size_t n = starts.size() - 1;
  const auto shortened = [&](std::size_t k) {
    const std::size_t head = (k + 1) / 2, tail = k / 2;
    return std::string(label.substr(0, starts[head])) + "…" + std::string(label.substr(starts[n - tail]));
  };
  // Rounding the midpoint up lets `lo = k` always make progress. The search expects that if k
  // characters fit, fewer do too; when none fit, k is 0 and the bare "…" is returned untested.
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t k = lo + (hi - lo + 1) / 2;
    if (fits(shortened(k))) {
      lo = k;
    } else {
      hi = k - 1;
    }
  }
  return shortened(lo);
}

bool show_grouped_picker(look::ControlId id, const PickerPlan& plan, std::size_t& selection) {
  rows::advance(2.0f);
  const std::size_t chosen = selection;
  const float height = picker_height(plan);
  const ImRect area = take_block(height);
  if (plan.empty()) return false;
  const float gap = metric(&Metrics::row_gap), pad = metric(&Metrics::stock_pad),
              entry_h = stock_entry_height();
  const float item_gap = metric(&Metrics::stock_gap), item_pad = metric(&Metrics::complex_item_pad_x);
  const float radius = stock_item_radius(), caption_h = caption_block_height();
  const float columns = static_cast<float>(plan.size());
  const float column_w = (area.GetWidth() - gap * (columns - 1.0f)) / columns;
  const float caption_size = font(&Fonts::caption), cell_size = font(&Fonts::cell);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const bool visible = block_visible(area);
  const std::uint8_t key[2] = {id.group, id.index};
  // Both bytes of the control's id seed the entry ids, so pickers of different controls in one
  // window stay apart.
  const ImGuiID base = ImHashData(key, sizeof key, ui::id_of("stock-picker"));
  bool clicked = false;
  std::size_t position = 0;
  for (std::size_t c = 0; c < plan.size(); ++c) {
    const float x = area.Min.x + static_cast<float>(c) * (column_w + gap);
    float y = area.Min.y;
    for (const PickerGroup& group : plan[c]) {
      if (visible)
        paint::text(list, ImVec2(x + metric(&Metrics::stock_caption_pad), y), paint::kProportional,
                    caption_size, group.caption, themed(0xFF8A8A8Au, 0xFF5C5C5Cu));
      y += caption_h;
      const float well = well_height(group.entries.size());
      if (visible)
        paint::fill_rect(list, ImRect(ImVec2(x, y), ImVec2(x + column_w, y + well)),
                         paint::Corners::all(round_radius(metric(&Metrics::row_r))),
                         themed(0xFF1F1F1Fu, 0xFFF5F5F5u));
      for (std::size_t i = 0; i < group.entries.size(); ++i, ++position) {
        const float top = y + pad + static_cast<float>(i) * (entry_h + item_gap);
        const ImRect entry(ImVec2(x + pad, top), ImVec2(x + column_w - pad, top + entry_h));
        const ui::Response r =
            ui::interact(ui::id_of(base, "entry", static_cast<int>(position)), entry, ui::kClick);
        if (r.clicked) {
          selection = position;
          clicked = true;
        }
        // Skipped only after the interaction is registered and a click taken; the loop header
        // still advances `position`, so later entries keep their numbers.
        if (!r.visible) continue;
        const bool selected = position == chosen;
        // Corners facing a neighbouring entry get a radius 4 smaller. A lone entry is both first
        // and last, so all four of its corners are outer ones.
        const float outer = round_radius(radius), inner = round_radius(radius - 4.0f);
        const paint::Corners corners{i == 0 ? outer : inner, i == 0 ? outer : inner,
                                     i + 1 == group.entries.size() ? outer : inner,
                                     i + 1 == group.entries.size() ? outer : inner};
        if (selected) {
          paint::fill_rect(list, entry, corners, themed(0xFF4D4D4Du, 0xFFFFFFFFu));
        } else if (r.hovered) {
          paint::fill_rect(list, entry, corners, themed(0xFF2E2E2Eu, 0xFFE8E8E8u));
        }
        const std::string_view family =
            selected ? std::string_view("InterTightMedium") : paint::kProportional;
        const paint::Colour ink = selected    ? themed(0xFFFFFFFFu, 0xFF1A1A1Au)
                                  : r.hovered ? themed(0xFFF0F0F0u, 0xFF1A1A1Au)
                                              : themed(0xFFA3A3A3u, 0xFF4A4A4Au);
        const float room = entry.GetWidth() - 2.0f * item_pad;
        // Measured in the family it is drawn with, since the selected entry's differs and may have
        // another width.
        const std::string text = middle_ellipsis(group.entries[i], [&](std::string_view t) {
          return paint::text_width(family, cell_size, t) <= room;
        });
        paint::text_left_middle(list, ImVec2(entry.Min.x + item_pad, entry.GetCenter().y), family, cell_size,
                                text, ink);
      }
      y += well + gap;
    }
  }
  return clicked;
}

}  // namespace tintaver::sidebar::editors

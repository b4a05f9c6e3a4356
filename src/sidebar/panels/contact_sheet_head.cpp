/*
 * Works out sizes, state changes and texts for the folder head without drawing anything. The
 * filter row runs from filter_chips through chip_width to flow_chips, and folder_head_h repeats
 * that chain to reserve the height. The star range is a small drag machine: star_cell_at turns a
 * position into a cell, star_press widens or narrows the range around the stored start, and
 * star_release must follow to end the drag. The remaining functions turn paths and folder counts
 * into display text.
 */
#include "sidebar/panels/contact_sheet_head.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "sheet/civil.hpp"
#include "sidebar/kit/cards.hpp"
#include "sidebar/kit/theme.hpp"
#include "util/utf8.hpp"

namespace tintaver::sidebar::contact_sheet {
namespace {

using theme::font;
using theme::Fonts;
using theme::metric;
using theme::Metrics;

constexpr std::array<std::string_view, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

float chip_text(std::string_view label) {
  return paint::text_width(cards::kProportional, font(&Fonts::sheet_chip), label);
}

// "1 frame" or "12 frames".
std::string counted(std::size_t n, std::string_view word) {
  // The plural is always a plain "s", and zero takes it too: "0 frames".
  return n == 1 ? fmt::format("1 {}", word) : fmt::format("{} {}s", n, word);
}

// Rejects the root, dot entries and a root name such as a drive, as well as the empty component
// that a trailing slash leaves at the end of a path.
bool normal_name(const std::filesystem::path& part) {
  return !part.empty() && part != "/" && part != "." && part != ".." && !part.has_root_name();
}

// The text with every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Sequence seq = utf8_sequence(text.substr(at));
    if (seq.fault == Utf8Fault::None)
      out.append(text.substr(at, seq.length));
    else
      out += "\xEF\xBF\xBD";
    // The loop advances by the reported length for faults as well, so utf8_sequence has to return
    // at least 1 there or the loop would never end.
    at += seq.length;
  }
  return out;
}

}  // namespace

std::string rating_label(std::uint8_t min, std::uint8_t max) {
  if (min == 0 && max == 5) return "Any";
  if (min == max) return std::to_string(min);
  return fmt::format("{} \xE2\x80\x93 {}", min, max);
}

// The order here is the order on screen, and flow_chips returns its offsets in the same order. For
// the lens and rating chips the KindFilter value is only a filler.
std::vector<FilterChip> filter_chips(const SheetViewState& view) {
  using K = FilterChip::Kind;
  return {
      {K::Kind, KindFilter::All, "All", "images"},
      {K::Kind, KindFilter::Vanilla, "Vanilla", "circle-dashed"},
      {K::Kind, KindFilter::Edited, "Edited", "sparkle"},
      {K::Lens, KindFilter::All, std::string(lens_label(view.lens)), "cylinder"},
      {K::Rating, KindFilter::All, rating_label(view.rating_min, view.rating_max), {}},
  };
}

float chip_w(std::string_view label) {
  return 2.0f * metric(&Metrics::sheet_chip_pad) + metric(&Metrics::sheet_chip_glyph) +
         metric(&Metrics::sheet_chip_gap) + chip_text(label);
}

float chip_width(const FilterChip& chip) {
  switch (chip.kind) {
    case FilterChip::Kind::Lens:
      // Starts from the plain chip, swaps one side's pad for the caret's pad, then adds a gap and
      // the caret.
      return chip_w(chip.label) - metric(&Metrics::sheet_chip_pad) + metric(&Metrics::sheet_caret_pad) +
             metric(&Metrics::sheet_chip_gap) + metric(&Metrics::sheet_caret);
    case FilterChip::Kind::Rating:
      // Six cells, since the range runs from 0 to 5 inclusive.
      return 6.0f * metric(&Metrics::sheet_star_cell) + 2.0f * metric(&Metrics::sheet_star_pad) +
             metric(&Metrics::sheet_chip_gap) + chip_text(chip.label);
    case FilterChip::Kind::Kind:
      break;
  }
  return chip_w(chip.label);
}

ChipFlow flow_chips(const std::vector<FilterChip>& chips, float width) {
  ChipFlow flow;
  const float h = metric(&Metrics::sheet_chip_h), gap = metric(&Metrics::sheet_filter_gap);
  float x = 0.0f, y = 0.0f;
  for (const FilterChip& chip : chips) {
    const float w = chip_width(chip);
    // The x > 0 test keeps an overwide chip from leaving an empty line above it. With width 200,
    // gap 6 and chips of 90, 90 and 60, the second ends at 186 and fits; the third would end at
    // 252 and moves down.
    if (x > 0.0f && x + w > width) {
      x = 0.0f;
      y += h + gap;
    }
    flow.offsets.emplace_back(x, y);
    x += w + gap;
  }
  // y is the top of the last line, so its height is added once more; an empty list still counts as
  // one line.
  flow.height = y + h;
  return flow;
}

float folder_head_h(const SheetViewState& view, float card_width, float radius, SheetHead form) {
  float h = corner_inset(radius).first + metric(&Metrics::sheet_btn) + metric(&Metrics::sheet_head_bottom);
  if (view.filters_open) {
    // The chips' room is the card less both pads on each side. Laying them out at another width
    // could wrap them differently from the height reserved here.
    const float width = card_width - 2.0f * (metric(&Metrics::card_pad) + metric(&Metrics::sheet_filter_pad));
    h += metric(&Metrics::sheet_head_gap) + flow_chips(filter_chips(view), width).height;
  }
  if (form == SheetHead::Folders) h += metric(&Metrics::sheet_head_gap) + metric(&Metrics::sheet_crumb_h);
  return h;
}

void star_press(SheetViewState& view, std::uint8_t cell, std::optional<std::uint8_t> pointer_cell) {
  // Only the first press of a drag sets the start. Pressing 4 and moving to 2 gives 2 to 4; moving
  // on to 5 gives 4 to 5, because the start stays at 4.
  if (!view.rating_drag) view.rating_drag = std::min<std::uint8_t>(cell, 5);
  const std::uint8_t start = *view.rating_drag;
  const std::uint8_t current = std::min<std::uint8_t>(pointer_cell.value_or(cell), 5);
  view.rating_min = std::min(start, current);
  view.rating_max = std::max(start, current);
  view.rating_max_exclusive = false;
}

std::uint8_t star_cell_at(float x, float cells_left, float cell_w) {
  const float c = std::floor((x - cells_left) / cell_w);
  // Catches positions left of the cells and also NaN, as from 0 / 0 with a zero cell width. The
  // upper clamp comes before the cast, because converting an out-of-range float to an integer is
  // undefined.
  if (!(c > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(c, 5.0f));
}

// Without this call the next press would extend the old drag from its start.
void star_release(SheetViewState& view) {
  view.rating_drag.reset();
}

SheetDensity next_density(SheetDensity density) {
  switch (density) {
    case SheetDensity::Roomy:
      return SheetDensity::Regular;
    case SheetDensity::Regular:
      return SheetDensity::Tight;
    case SheetDensity::Tight:
      break;
  }
  return SheetDensity::Roomy;
}

std::string folder_title(const std::filesystem::path& folder) {
  const std::filesystem::path name = folder.filename();
  const std::string text = name.string();
  // A name that is not valid UTF-8 gives no title at all, whereas crumb_segments keeps it with
  // replacement characters. A path ending in a slash has an empty filename and gives "" too.
  if (!normal_name(name) || !is_utf8(text)) return {};
  return text;
}

std::vector<std::string> crumb_segments(const std::filesystem::path& folder) {
  std::vector<std::string> parts;
  for (const auto& part : folder) {
    if (!normal_name(part)) continue;
    parts.push_back(lossy_utf8(part.string()));
  }
  // The result never exceeds four entries: /a/b/c/d becomes "…", b, c, d, while /a/b/c stays
  // whole.
  if (parts.size() >= 4) {
    std::vector<std::string> cut{"\xE2\x80\xA6"};
    cut.insert(cut.end(), parts.end() - 3, parts.end());
    return cut;
  }
  return parts;
}

std::string subfolder_detail(const sheet::SubfolderSummary& folder) {
  std::string text = counted(folder.pictures, "frame");
  // Subfolders take precedence: the newest date appears only for a folder without any.
  if (folder.folders > 0) {
    text += " \xC2\xB7 " + counted(folder.folders, "folder");
  } else if (folder.newest) {
    const sheet::CivilTime c = sheet::civil_from_unix(*folder.newest);
    // Months count from 1, so July is index 6; the remainder keeps the index inside the table.
    text += fmt::format(" \xC2\xB7 {} {}", c.day, kShortMonths[static_cast<std::size_t>(c.month - 1) % 12]);
  }
  return text;
}

}  // namespace tintaver::sidebar::contact_sheet

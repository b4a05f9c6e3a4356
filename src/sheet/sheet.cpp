/*
 * Fills a sheet's entries with scan results and turns them into the filtered, sorted and
 * day-grouped indices a view draws. Groups hold indices into the entries rather than copies, so
 * they hold good only while the entries keep their places. Entries of identical bytes carry the
 * same id, and both ways of updating an entry keep their frame records equal.
 */
#include "sheet/sheet.hpp"

#include <algorithm>
#include <array>

#include "sheet/civil.hpp"
#include "util/stop.hpp"

namespace tintaver::sheet {
namespace {

const catalogue::FrameInfo* info_of(const Sheet& sheet, std::size_t i) {
  const auto& info = sheet.entries[i].info;
  return info ? &*info : nullptr;
}

// Empty both for an entry not identified yet and for a picture without a capture time; sorting and
// grouping treat the two alike.
std::optional<std::int64_t> captured_of(const Sheet& sheet, std::size_t i) {
  const auto* info = info_of(sheet, i);
  return info ? info->facts.captured : std::nullopt;
}

}  // namespace

bool Sheet::apply_scan_results(ScanHandle& handle) {
  bool any = false;
  while (auto message = handle.results.try_receive()) {
    // An index past the end is dropped here, whereas `replace_entry` treats one as a broken
    // precondition.
    if (message->index >= entries.size()) continue;
    catalogue::FrameInfo info = std::move(message->info);
    // Byte-identical pictures share one record: a twin already listed holds its
    // newest state, which the catalogue may not have written yet.
    for (const SheetEntry& e : entries)
      if (e.info && e.info->id == info.id) {
        info.frame = e.info->frame;
        break;
      }
    entries[message->index].info = std::move(info);
    any = true;
  }
  return any;
}

// The new frame spreads to the twins here, the reverse of `apply_scan_results`, where a listed
// twin's frame wins over the incoming one. The copies come first because the last line moves
// `info` away.
void Sheet::replace_entry(std::size_t index, catalogue::FrameInfo info) {
  if (index >= entries.size()) stop("a sheet entry {} of {}", index, entries.size());
  // The record is the picture's, shared by every entry of the same bytes.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (i != index && entries[i].info && entries[i].info->id == info.id) entries[i].info->frame = info.frame;
  entries[index].info = std::move(info);
}

bool is_raw_path(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 26> kExtensions = {
      "raw", "nef", "cr2", "dng", "arw", "orf", "rw2", "pef", "srw", "cr3", "raf", "3fr", "dcr",
      "mef", "mrw", "nrw", "rwl", "kdc", "x3f", "erf", "sr2", "gpr", "fff", "iiq", "rwz", "crw"};
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden file's name, not an extension: ".nef" is refused, "a.b.nef" is
  // accepted.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  for (std::string_view lower : kExtensions) {
    // Only all-lower and all-upper spellings match: "nef" and "NEF" pass, "Nef" does not.
    if (ext == lower) return true;
    std::string upper(lower);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    if (ext == upper) return true;
  }
  return false;
}

// Compares component by component, so a folder's contents stay together: "a/x" sorts before
// "a-b/x", though as plain text '-' comes before '/'. A path that is the beginning of another
// sorts first.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    const int c = ia->native().compare(ib->native());
    if (c != 0) return c < 0;
  }
  return ia == a.end() && ib != b.end();
}

bool SheetFilter::accepts(const Sheet& sheet, std::size_t index) const {
  const auto* info = info_of(sheet, index);
  // Nothing is known of such a picture yet, so it shows only under a filter for which `neutral()`
  // holds.
  if (!info) return neutral();
  const bool has_look = info->frame.look.has_value();
  if (kind == LookFilter::WithoutLook && has_look) return false;
  if (kind == LookFilter::WithLook && !has_look) return false;
  const auto& lens_of = info->facts.lens;
  if (!lens_of) {
    if (lens == LensFilterKind::Named) return false;
  } else if (lens == LensFilterKind::Unknown || (lens == LensFilterKind::Named && *lens_of != lens_name)) {
    return false;
  }
  const auto rating = static_cast<std::uint8_t>(info->frame.rating);
  if (rating < rating_low) return false;
  // The lower bound is always included. With 2 and 4 as bounds, ratings 2 and 3 pass when the
  // upper one is exclusive, and 4 as well when it is not.
  return rating_high_exclusive ? rating < rating_high : rating <= rating_high;
}

std::vector<std::size_t> filtered_indices(const Sheet& sheet, const SheetFilter& filter) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < sheet.entries.size(); ++i) {
    if (filter.accepts(sheet, i)) out.push_back(i);
  }
  return out;
}

bool sheet_order(const Sheet& sheet, const SheetSort& sort, std::size_t a, std::size_t b) {
  const auto& pa = sheet.entries[a].path;
  const auto& pb = sheet.entries[b].path;
  if (sort.key == SortKey::Path) return sort.descending ? path_less(pb, pa) : path_less(pa, pb);
  const auto ta = captured_of(sheet, a), tb = captured_of(sheet, b);
  // Equal times give false both ways, so the stable sort leaves such pictures in entry order.
  if (ta && tb) return sort.descending ? *ta > *tb : *ta < *tb;
  // Pictures without a time come last in both directions, and among themselves run by ascending
  // path.
  if (ta) return true;
  if (tb) return false;
  return path_less(pa, pb);
}

std::vector<DayGroup> group_sheet_by_day(const Sheet& sheet, const SheetFilter& filter, SortKey key,
                                         bool descending, bool group_by_day) {
  std::vector<std::size_t> indices = filtered_indices(sheet, filter);
  const SheetSort sort{key, descending};
  std::stable_sort(indices.begin(), indices.end(),
                   [&](std::size_t a, std::size_t b) { return sheet_order(sheet, sort, a, b); });
  std::vector<DayGroup> groups;
  if (indices.empty()) return groups;
  if (!group_by_day) {
    groups.push_back(DayGroup{std::move(indices), std::nullopt});
    return groups;
  }
  for (std::size_t i : indices) {
    std::optional<std::array<std::int32_t, 3>> date;
    if (const auto t = captured_of(sheet, i)) {
      const CivilTime c = civil_from_unix(*t);
      date = std::array<std::int32_t, 3>{c.year, c.month, c.day};
    }
    // Searches all groups, not just the last, because under a path sort pictures of one day need
    // not be neighbours. Appending in sorted order keeps each group sorted.
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const DayGroup& g) { return g.date == date; });
    if (group == groups.end()) {
      groups.push_back(DayGroup{{}, date});
      group = groups.end() - 1;
    }
    group->indices.push_back(i);
  }
  // Groups arise in the order their first picture appears, which under a path sort says nothing
  // about dates. Dates compare by year, month, then day, so {2024, 2, 29} precedes {2024, 3, 1};
  // the undated group stays last even when descending.
  std::stable_sort(groups.begin(), groups.end(), [&](const DayGroup& x, const DayGroup& y) {
    if (!x.date || !y.date) return x.date.has_value() && !y.date.has_value();
    return descending ? *x.date > *y.date : *x.date < *y.date;
  });
  return groups;
}

}  // namespace tintaver::sheet

// The contact-sheet model of one folder: its raw pictures with what the catalogue
// knows of each, its subfolders with their counts, and the filter, order and day
// groups the sheet is shown in.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "util/channel.hpp"

namespace tintaver::sheet {

struct SheetEntry {
  std::optional<catalogue::FrameInfo> info;  // none until the scan identified it
  std::filesystem::path path;
};

struct SubfolderSummary {
  std::optional<std::int64_t> newest;  // Unix seconds of the newest raw picture in it
  std::filesystem::path path;
  std::size_t pictures = 0;
  std::size_t folders = 0;
  std::size_t nested_pictures = 0;  // raw pictures one level further down

  bool operator==(const SubfolderSummary&) const = default;
};

struct ScanMessage {
  catalogue::FrameInfo info;
  std::size_t index = 0;
};

// What the caller keeps of a running scan: its results and its cancel flag.
struct ScanHandle {
  Channel<ScanMessage>::Receiver results;
  std::shared_ptr<std::atomic<bool>> cancel;
};

struct Sheet {
  std::filesystem::path folder;
  std::vector<SheetEntry> entries;           // sorted by path
  std::vector<SubfolderSummary> subfolders;  // sorted by path

  // Moves every result that has arrived into its entry; true when any was applied.
  bool apply_scan_results(ScanHandle& handle);
  void replace_entry(std::size_t index, catalogue::FrameInfo info);
};

// Whether the file name's extension (after its last ".", which may not be the first
// character) is one of the 26 raw extensions, in all lower or all upper case.
bool is_raw_path(const std::filesystem::path& path);

// Paths component by component, each component as bytes: IMG_10 before IMG_9, upper
// case before lower case.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

enum class LensFilterKind : std::uint8_t { Any, Unknown, Named };
// Which entries a filter keeps by their look.
enum class LookFilter : std::uint8_t { Any = 0, WithoutLook = 1, WithLook = 2 };
// What a sheet is sorted by.
enum class SortKey : std::uint8_t { CaptureTime = 0, Path = 1 };

struct SheetFilter {
  LensFilterKind lens = LensFilterKind::Any;
  std::string lens_name;  // with `Named`
  std::uint8_t rating_low = 0;
  std::uint8_t rating_high = 5;
  bool rating_high_exclusive = false;  // ratings must stay below `rating_high`
  LookFilter kind = LookFilter::Any;

  bool neutral() const {
    return lens == LensFilterKind::Any && rating_low == 0 && rating_high == 5 && !rating_high_exclusive &&
           kind == LookFilter::Any;
  }
  bool accepts(const Sheet& sheet, std::size_t index) const;
};

struct SheetSort {
  SortKey key = SortKey::CaptureTime;
  bool descending = false;
};

struct DayGroup {
  std::vector<std::size_t> indices;
  std::optional<std::array<std::int32_t, 3>> date;  // year, month, day; none: no capture time
};

std::vector<std::size_t> filtered_indices(const Sheet& sheet, const SheetFilter& filter);
bool sheet_order(const Sheet& sheet, const SheetSort& sort, std::size_t a, std::size_t b);
std::vector<DayGroup> group_sheet_by_day(const Sheet& sheet, const SheetFilter& filter, SortKey key,
                                         bool descending, bool group_by_day);

}  // namespace tintaver::sheet

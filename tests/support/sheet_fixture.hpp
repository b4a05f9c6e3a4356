// A listed folder for the contact sheet's tests and benchmarks: `n` scanned raw
// pictures DSCF4178.RAF, DSCF4179.RAF, … under /pictures, taken a second apart from
// noon of 4 July 2024 UTC, spread over `days` consecutive days.
#pragma once

#include <fmt/format.h>

#include "sheet/sheet.hpp"

namespace tintaver::testing {

inline constexpr std::int64_t kSheetNoon = 1'720'094'400;  // 4 July 2024, 12:00 UTC

inline sheet::Sheet sample_sheet(std::size_t n, std::size_t days = 1) {
  sheet::Sheet s;
  s.folder = "/pictures";
  for (std::size_t i = 0; i < n; ++i) {
    catalogue::FrameInfo info;
    info.facts.captured =
        kSheetNoon + static_cast<std::int64_t>(i % days) * 86'400 + static_cast<std::int64_t>(i);
    s.entries.push_back(sheet::SheetEntry{info, s.folder / fmt::format("DSCF{}.RAF", 4178 + i)});
  }
  return s;
}

}  // namespace tintaver::testing

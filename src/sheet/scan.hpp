// Listing a folder into a contact sheet, and the "contact-sheet-scan" thread that
// identifies its pictures one by one through the catalogue.
#pragma once

#include <filesystem>
#include <optional>

#include "sheet/sheet.hpp"
#include "util/result.hpp"

namespace tintaver::sheet {

inline constexpr std::string_view kScanTarget = "tintaver::sheet::scan";

// The raw pictures and the subfolders directly in the folder, each sorted by path.
// Reads directory entries only (and the modification time of each picture inside a
// subfolder); no picture is opened.
Result<Sheet> scan_folder(const std::filesystem::path& folder);

// Starts a detached thread that identifies every entry of the sheet, in entry order,
// and sends each result; it stops at the cancel flag or when the handle is dropped.
ScanHandle start_sheet_scan(const Sheet& sheet, catalogue::SharedCatalogue catalogue);

// The sheet a window shows and the scan that fills it.
struct ListedSheet {
  std::optional<Sheet> sheet;
  std::optional<ScanHandle> scan;
};

// Lists the folder into the state and starts its scan, cancelling the previous one;
// a folder that cannot be listed or holds nothing to show is reported on standard
// error and leaves the state as it was.
void load_sheet_for_demo(ListedSheet& state, const std::filesystem::path& folder,
                         catalogue::SharedCatalogue catalogue);

}  // namespace tintaver::sheet

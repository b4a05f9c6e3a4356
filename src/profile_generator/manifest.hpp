// Stock manifests of the profile generator: reading "manifest.toml" into a
// `StockManifest` and finding the stock folders of one type folder.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <vector>

#include "profile_generator/stock_data.hpp"
#include "util/result.hpp"

namespace tintaver::profile_generator {

Result<StockManifest> read_stock_manifest(const std::filesystem::path& path);

// Appends every sub-folder of `type_folder` that holds a readable manifest; a
// manifest that fails is reported on `err` and skipped.
void list_stocks(const std::filesystem::path& type_folder, std::vector<SourceStock>& stocks,
                 std::ostream& err);

}  // namespace tintaver::profile_generator

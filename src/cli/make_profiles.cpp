#include "cli/make_profiles.hpp"

#include <fmt/format.h>

#include <iostream>

#include "cli/options.hpp"
#include "profile_generator/make_profiles.hpp"

namespace tintaver::cli {

namespace fs = std::filesystem;

fs::path project_data_folder() {
  return fs::path(TINTAVER_PROJECT_DIR) / "data";
}

int run_make_profiles(const std::vector<std::string>& args, const fs::path& data) {
  profile_generator::MakeProfilesArgs options;
  if (const std::string* stock = option_value(args, "--stock")) options.stock = *stock;
  options.force = has_flag(args, "--force");
  const fs::path source = data / "source";
  const fs::path output = data / "profiles_generated";
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    fmt::print(stderr,
               "ERROR: Source data directory not found: {}\nExpected CSV source data in data/source/\n",
               source.string());
    return kExitFailed;
  }
  fs::create_directories(output, ec);
  if (ec) {
    fmt::print(stderr, "ERROR: Failed to create output directory: {}\n", ec.message());
    return kExitFailed;
  }
  const int failed =
      profile_generator::make_profiles(source, data / "profiles", output, options, {std::cout, std::cerr});
  std::cout.flush();
  // A stock that failed costs only itself: its line says why, and the run has done
  // what it could. A run that found no stock to make did nothing it was asked.
  return failed == profile_generator::kNoStockToMake ? kExitFailed : kExitOk;
}

}  // namespace tintaver::cli

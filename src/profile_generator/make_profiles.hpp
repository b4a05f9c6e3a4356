// The profile generator run: lists the stocks of the source folder, decides which
// need (re)generating, runs each stock's pipeline (papers, then negatives, then
// positives) and writes the profile files into the output folder.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "profile_generator/stock_data.hpp"

namespace tintaver::profile_generator {

struct MakeProfilesArgs {
  std::optional<std::string> stock;
  bool force = false;
};

struct Console {
  std::ostream& out;
  std::ostream& err;
};

// The spectrum of a named illuminant normalised to mean 1; unknown names warn on
// `err` and fall back to D50.
std::vector<double> illuminant_or_d50(const std::string& name, std::ostream& err);

// The suffixes of the files a stock is complete with, in checking order.
std::vector<std::string> profile_suffixes(const StockManifest& manifest);

// What make_profiles returns when it found no stock to make (none in the source
// folder, or none matching the filter).
inline constexpr int kNoStockToMake = -1;

// Runs the generator; returns the number of stocks that failed, or kNoStockToMake.
int make_profiles(const std::filesystem::path& source, const std::filesystem::path& profiles,
                  const std::filesystem::path& output, const MakeProfilesArgs& args, Console console);

// A profile record rebuilt from a loaded profile, widened to 64 bits; no layers.
StockProfileData record_from_profile(const film_data::Profile& p);

}  // namespace tintaver::profile_generator

// The profile file writer: builds the whole JSON document of one stock (metadata,
// info, data) in memory with four-space indentation, shortest round-trip numbers and
// bare NaN tokens for unmeasured values, and writes it atomically.
#pragma once

#include <filesystem>
#include <string>

#include "profile_generator/stock_data.hpp"
#include "util/result.hpp"

namespace tintaver::profile_generator {

// Shortest round-trip text of a number: plain decimal for magnitudes from 1e-5
// (1e-6 for 32-bit values) below 1e16 (1e13), else d.ddde±x; non-finite as null.
std::string json_number(double v);
std::string json_number(float v);

// The date of `seconds_since_epoch` (UTC) as YYYY-MM-DD.
std::string utc_date(long long seconds_since_epoch);

// The profile document as text, ending in one line feed.
std::string profile_json_text(const std::string& profile_id, const StockManifest& manifest,
                              const StockProfileData& data, const std::string& created);

// Writes the document to `path` through a temporary file renamed into place, so that
// a failed write never leaves a half-written profile.
Status write_profile_json(const std::filesystem::path& path, const std::string& profile_id,
                          const StockManifest& manifest, const StockProfileData& data);

}  // namespace tintaver::profile_generator

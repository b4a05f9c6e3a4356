// The neutral enlarger filtration per paper, enlarger illuminant and film: the Y, M
// and C values in CC that print a mid-grey patch neutral. Renders look them up in the
// built-in copy; the calibration command and the filter adjuster rewrite the file.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tintaver::film_data {

using NeutralFilters = std::array<float, 3>;  // Y, M, C in CC
// paper id -> illuminant name -> film id -> filters
using NeutralFilterTable =
    std::map<std::string, std::map<std::string, std::map<std::string, NeutralFilters>>>;

inline constexpr NeutralFilters kFallbackNeutralFilters{30.1f, 30.1f, 0.0f};
inline constexpr std::string_view kNeutralFiltersFile = "data/enlarger_neutral_ymc_filters.json";
inline constexpr std::string_view kNeutralGroup = "neutral";
inline constexpr std::string_view kNeutralBuiltinName = "enlarger_neutral_ymc_filters.json";

// The built-in copy of the table file.
std::string_view builtin_neutral_table_text();

// The whole table; every film entry must be an array of exactly three numbers.
Result<NeutralFilterTable> parse_neutral_table(std::string_view text);

// The built-in filtration for the triple. A missing entry or an unreadable table gives
// the fallback after two warning lines on standard error.
NeutralFilters neutral_filters_for(std::string_view paper, std::string_view illuminant,
                                   std::string_view film);

// Replaces or adds one entry of the table file (values rounded to 4 decimals) and
// rewrites the file whole with sorted keys; returns the values given.
Result<NeutralFilters> store_neutral_filters(std::string_view paper, std::string_view illuminant,
                                             std::string_view film, const NeutralFilters& ymc,
                                             const std::filesystem::path& file = kNeutralFiltersFile);

// Adds `delta` to the file's entry (the fallback when missing), clamps each value to
// 0..200 CC, rewrites the file and reports the change on standard error.
Result<NeutralFilters> adjust_neutral_filters(std::string_view paper, std::string_view illuminant,
                                              std::string_view film, const NeutralFilters& delta,
                                              const std::filesystem::path& file = kNeutralFiltersFile);

}  // namespace tintaver::film_data

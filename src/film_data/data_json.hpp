// How the film-data files (profiles, the neutral filtration table) read and write
// JSON through the JSON module: their reading rules, and the wording of their failures,
// which point at the last character of the offending text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace tintaver::film_data {

// Nesting to 127 levels; the text is checked as UTF-8 whole before it is read; "-0"
// is the integer 0.
inline constexpr json::Rules kDataRules{.max_depth = 127, .check_utf8 = false, .minus_zero_is_integer = true};

// Numbers with decimal exponents from -5 to 16 are written out in full.
inline constexpr json::PlainRange kDataPlainRange{.lowest = -5, .highest = 16};

// "{message} at line {} column {}" for the character at `offset` of `text`; an offset
// past the end names the last character (column 0 for an empty text).
Error data_error_at(std::string_view text, std::size_t offset, std::string_view message);

// How a value is named in "invalid type: {}, expected {}" messages: strings as
// written, floats in their plain range.
std::string describe_data_value(const json::Value& v);

// Parses one complete data file by the data rules, failures worded as above.
Result<json::Located> parse_data_json(std::string_view text);

// Pretty text with `indent` spaces per level and numbers in their plain range.
std::string write_data_json(const json::Value& v, int indent);

}  // namespace tintaver::film_data

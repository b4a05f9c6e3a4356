/*
 * Wraps the shared JSON module for film data: it parses with fixed rules, turns a syntax fault
 * into a message with line and column, and writes values with a fixed plain number range. On a
 * failed parse, the fault gives both the wording and the offset, which are then joined into one
 * error.
 */
#include "film_data/data_json.hpp"

#include <algorithm>
#include <cmath>

namespace tintaver::film_data {
namespace {

std::string_view data_fault_text(const json::SyntaxFault& f) {
  // Tested before the fault kind, so this wording wins whatever kind was reported.
  if (f.after_leading_zero) return "invalid number";
  switch (f.fault) {
    case json::Fault::EofAfterBracket:
      return "EOF while parsing a list";
    case json::Fault::EofNumber:
      return "EOF while parsing a value";
    case json::Fault::LoneTrailingSurrogate:
      return "lone trailing surrogate in hex escape";
    case json::Fault::UnpairedLeadingSurrogate:
      return "unexpected end of hex escape";
    default:
      return json::fault_text(f.fault);
  }
}

// Faults found once their token was read point at its last character.
std::size_t data_fault_offset(const json::SyntaxFault& f) {
  switch (f.fault) {
    case json::Fault::NumberOutOfRange:
    case json::Fault::LoneTrailingSurrogate:
    case json::Fault::UnpairedLeadingSurrogate:
    case json::Fault::LoneLeadingSurrogate:
      // These offsets lie one past the token, so an offset of 5 is reported as 4.
      return f.offset - 1;
    default:
      return f.offset;
  }
}

}  // namespace

Error data_error_at(std::string_view text, std::size_t offset, std::string_view message) {
  // Must come first: with an empty text, size() - 1 below would wrap around.
  if (text.empty()) return error("{} at line 1 column 0", message);
  // For a text of 2 characters, offset 2 is clamped to 1, the last character.
  const json::Position p = json::position_at(text, std::min(offset, text.size() - 1));
  return error("{} at line {} column {}", message, p.line, p.column);
}

std::string describe_data_value(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Float:
      return fmt::format("floating point `{}`", std::isfinite(v.as_float())
                                                    ? json::format_double(v.as_float(), kDataPlainRange)
                                                    : "null");
    case json::Kind::String:
      return fmt::format("string \"{}\"", v.as_string());
    default:
      return json::describe(v);
  }
}

Result<json::Located> parse_data_json(std::string_view text) {
  auto read = json::parse_located(text, kDataRules);
  if (const auto* f = std::get_if<json::SyntaxFault>(&read))
    return data_error_at(text, data_fault_offset(*f), data_fault_text(*f));
  // The fault alternative has already returned, so the variant holds the parsed document here and
  // can be moved out.
  return std::get<json::Located>(std::move(read));
}

std::string write_data_json(const json::Value& v, int indent) {
  return json::write_pretty(v, 0, json::PrettyStyle{.indent = indent, .plain = kDataPlainRange});
}

}  // namespace tintaver::film_data

/*
 * Writes shot facts and frames as compact JSON and reads them back. Both readers first pass the
 * text through `record_members`, which reduces the object and array forms to one list of named
 * values, and then convert each value by its field name. The first problem ends the read with an
 * error, so a caller never gets a half-filled record.
 */
#include "catalogue/picture.hpp"

#include <fmt/format.h>

#include <array>
#include <set>

namespace tintaver::catalogue {
namespace {

namespace json = tintaver::json;

// Indexed by the numeric value of `Rating` in both directions, so the order here must match the
// enum: "Three" sits at index 3 and reads as Rating::Three.
constexpr std::array<std::string_view, 6> kRatingNames = {"Unrated", "One", "Two", "Three", "Four", "Five"};

Error invalid_type(const json::Value& v, std::string_view expected) {
  return Error{fmt::format("invalid type: {}, expected {}", json::describe(v), expected)};
}

// The members of a record as (name, value) in text order, from an object or from an
// array of the values in field order.
struct RecordMembers {
  std::vector<std::pair<std::string, json::Value>> members;
};

Result<RecordMembers> record_members(std::string_view text, std::string_view record,
                                     std::span<const std::string_view> fields) {
  const auto first = text.find_first_not_of(" \t\r\n");
  RecordMembers out;
  if (first != std::string_view::npos && text[first] == '[') {
    auto v = json::parse(text);
    if (!v) return v.error();
    const auto& items = v->as_array();
    // This bound keeps fields[i] in range below. A shorter array is accepted: `["Two"]` gives a
    // rating alone, and the look keeps its default.
    if (items.size() > fields.size())
      return Error{fmt::format("invalid length {}, expected {}", items.size(), record)};
    for (std::size_t i = 0; i < items.size(); ++i) out.members.emplace_back(std::string(fields[i]), items[i]);
    return out;
  }
  // Neither form fits, or the text is blank. Parsing it anyway lets a syntax error be reported as
  // such; only well-formed JSON of another type gets the type error.
  if (first == std::string_view::npos || text[first] != '{') {
    auto v = json::parse(text);
    if (!v) return v.error();
    return invalid_type(*v, record);
  }
  auto members = json::parse_members(text);
  if (!members) return members.error();
  std::set<std::string> seen;
  for (json::TextMember& m : *members) {
    bool known = false;
    for (std::string_view f : fields) known = known || f == m.key;
    // Unknown keys are dropped before the duplicate check, so repeating one is no error, while a
    // second "lens" is refused even when its value equals the first.
    if (!known) continue;
    if (!seen.insert(m.key).second)
      return Error{fmt::format("duplicate field `{}`{}", m.key, json::position_suffix(m.key_position))};
    out.members.emplace_back(std::move(m.key), std::move(m.value));
  }
  return out;
}

// A rating as its name, or as an object with the name as its only key and null as
// its value.
Result<Rating> rating_from(const json::Value& v) {
  std::string_view name;
  if (v.kind() == json::Kind::String) {
    name = v.as_string();
  } else if (v.kind() == json::Kind::Object && v.as_object().size() == 1 &&
             v.as_object().begin()->value.is_null()) {
    name = v.as_object().begin()->key;
  } else {
    return invalid_type(v, "enum Rating");
  }
  for (std::size_t i = 0; i < kRatingNames.size(); ++i) {
    if (kRatingNames[i] == name) return static_cast<Rating>(i);
  }
  return Error{fmt::format(
      "unknown variant `{}`, expected one of `Unrated`, `One`, `Two`, `Three`, `Four`, `Five`", name)};
}

}  // namespace

std::string_view rating_name(Rating r) {
  return kRatingNames[static_cast<std::size_t>(r)];
}

// An absent value is written as a bare null, not left out, so empty facts give
// `{"captured":null,"lens":null}`, which `read_facts_json` turns back into empty facts.
std::string write_facts(const Facts& facts) {
  const std::string captured = facts.captured ? std::to_string(*facts.captured) : "null";
  const std::string lens = facts.lens ? json::quote(*facts.lens) : "null";
  return fmt::format("{{\"captured\":{},\"lens\":{}}}", captured, lens);
}

std::string write_frame(const Frame& frame) {
  const std::string look = frame.look ? look::write_look(*frame.look) : "null";
  return fmt::format("{{\"rating\":{},\"look\":{}}}", json::quote(rating_name(frame.rating)), look);
}

Result<Facts> read_facts_json(std::string_view text) {
  static constexpr std::array<std::string_view, 2> kFields = {"captured", "lens"};
  auto members = record_members(text, "struct Facts", kFields);
  if (!members) return members.error();
  Facts facts;
  for (const auto& [name, v] : members->members) {
    if (v.is_null()) continue;
    if (name == "captured") {
      // Non-negative and negative numbers arrive as different kinds. The bound guards the cast to
      // a signed value: 9223372036854775807 is kept, one more is refused.
      if (v.kind() == json::Kind::Unsigned && v.as_unsigned() <= static_cast<std::uint64_t>(INT64_MAX)) {
        facts.captured = static_cast<std::int64_t>(v.as_unsigned());
      } else if (v.kind() == json::Kind::Negative) {
        facts.captured = v.as_negative();
      } else {
        return invalid_type(v, "i64");
      }
    } else {
      if (v.kind() != json::Kind::String) return invalid_type(v, "a string");
      facts.lens = v.as_string();
    }
  }
  return facts;
}

Result<Frame> read_frame_json(std::string_view text) {
  static constexpr std::array<std::string_view, 2> kFields = {"rating", "look"};
  auto members = record_members(text, "struct Frame", kFields);
  if (!members) return members.error();
  Frame frame;
  for (const auto& [name, v] : members->members) {
    // A null rating is not skipped as a null look is: it reaches `rating_from`, which refuses it.
    if (name == "rating") {
      auto r = rating_from(v);
      if (!r) return r.error();
      frame.rating = *r;
    } else if (!v.is_null()) {
      if (v.kind() != json::Kind::Object) return invalid_type(v, "a map");
      frame.look = look::look_from_value(v);
    }
  }
  return frame;
}

}  // namespace tintaver::catalogue

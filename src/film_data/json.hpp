// A compact JSON value tree for the film-data files (profiles, the neutral filtration
// table): a strict parser that keeps where each value ends so that readers can point
// at the offending text, and a pretty writer with sorted keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tintaver::film_data::json {

enum class Kind : std::uint8_t { Null, Bool, Integer, Float, String, Array, Object };

struct Member;

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  bool negative = false;        // sign of an integer
  std::uint64_t magnitude = 0;  // absolute value of an integer
  double number = 0.0;          // value of a float
  std::string text;             // value of a string
  std::vector<Value> items;     // elements of an array
  std::vector<Member> members;  // members of an object, in the order written
  std::size_t end = 0;          // byte offset of the value's last character

  // The last member named `key`, or nullptr (a later duplicate wins).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // The member named `key`, appended as null when absent.
  Value& member(std::string_view key);
  bool is_number() const { return kind == Kind::Integer || kind == Kind::Float; }
  // A number as a double (an integer converted directly).
  double as_double() const;
  // A number as the nearest 32-bit float: a float rounded from its double, an integer
  // converted directly; beyond the float range it is infinite.
  float as_f32() const;
};

struct Member {
  std::string key;
  std::size_t key_end = 0;
  Value value;
};

Value float_value(double v);

// The JSON text of a parsed number, shortest form that reads back the same.
std::string number_text(const Value& v);

// How a value is named in "invalid type: {}, expected {}" messages.
std::string describe(const Value& v);

// "{message} at line {} column {}" for the character at `offset` of `text`.
Error error_at(std::string_view text, std::size_t offset, std::string_view message);

// A description of the first invalid UTF-8 sequence of `bytes`, or nothing when valid.
std::optional<std::string> utf8_error(std::string_view bytes);

// Parses one complete JSON text. Nesting is limited to 127 levels; after the value
// only white space may follow. Errors carry their line and column.
Result<Value> parse(std::string_view text);

// Pretty text with `indent` spaces per level, object members in ascending byte order
// of their keys (a later duplicate wins), non-finite floats as null, and no line feed
// after the last character.
std::string write_sorted_pretty(const Value& v, int indent);

}  // namespace tintaver::film_data::json

// The JSON value tree, its text reader and its writers. Objects keep their members
// ordered by key in byte order; numbers are non-negative integers, negative integers
// or 64-bit floats. Reading failures carry their line and column in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace tintaver::look::json {

class Value;
struct Member;

using Array = std::vector<Value>;

// A map from key to value kept sorted by key (byte order); a key is held once.
class Object {
 public:
  // Defined once `Member` is complete.
  Object();
  ~Object();
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // An object of the members in any order; of repeated keys the last one stays.
  static Object from_members(std::vector<Member> members);
  // Inserts the member, or replaces the value of a member with the same key.
  void insert_or_assign(std::string key, Value value);
  bool erase(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  std::size_t size() const;
  bool empty() const;
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;
  std::vector<Member>::iterator begin();
  std::vector<Member>::iterator end();

  bool operator==(const Object& other) const;

 private:
  std::vector<Member>::iterator lower_bound(std::string_view key);
  std::vector<Member>::const_iterator lower_bound(std::string_view key) const;

  std::vector<Member> members_;
};

enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Negative, Float, String, Array, Object };

// One JSON value. Whole numbers are held as `Unsigned` when non-negative and as
// `Negative` when below zero; every other number as `Float`.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(std::uint64_t n) : v_(n) {}
  // A negative integer; a non-negative one is held as `Unsigned`.
  static Value integer(std::int64_t n);
  Value(double x) : v_(x) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_number() const { return kind() == Kind::Unsigned || kind() == Kind::Negative || kind() == Kind::Float; }

  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_negative() const { return std::get<std::int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  // Any number as a 64-bit float.
  double as_number() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member&) const = default;
};

inline Object::Object() = default;
inline Object::~Object() = default;
inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;

// Where a token starts in the text: both counted from 1, the column in bytes.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
  bool operator==(const Position&) const = default;
};

// How a reading failure names an unexpected value: "null", "boolean `true`",
// "integer `3`", "floating point `2.5`", "string \"x\"", "sequence" or "map".
std::string describe(const Value& v);

// " at line {} column {}", appended to a failure text that came from reading text.
std::string position_suffix(Position p);

// Parses JSON text into the value tree; a key repeated within one object keeps its
// later value. Nesting deeper than `kMaxDepth` fails.
inline constexpr int kMaxDepth = 128;
Result<Value> parse(std::string_view text);
// The same, but a key repeated within any object fails with "duplicate field `{}`".
Result<Value> parse_unique(std::string_view text);

// One member of a root object as it stands in the text, positions included.
struct TextMember {
  std::string key;
  Position key_position;
  Value value;
  Position value_position;
  std::string_view value_text;  // the value exactly as it stands in the text
};

// Parses JSON text whose root is an object and returns its members in text order,
// repeated keys kept; a value nested in a member is parsed like `parse` does.
Result<std::vector<TextMember>> parse_members(std::string_view text);

// Shortest decimal that reads back as the same 64-bit (or 32-bit) float; whole
// values carry a trailing ".0". Non-finite values print as "NaN", "inf" or "-inf".
std::string format_double(double x);
std::string format_float(float x);

// A JSON string literal with the required escapes.
std::string quote(std::string_view s);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values
// beyond U+10FFFF).
bool is_utf8(std::string_view bytes);

// Writes the tree as text: compact without any white space, or pretty with
// two-space indentation. Non-finite floats are written as null. A pretty value
// nested `level` deep indents its inner lines by two more spaces per level.
std::string write_compact(const Value& v);
std::string write_pretty(const Value& v, int level = 0);

}  // namespace tintaver::look::json

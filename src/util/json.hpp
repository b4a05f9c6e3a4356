// The JSON module: the value tree, one text reader and the writers. Objects of the
// tree keep their members ordered by key in byte order; numbers are non-negative
// integers, negative integers or 64-bit floats. The reader also gives the value as it
// stands in the text (members in text order, repeats kept, byte offsets) for readers
// that point at the offending text; its failures are faults at a byte offset, which
// `parse` words with their line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace tintaver::json {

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
  bool is_number() const {
    return kind() == Kind::Unsigned || kind() == Kind::Negative || kind() == Kind::Float;
  }

  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_negative() const { return std::get<std::int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  // Any number as a 64-bit float.
  double as_number() const;
  // Any number as the nearest 32-bit float: a float rounded from its 64 bits, an
  // integer converted directly; beyond the 32-bit range it is infinite.
  float as_f32() const;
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

// The 32-bit float nearest to `d`, overflowing to infinity as IEEE rounding does
// (a plain conversion of an out-of-range double is undefined).
float nearest_f32(double d);

// Where a token starts in the text: both counted from 1, the column in bytes.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
  bool operator==(const Position&) const = default;
};

// The line and column of the byte at `offset` (the text's length for its end).
Position position_at(std::string_view text, std::size_t offset);

// How a reading failure names an unexpected value: "null", "boolean `true`",
// "integer `3`", "floating point `2.5`", "string \"x\"", "sequence" or "map".
std::string describe(const Value& v);

// " at line {} column {}", appended to a failure text that came from reading text.
std::string position_suffix(Position p);

// ---- Reading ------------------------------------------------------------------

// Nesting deeper than this fails, unless the rules of a reader say otherwise.
inline constexpr int kMaxDepth = 128;

// Where readers of this program differ in what text they take.
struct Rules {
  // Arrays and objects nested deeper than this fail with "recursion limit exceeded".
  int max_depth = kMaxDepth;
  // Whether the bytes of a string must be well-formed UTF-8 (text checked whole
  // beforehand need not be checked again).
  bool check_utf8 = true;
  // Whether "-0" is the integer 0 rather than the float -0.0.
  bool minus_zero_is_integer = false;
};

// What made the text fail to read.
enum class Fault : std::uint8_t {
  EofValue,         // the text ends where a value is due
  EofAfterBracket,  // the text ends right after an array's '['
  EofNumber,        // the text ends inside a number
  EofList,          // the text ends inside an array
  EofObject,        // the text ends inside an object
  EofString,        // the text ends inside a string
  ExpectedValue,
  ExpectedIdent,  // a misspelt true, false or null
  ExpectedColon,
  ExpectedCommaOrBracket,
  ExpectedCommaOrBrace,
  KeyMustBeString,
  TrailingComma,
  TrailingCharacters,
  RecursionLimit,
  InvalidNumber,
  NumberOutOfRange,
  ControlCharacter,  // a raw character below U+0020 in a string
  InvalidEscape,
  LoneTrailingSurrogate,     // an escaped U+DC00 to U+DFFF with no leading half
  UnpairedLeadingSurrogate,  // an escaped leading half with no escape after it
  LoneLeadingSurrogate,      // an escaped leading half followed by no trailing half
  InvalidUtf8,               // a string byte sequence that is not UTF-8
};

// A failure to read, at `offset`: the byte the reader stopped at (the text's length
// at its end). `start` is where the number being read began; `after_leading_zero`
// tells that the offending byte is a digit right after a number's leading zero.
struct SyntaxFault {
  Fault fault = Fault::ExpectedValue;
  std::size_t offset = 0;
  std::size_t start = 0;
  bool after_leading_zero = false;
};

// The text of a fault as `parse` words it (the position is added apart).
std::string_view fault_text(Fault fault);

struct LocatedMember;

// A value as it stands in the text: an object's members in text order with repeated
// keys kept, and the byte offsets of the value's first and last character.
struct Located {
  Value value;                         // a scalar, or an empty array or object
  std::vector<Located> items;          // elements of an array
  std::vector<LocatedMember> members;  // members of an object, in text order
  std::size_t start = 0;
  std::size_t end = 0;

  Kind kind() const { return value.kind(); }
  bool is_number() const { return value.is_number(); }
  // The last member named `key`, or nullptr (a later repeat wins, as in the tree).
  const Located* find(std::string_view key) const;
};

struct LocatedMember {
  std::string key;
  std::size_t key_start = 0;  // the opening quote
  std::size_t key_end = 0;    // the closing quote
  Located value;
};

// Reads one complete JSON text: after the value only white space may follow.
std::variant<Located, SyntaxFault> parse_located(std::string_view text, const Rules& rules = {});

// The value tree of a located value (repeated keys keep their last value).
Value to_value(Located located);

// Parses JSON text into the value tree; a key repeated within one object keeps its
// later value. Nesting deeper than `kMaxDepth` fails.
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

// ---- Writing ------------------------------------------------------------------

// The decimal exponents whose numbers are written out in full; the shortest digits
// of a number outside them are written with an exponent ("1e-5").
struct PlainRange {
  int lowest = -4;
  int highest = 15;
};

// Shortest decimal that reads back as the same 64-bit (or 32-bit) float; whole
// values carry a trailing ".0". Non-finite values print as "NaN", "inf" or "-inf".
std::string format_double(double x, PlainRange plain = {});
std::string format_float(float x);

// A JSON string literal with the required escapes.
std::string quote(std::string_view s);

// How pretty text is laid out: spaces per level and the range of plain numbers.
struct PrettyStyle {
  int indent = 2;
  PlainRange plain;
};

// Writes the tree as text: compact without any white space, or pretty with one line
// per element. Non-finite floats are written as null. A pretty value nested `level`
// deep indents its inner lines by one more step per level.
std::string write_compact(const Value& v);
std::string write_pretty(const Value& v, int level = 0, PrettyStyle style = {});

}  // namespace tintaver::json

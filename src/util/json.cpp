// The JSON value tree, its text reader and its writers.
#include "util/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "util/utf8.hpp"

namespace tintaver::json {

// ---- Object -----------------------------------------------------------------

std::vector<Member>::iterator Object::lower_bound(std::string_view key) {
  // Binary search that relies on `members_` being sorted by key. It gives the first member whose
  // key is not less than `key`, which is also the place where a missing key belongs.
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
}

std::vector<Member>::const_iterator Object::lower_bound(std::string_view key) const {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
}

// The lower bound may be the end or a member with a greater key, so the key is compared again
// before its value is returned. The pointer goes into `members_` and stops being valid once a
// member is inserted or erased.
const Value* Object::find(std::string_view key) const {
  auto it = lower_bound(key);
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value* Object::find(std::string_view key) {
  auto it = lower_bound(key);
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Object Object::from_members(std::vector<Member> members) {
  // The sort must be stable: equal keys keep their input order, so the loop below meets the latest
  // one last and lets it overwrite. Members b=1, a=2, b=3 sort to a=2, b=1, b=3 and end as a=2,
  // b=3.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  Object out;
  for (Member& m : members) {
    if (!out.members_.empty() && out.members_.back().key == m.key) {
      out.members_.back().value = std::move(m.value);
    } else {
      out.members_.push_back(std::move(m));
    }
  }
  return out;
}

void Object::insert_or_assign(std::string key, Value value) {
  auto it = lower_bound(key);
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
    return;
  }
  // Inserting at the lower bound keeps the vector sorted, which every lookup depends on. The key
  // is moved only here, after the search and the comparison have used it.
  members_.insert(it, Member{std::move(key), std::move(value)});
}

bool Object::erase(std::string_view key) {
  auto it = lower_bound(key);
  if (it == members_.end() || it->key != key) return false;
  members_.erase(it);
  return true;
}

std::size_t Object::size() const {
  return members_.size();
}
bool Object::empty() const {
  return members_.empty();
}
std::vector<Member>::const_iterator Object::begin() const {
  return members_.begin();
}
std::vector<Member>::const_iterator Object::end() const {
  return members_.end();
}
// Mutable iteration also exposes the keys. Callers may change values through it, but a changed key
// could break the sort order that `lower_bound` needs.
std::vector<Member>::iterator Object::begin() {
  return members_.begin();
}
std::vector<Member>::iterator Object::end() {
  return members_.end();
}
// Both sides are sorted with unique keys, so comparing the vectors element by element ignores the
// order in which members were added.
bool Object::operator==(const Object& other) const {
  return members_ == other.members_;
}

// ---- Value ------------------------------------------------------------------

Value Value::integer(std::int64_t n) {
  // Zero and above go to the unsigned alternative, so a number has one integer form. Equality
  // compares the variant alternative too, and 5 held as signed would differ from 5 held as
  // unsigned.
  if (n >= 0) return Value(static_cast<std::uint64_t>(n));
  Value v;
  v.v_ = n;
  return v;
}

// Integers beyond 2^53 in magnitude may be rounded here, since a double has 53 significant bits.
// Callers check `is_number` first; another kind ends in `stop`.
double Value::as_number() const {
  switch (kind()) {
    case Kind::Unsigned:
      return static_cast<double>(as_unsigned());
    case Kind::Negative:
      return static_cast<double>(as_negative());
    case Kind::Float:
      return as_float();
    default:
      stop("a JSON value that is not a number is not read as one");
  }
}

// Integers convert straight to float, because going through a double could round twice. For 2^54 +
// 2^30 + 1, a double drops the final 1 and leaves an exact tie that rounds down to 2^54, while the
// direct conversion rounds up to 2^54 + 2^31.
float Value::as_f32() const {
  switch (kind()) {
    case Kind::Unsigned:
      return static_cast<float>(as_unsigned());
    case Kind::Negative:
      return static_cast<float>(as_negative());
    case Kind::Float:
      return nearest_f32(as_float());
    default:
      stop("a JSON value that is not a number is not read as one");
  }
}

float nearest_f32(double d) {
  constexpr double kOverflow = 0x1.ffffffp127;  // halfway between FLT_MAX and 2^128
  // The comparison includes the halfway point because a tie there rounds to even, which is
  // infinity. NaN fails the comparison and passes through the cast below.
  if (std::fabs(d) >= kOverflow)
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

Position position_at(std::string_view text, std::size_t offset) {
  Position p;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < offset && k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++p.line;
      line_start = k + 1;
    }
  }
  p.column = offset - line_start + 1;
  return p;
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return fmt::format("boolean `{}`", v.as_bool());
    case Kind::Unsigned:
      return fmt::format("integer `{}`", v.as_unsigned());
    case Kind::Negative:
      return fmt::format("integer `{}`", v.as_negative());
    case Kind::Float:
      // `format_double` keeps a trailing ".0", so the float 2.0 is described as `2.0` and can be
      // told from the integer `2`.
      return fmt::format("floating point `{}`", format_double(v.as_float()));
    case Kind::String:
      return "string " + quote(v.as_string());
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

std::string position_suffix(Position p) {
  return fmt::format(" at line {} column {}", p.line, p.column);
}

// ---- Reader -----------------------------------------------------------------

std::string_view fault_text(Fault fault) {
  // Several faults share one wording. Code that must tell them apart has to look at the `Fault`
  // value, not at this text.
  switch (fault) {
    case Fault::EofValue:
    case Fault::EofAfterBracket:
      return "EOF while parsing a value";
    case Fault::EofNumber:
    case Fault::InvalidNumber:
      return "invalid number";
    case Fault::EofList:
      return "EOF while parsing a list";
    case Fault::EofObject:
      return "EOF while parsing an object";
    case Fault::EofString:
      return "EOF while parsing a string";
    case Fault::ExpectedValue:
      return "expected value";
    case Fault::ExpectedIdent:
      return "expected ident";
    case Fault::ExpectedColon:
      return "expected `:`";
    case Fault::ExpectedCommaOrBracket:
      return "expected `,` or `]`";
    case Fault::ExpectedCommaOrBrace:
      return "expected `,` or `}`";
    case Fault::KeyMustBeString:
      return "key must be a string";
    case Fault::TrailingComma:
      return "trailing comma";
    case Fault::TrailingCharacters:
      return "trailing characters";
    case Fault::RecursionLimit:
      return "recursion limit exceeded";
    case Fault::NumberOutOfRange:
      return "number out of range";
    case Fault::ControlCharacter:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Fault::InvalidEscape:
      return "invalid escape";
    case Fault::LoneTrailingSurrogate:
    case Fault::InvalidUtf8:
      return "invalid unicode code point";
    case Fault::UnpairedLeadingSurrogate:
    case Fault::LoneLeadingSurrogate:
      return "lone leading surrogate in hex escape";
  }
  return "invalid JSON";
}

const Located* Located::find(std::string_view key) const {
  // Searching from the back finds the last repeat first, which agrees with what
  // `Object::from_members` keeps.
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a decimal literal that `from_chars` found out of range is too large for a
// double (its order of magnitude is positive); otherwise it is too small.
bool literal_overflows(std::string_view lit) {
  // Estimates the decimal order of magnitude without converting. "1e400" counts one whole digit
  // plus 400 and is too large; "0.001e-400" counts -2 for the two zeros after the point, plus
  // -400, and is too small. The literal must be non-empty and already match the number grammar.
  std::size_t i = lit[0] == '-' ? 1 : 0;
  long long magnitude = 0;
  bool seen_nonzero = false;
  for (; i < lit.size() && is_digit(lit[i]); ++i) {
    if (lit[i] != '0') seen_nonzero = true;
    // Leading zeros are not counted; from the first nonzero digit on, each whole digit raises the
    // magnitude by one.
    if (seen_nonzero) ++magnitude;
  }
  if (i < lit.size() && lit[i] == '.') {
    for (++i; i < lit.size() && is_digit(lit[i]); ++i) {
      // Once a nonzero digit has been seen, further fraction digits cannot change the order of
      // magnitude.
      if (seen_nonzero) continue;
      if (lit[i] != '0')
        seen_nonzero = true;
      else
        --magnitude;
    }
  }
  long long exponent = 0;
  if (i < lit.size() && (lit[i] == 'e' || lit[i] == 'E')) {
    ++i;
    const bool negative = i < lit.size() && lit[i] == '-';
    if (i < lit.size() && (lit[i] == '+' || lit[i] == '-')) ++i;
    // The cap is applied at each digit, so an exponent of any length cannot overflow the `long
    // long`.
    for (; i < lit.size(); ++i) exponent = std::min(exponent * 10 + (lit[i] - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// Nothing when a step read its part of the text, else the fault that stopped it.
using Step = std::optional<SyntaxFault>;

// Recursive descent over `text_` with one shared cursor, `pos_`. A step is entered with the cursor
// on the first byte of its token and, on success, leaves it just past the last. On failure the
// cursor stays where the fault is reported, and callers pass the fault up at once. The cursor is
// not rewound, so one parser serves one `document` call.
class Parser {
 public:
  Parser(std::string_view text, const Rules& rules) : text_(text), rules_(rules) {}

  std::variant<Located, SyntaxFault> document() {
    skip_space();
    Located v;
    // The root is read at depth 0 and containers add one on entry, so a root array or object
    // counts as depth 1.
    if (Step f = value(v, 0)) return *f;
    skip_space();
    if (!at_end()) return *fail(Fault::TrailingCharacters);
    return v;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  // Takes the cursor as the fault's offset, so it must be called before `pos_` moves on. The flag
  // is true only when the cursor still stands where `number` recorded a digit after a leading
  // zero.
  Step fail(Fault fault) const { return SyntaxFault{fault, pos_, pos_, pos_ == leading_zero_end_}; }

  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  // Chooses the reader from the first byte alone. Leading white space must already be skipped, and
  // space after the value is left to the caller. `depth` is the number of containers around this
  // value.
  Step value(Located& v, int depth) {
    if (at_end()) return fail(Fault::EofValue);
    v.start = pos_;
    switch (peek()) {
      case 'n':
        return literal(v, "null", Value(nullptr));
      case 't':
        return literal(v, "true", Value(true));
      case 'f':
        return literal(v, "false", Value(false));
      case '"': {
        std::string s;
        if (Step f = string(s)) return f;
        v.value = Value(std::move(s));
        // `string` has moved past the closing quote, and `end` names the last byte of the value,
        // hence the minus one.
        v.end = pos_ - 1;
        return std::nullopt;
      }
      case '[':
        return array(v, depth + 1);
      case '{':
        return object(v, depth + 1);
      default:
        if (peek() == '-' || is_digit(peek())) return number(v);
        return fail(Fault::ExpectedValue);
    }
  }

  // Compares byte by byte so that the fault lands on the exact spot: "nul" ends too early, while
  // "nulx" fails at the "x". "nullx" succeeds here and the caller rejects what follows.
  Step literal(Located& v, std::string_view word, Value value) {
    for (char c : word) {
      if (at_end()) return fail(Fault::EofValue);
      if (peek() != c) return fail(Fault::ExpectedIdent);
      ++pos_;
    }
    v.value = std::move(value);
    v.end = pos_ - 1;
    return std::nullopt;
  }

  Step array(Located& v, int depth) {
    // Checked before anything inside is read, which bounds the recursion of `value`, `array` and
    // `object` and also of the functions that later walk the tree. The fault points at the opening
    // bracket.
    if (depth > rules_.max_depth) return fail(Fault::RecursionLimit);
    // The empty array only marks the kind; the elements go to `v.items`.
    v.value = Value(Array{});
    ++pos_;
    skip_space();
    if (at_end()) return fail(Fault::EofAfterBracket);
    if (peek() == ']') {
      v.end = pos_++;
      return std::nullopt;
    }
    while (true) {
      Located item;
      // `depth` is passed unchanged because `value` adds one itself when the element is a
      // container.
      if (Step f = value(item, depth)) return f;
      v.items.push_back(std::move(item));
      skip_space();
      if (at_end()) return fail(Fault::EofList);
      if (peek() == ']') {
        v.end = pos_++;
        return std::nullopt;
      }
      if (peek() != ',') return fail(Fault::ExpectedCommaOrBracket);
      ++pos_;
      skip_space();
      // Only a bracket after the comma is a trailing comma. If the text ends here instead, the
      // next round's `value` reports the missing value.
      if (!at_end() && peek() == ']') return fail(Fault::TrailingComma);
    }
  }

  Step object(Located& v, int depth) {
    if (depth > rules_.max_depth) return fail(Fault::RecursionLimit);
    v.value = Value(Object{});
    ++pos_;
    skip_space();
    if (!at_end() && peek() == '}') {
      v.end = pos_++;
      return std::nullopt;
    }
    while (true) {
      // Covers both a text that ends after the opening brace and one that ends after a comma,
      // since both paths arrive here.
      if (at_end()) return fail(Fault::EofObject);
      if (peek() != '"') return fail(Fault::KeyMustBeString);
      LocatedMember m;
      m.key_start = pos_;
      if (Step f = string(m.key)) return f;
      m.key_end = pos_ - 1;
      skip_space();
      if (at_end()) return fail(Fault::EofObject);
      if (peek() != ':') return fail(Fault::ExpectedColon);
      ++pos_;
      skip_space();
      if (Step f = value(m.value, depth)) return f;
      // Repeated keys are all stored. Whether the last one wins or a repeat is an error is decided
      // later, by `to_value` or `first_repeat`.
      v.members.push_back(std::move(m));
      skip_space();
      if (at_end()) return fail(Fault::EofObject);
      if (peek() == '}') {
        v.end = pos_++;
        return std::nullopt;
      }
      if (peek() != ',') return fail(Fault::ExpectedCommaOrBrace);
      ++pos_;
      skip_space();
      if (!at_end() && peek() == '}') return fail(Fault::TrailingComma);
    }
  }

  // Reads keys and string values alike. It starts on the opening quote, appends the decoded bytes
  // to `out` and stops just past the closing quote.
  Step string(std::string& out) {
    ++pos_;
    while (true) {
      if (at_end()) return fail(Fault::EofString);
      // The byte is widened as unsigned; where `char` is signed, a byte from 0x80 up would
      // otherwise be negative and be taken for a control character below.
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return std::nullopt;
      }
      if (c == '\\') {
        if (Step f = escape(out)) return f;
      } else if (c < 0x20) {
        return fail(Fault::ControlCharacter);
      } else if (c < 0x80 || !rules_.check_utf8) {
        out += static_cast<char>(c);
        ++pos_;
      } else {
        // A multi-byte character is checked and copied as a whole, so a malformed one is reported
        // at its first byte and no part of it reaches `out`.
        const Utf8Sequence seq = utf8_sequence(text_.substr(pos_));
        if (seq.fault != Utf8Fault::None) return fail(Fault::InvalidUtf8);
        out.append(text_.substr(pos_, seq.length));
        pos_ += seq.length;
      }
    }
  }

  Step escape(std::string& out) {
    ++pos_;
    if (at_end()) return fail(Fault::EofString);
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"':
        out += '"';
        return std::nullopt;
      case '\\':
        out += '\\';
        return std::nullopt;
      case '/':
        out += '/';
        return std::nullopt;
      case 'b':
        out += '\b';
        return std::nullopt;
      case 'f':
        out += '\f';
        return std::nullopt;
      case 'n':
        out += '\n';
        return std::nullopt;
      case 'r':
        out += '\r';
        return std::nullopt;
      case 't':
        out += '\t';
        return std::nullopt;
      case 'u':
        break;
      default:
        // The cursor has already passed the escape letter, so it steps back to make the fault
        // point at that letter.
        --pos_;
        return fail(Fault::InvalidEscape);
    }
    std::uint32_t cp = 0;
    if (Step f = hex4(cp)) return f;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(Fault::LoneTrailingSurrogate);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // Near the end of the text `substr` yields fewer than two bytes, so the comparison fails
      // without reading past the end.
      if (text_.substr(pos_, 2) != "\\u") return fail(Fault::UnpairedLeadingSurrogate);
      pos_ += 2;
      std::uint32_t low = 0;
      if (Step f = hex4(low)) return f;
      if (low < 0xDC00 || low > 0xDFFF) return fail(Fault::LoneLeadingSurrogate);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return std::nullopt;
  }

  // Accumulates onto `unit`, so the caller must pass it as zero. Exactly four digits are taken,
  // which keeps the result at or below 0xFFFF; any digits after them are ordinary text of the
  // string.
  Step hex4(std::uint32_t& unit) {
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail(Fault::EofString);
      const int h = hex_value(peek());
      if (h < 0) return fail(Fault::InvalidEscape);
      unit = unit * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return std::nullopt;
  }

  // Requires at least one digit, so "1." and "1e+" fail where the digit is due.
  Step digits() {
    if (at_end()) return fail(Fault::EofNumber);
    if (!is_digit(peek())) return fail(Fault::InvalidNumber);
    while (!at_end() && is_digit(peek())) ++pos_;
    return std::nullopt;
  }

  Step number(Located& v) {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return fail(Fault::EofNumber);
    if (!is_digit(peek())) return fail(Fault::InvalidNumber);
    if (peek() == '0') {
      ++pos_;
      // Digits after a leading zero are not consumed. "012" is read as 0 and the caller then fails
      // at the "1"; the recorded position lets `fail` mark that fault as following a leading zero.
      if (!at_end() && is_digit(peek())) leading_zero_end_ = pos_;
    } else {
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    // A fraction or an exponent makes the number a float even if its value is whole, so "1.0" and
    // "1e2" do not become integers.
    bool whole = true;
    if (!at_end() && peek() == '.') {
      whole = false;
      ++pos_;
      if (Step f = digits()) return f;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      whole = false;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (Step f = digits()) return f;
    }
    const std::string_view lit = text_.substr(start, pos_ - start);
    v.end = pos_ - 1;
    if (whole) {
      // Without a result the literal falls through to the double conversion: 18446744073709551616
      // is one more than 64 bits can hold and becomes a float.
      if (auto n = integer(lit, negative)) {
        v.value = *n;
        return std::nullopt;
      }
    }
    double x = 0;
    const auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), x);
    if (ec == std::errc::result_out_of_range) {
      // This fault is built by hand because it needs the start of the number, while the cursor is
      // already past its end.
      if (literal_overflows(lit)) return SyntaxFault{Fault::NumberOutOfRange, pos_, start, false};
      // `from_chars` leaves `x` untouched when out of range, so the underflow result is set here,
      // keeping the sign: "-1e-400" reads as -0.0.
      x = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != lit.data() + lit.size()) {
      stop("a JSON number literal that passed the grammar converts to a double");
    }
    v.value = Value(x);
    return std::nullopt;
  }

  // A whole literal as one of the integer kinds, or nothing when it does not fit
  // (it is then held as a float, like "-0" unless the rules make it the integer 0).
  std::optional<Value> integer(std::string_view lit, bool negative) const {
    // The sign is cut off because `from_chars` takes no minus for an unsigned type. The magnitude
    // is read as unsigned so that 2^63, the size of the smallest `std::int64_t`, still fits.
    const std::string_view digits = negative ? lit.substr(1) : lit;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (!negative) return Value(magnitude);
    if (magnitude == 0)
      return rules_.minus_zero_is_integer ? std::optional<Value>(Value(magnitude)) : std::nullopt;
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (magnitude > kMinMagnitude) return std::nullopt;
    // 2^63 has no positive `std::int64_t` counterpart to negate, so the minimum is given directly.
    // One further, -9223372036854775809, was turned away above and becomes a float.
    if (magnitude == kMinMagnitude) return Value::integer(std::numeric_limits<std::int64_t>::min());
    return Value::integer(-static_cast<std::int64_t>(magnitude));
  }

  // A view only: the text must stay alive while the parser runs. The resulting `Located` tree
  // holds its own strings and plain offsets.
  std::string_view text_;
  Rules rules_;
  std::size_t pos_ = 0;
  // Just past a number's leading zero that a digit follows; no valid text goes on there.
  std::size_t leading_zero_end_ = std::string_view::npos;
};

Error worded(std::string_view text, const SyntaxFault& f) {
  // A number out of range is reported where it begins; every other fault is reported at the byte
  // where reading stopped.
  const std::size_t at = f.fault == Fault::NumberOutOfRange ? f.start : f.offset;
  return Error{std::string(fault_text(f.fault)) + position_suffix(position_at(text, at))};
}

}  // namespace

std::variant<Located, SyntaxFault> parse_located(std::string_view text, const Rules& rules) {
  return Parser(text, rules).document();
}

Value to_value(Located located) {
  // For a container, `located.value` is just an empty marker of the kind, so the contents are
  // rebuilt from `items` or `members`. Strings are moved out, which leaves the located tree used
  // up.
  if (located.kind() == Kind::Array) {
    Array items;
    items.reserve(located.items.size());
    for (Located& item : located.items) items.push_back(to_value(std::move(item)));
    return Value(std::move(items));
  }
  if (located.kind() == Kind::Object) {
    std::vector<Member> members;
    members.reserve(located.members.size());
    for (LocatedMember& m : located.members)
      members.push_back(Member{std::move(m.key), to_value(std::move(m.value))});
    return Value(Object::from_members(std::move(members)));
  }
  return std::move(located.value);
}

Result<Value> parse(std::string_view text) {
  auto read = parse_located(text);
  if (const auto* f = std::get_if<SyntaxFault>(&read)) return worded(text, *f);
  return to_value(std::get<Located>(std::move(read)));
}

namespace {

// The first key repeated within one object, anywhere in the tree.
const LocatedMember* first_repeat(const Located& v) {
  // Finds the repeat that comes first in the text: a member's key is compared with the earlier
  // keys before its value is searched. In {"a":{"x":1,"x":2},"a":3} the second "x" is found before
  // the second "a".
  for (const Located& item : v.items) {
    if (const auto* r = first_repeat(item)) return r;
  }
  for (std::size_t i = 0; i < v.members.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (v.members[j].key == v.members[i].key) return &v.members[i];
    }
    if (const auto* r = first_repeat(v.members[i].value)) return r;
  }
  return nullptr;
}

}  // namespace

Result<Value> parse_unique(std::string_view text) {
  auto read = parse_located(text);
  if (const auto* f = std::get_if<SyntaxFault>(&read)) return worded(text, *f);
  Located& root = std::get<Located>(read);
  // Runs only after the whole text has been read, so a syntax fault anywhere takes precedence over
  // a repeated key. `r` points into `root`, so the error is built before `root` is moved from.
  if (const LocatedMember* r = first_repeat(root))
    return Error{"duplicate field `" + r->key + "`" + position_suffix(position_at(text, r->key_start))};
  return to_value(std::move(root));
}

Result<std::vector<TextMember>> parse_members(std::string_view text) {
  // A root object's members nest as deep as a value read alone may.
  const std::size_t first = text.find_first_not_of(" \t\n\r");
  const bool object_root = first != std::string_view::npos && text[first] == '{';
  // The root object uses up one level itself; with a limit of 129 each member's value may still
  // nest 128 deep.
  auto read = parse_located(text, Rules{.max_depth = object_root ? kMaxDepth + 1 : kMaxDepth});
  if (const auto* f = std::get_if<SyntaxFault>(&read)) return worded(text, *f);
  Located& root = std::get<Located>(read);
  if (root.kind() != Kind::Object)
    return Error{"invalid type: " + describe(to_value(std::move(root))) + ", expected a map" +
                 position_suffix(Position{})};
  std::vector<TextMember> members;
  members.reserve(root.members.size());
  for (LocatedMember& m : root.members) {
    const Position key_position = position_at(text, m.key_start);
    const Position value_position = position_at(text, m.value.start);
    // `end` is the last byte of the value, so the length needs one added. The result is a view
    // into `text`, and the caller must keep that text alive as long as the returned members.
    const std::string_view value_text = text.substr(m.value.start, m.value.end + 1 - m.value.start);
    members.push_back(
        TextMember{std::move(m.key), key_position, to_value(std::move(m.value)), value_position, value_text});
  }
  return members;
}

// ---- Numbers as text --------------------------------------------------------

namespace {

// Lays out shortest digits `d.ddd` x 10^exp: plain decimals for exponents in
// `plain` (whole values with ".0"), exponent notation beyond them.
std::string layout_decimal(bool negative, std::string_view digits, int exp, PlainRange plain) {
  std::string out = negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  // Digits "15" with exponent -7 come out as "1.5e-7", and a single digit gets no point, as in
  // "1e-5".
  if (exp < plain.lowest || exp > plain.highest) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += 'e';
    out += std::to_string(exp);
    return out;
  }
  // The point comes first, followed by one zero fewer than the size of the exponent: "5" with
  // exponent -3 gives "0.005".
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out.append(digits);
    return out;
  }
  // `whole` is the number of digits before the point. "12" with exponent 3 is padded with two
  // zeros to "1200.0", while "12345" with exponent 2 is split into "123.45".
  const int whole = exp + 1;
  if (n <= whole) {
    out.append(digits);
    out.append(static_cast<std::size_t>(whole - n), '0');
    out += ".0";
  } else {
    out.append(digits.substr(0, static_cast<std::size_t>(whole)));
    out += '.';
    out.append(digits.substr(static_cast<std::size_t>(whole)));
  }
  return out;
}

// Takes the shortest digits and the exponent from `to_chars` and leaves the layout to
// `layout_decimal`. The type matters: 0.1f gives "0.1" as a float, but widened to a double first
// it would need many more digits.
template <typename F>
std::string format_shortest(F x, PlainRange plain) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char buf[64];
  // The absolute value is printed and the sign is passed on separately through `signbit`, so a
  // negative zero still comes out as "-0.0". Scientific form gives one digit before the point, so
  // 1234.5 arrives as "1.2345e+03", that is digits "12345" and exponent 3.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = 0;
  const std::string_view exp_text = sci.substr(e + 1);
  // `from_chars` accepts a minus but not a plus, so a leading plus is stepped over.
  std::from_chars(exp_text.data() + (exp_text[0] == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exp);
  return layout_decimal(std::signbit(x), digits, exp, plain);
}

}  // namespace

std::string format_double(double x, PlainRange plain) {
  return format_shortest(x, plain);
}
std::string format_float(float x) {
  return format_shortest(x, PlainRange{});
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // The unsigned copy keeps bytes from 0x80 up out of the control character test, so UTF-8 text
    // passes through unescaped.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// ---- Writers ----------------------------------------------------------------

namespace {

void write_scalar(const Value& v, std::string& out, PlainRange plain) {
  switch (v.kind()) {
    case Kind::Null:
      out += "null";
      break;
    case Kind::Boolean:
      out += v.as_bool() ? "true" : "false";
      break;
    case Kind::Unsigned:
      out += std::to_string(v.as_unsigned());
      break;
    case Kind::Negative:
      out += std::to_string(v.as_negative());
      break;
    case Kind::Float:
      // JSON has no notation for infinities or NaN, so the names that `format_double` gives them
      // must not reach the output.
      out += std::isfinite(v.as_float()) ? format_double(v.as_float(), plain) : "null";
      break;
    case Kind::String:
      out += quote(v.as_string());
      break;
    case Kind::Array:
    case Kind::Object:
      stop("a container is not written as a scalar");
  }
}

// `level` < 0 writes compact text; otherwise the nesting level of pretty text.
void write_value(const Value& v, std::string& out, int level, const PrettyStyle& style) {
  const bool pretty = level >= 0;
  // Starts a new line indented for nesting level `l`; in compact mode it does nothing.
  const auto newline = [&](int l) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(style.indent * l), ' ');
  };
  if (v.kind() == Kind::Array) {
    const Array& items = v.as_array();
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      newline(level + 1);
      // Compact mode passes -1 again instead of `level + 1`, which would be 0 and switch the
      // nested values to pretty text.
      write_value(items[i], out, pretty ? level + 1 : -1, style);
    }
    // Skipped for an empty array, so it prints as "[]" on one line; objects below do the same.
    if (!items.empty()) newline(level);
    out += ']';
  } else if (v.kind() == Kind::Object) {
    const Object& members = v.as_object();
    out += '{';
    bool first = true;
    for (const Member& m : members) {
      if (!first) out += ',';
      first = false;
      newline(level + 1);
      out += quote(m.key);
      out += pretty ? ": " : ":";
      write_value(m.value, out, pretty ? level + 1 : -1, style);
    }
    if (!members.empty()) newline(level);
    out += '}';
  } else {
    write_scalar(v, out, style.plain);
  }
}

}  // namespace

std::string write_compact(const Value& v) {
  std::string out;
  write_value(v, out, -1, PrettyStyle{});
  return out;
}

// `level` does not indent the first line, which lets a caller place the value after text of its
// own. With level 1 and an indent of 2, inner lines get four spaces and the closing bracket two.
std::string write_pretty(const Value& v, int level, PrettyStyle style) {
  std::string out;
  write_value(v, out, level, style);
  return out;
}

}  // namespace tintaver::json

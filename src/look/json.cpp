// The JSON value tree, its text reader and its writers. Objects keep their members
// ordered by key in byte order; numbers are non-negative integers, negative integers
// or 64-bit floats. Reading failures carry their line and column in the text.
#include "look/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "util/utf8.hpp"

namespace tintaver::look::json {

// ---- Object -----------------------------------------------------------------

std::vector<Member>::iterator Object::lower_bound(std::string_view key) {
  // Binary search for the first member whose key is not less than `key`, which is also where a new
  // key belongs. It relies on members_ staying sorted; both overloads must compare the same way.
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
}

std::vector<Member>::const_iterator Object::lower_bound(std::string_view key) const {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
}

// The search may land on the next larger key or on the end, so equality is checked before the
// value is handed out. The pointer aims into the vector, and a later insertion or erasure can
// invalidate it.
const Value* Object::find(std::string_view key) const {
  auto it = lower_bound(key);
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value* Object::find(std::string_view key) {
  auto it = lower_bound(key);
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Object Object::from_members(std::vector<Member> members) {
  // The sort must be stable: equal keys then stay in their given order, and the loop lets the
  // later one win. {"b":2,"a":1,"a":3} ends as a=3, b=2.
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  Object out;
  for (Member& m : members) {
    // Sorting has made equal keys neighbours, so comparing with the last kept member is enough to
    // find a duplicate.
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
  // Inserting at the lower bound keeps the order the searches depend on; the members behind it
  // shift by one.
  members_.insert(it, Member{std::move(key), std::move(value)});
}

bool Object::erase(std::string_view key) {
  auto it = lower_bound(key);
  if (it == members_.end() || it->key != key) return false;
  members_.erase(it);
  return true;
}

std::size_t Object::size() const { return members_.size(); }
bool Object::empty() const { return members_.empty(); }
std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
std::vector<Member>::const_iterator Object::end() const { return members_.end(); }
// Values may be changed through the mutable iterators, but a changed key would break the sort
// order that find and insert_or_assign rely on.
std::vector<Member>::iterator Object::begin() { return members_.begin(); }
std::vector<Member>::iterator Object::end() { return members_.end(); }
// With both sides sorted and free of duplicate keys, comparing in sequence makes equality
// independent of the order in which members were added.
bool Object::operator==(const Object& other) const { return members_ == other.members_; }

// ---- Value ------------------------------------------------------------------

Value Value::integer(std::int64_t n) {
  // Zero and above go to the unsigned kind, so a whole number has one representation and the
  // signed alternative set below holds only values under zero.
  if (n >= 0) return Value(static_cast<std::uint64_t>(n));
  Value v;
  v.v_ = n;
  return v;
}

// Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992. Callers check the
// kind first, since anything but a number stops the program.
double Value::as_number() const {
  switch (kind()) {
    case Kind::Unsigned: return static_cast<double>(as_unsigned());
    case Kind::Negative: return static_cast<double>(as_negative());
    case Kind::Float: return as_float();
    default: stop("a JSON value that is not a number is not read as one");
  }
}

// Names a value for an error message. Floats go through format_double, so 1.0 shows as `1.0` and
// stays distinct from the integer `1`.
std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Boolean: return fmt::format("boolean `{}`", v.as_bool());
    case Kind::Unsigned: return fmt::format("integer `{}`", v.as_unsigned());
    case Kind::Negative: return fmt::format("integer `{}`", v.as_negative());
    case Kind::Float: return fmt::format("floating point `{}`", format_double(v.as_float()));
    case Kind::String: return "string " + quote(v.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

std::string position_suffix(Position p) { return fmt::format(" at line {} column {}", p.line, p.column); }

// ---- Reader -----------------------------------------------------------------

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is not a hexadecimal digit; hex4 turns that into a reading
// failure.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


// Length of the well-formed UTF-8 sequence starting at `s`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s) {
  // Bytes are widened as unsigned because plain char may be signed. The first byte is read without
  // a length check, so `s` must not be empty.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  std::uint32_t min = 0;
  std::uint32_t cp = 0;
  // C0 and C1 could only start overlong forms of ASCII, and leads above F4 would exceed U+10FFFF,
  // so both fall to the final branch along with stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Rejects what the lead byte alone cannot rule out: E0 80 80 decodes to 0, below the three-byte
  // minimum, and ED A0 80 decodes to the surrogate D800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// The order of magnitude of a decimal literal that `from_chars` found out of range:
// positive when the value is too large for a double, otherwise it is too small.
bool literal_overflows(std::string_view lit) {
  std::size_t i = lit[0] == '-' ? 1 : 0;
  // Counts integer digits from the first nonzero one, or minus the zeros that follow the point
  // when the integer part is zero. "1e400" gives 1 + 400 = 401, too large; "0.001e-400" gives -2 -
  // 400 = -402, too small.
  long long magnitude = 0;
  bool seen_nonzero = false;
  for (; i < lit.size() && is_digit(lit[i]); ++i) {
    if (lit[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++magnitude;
  }
  if (i < lit.size() && lit[i] == '.') {
    for (++i; i < lit.size() && is_digit(lit[i]); ++i) {
      if (seen_nonzero) continue;
      if (lit[i] != '0') seen_nonzero = true;
      else --magnitude;
    }
  }
  long long exponent = 0;
  if (i < lit.size() && (lit[i] == 'e' || lit[i] == 'E')) {
    ++i;
    const bool negative = i < lit.size() && lit[i] == '-';
    if (i < lit.size() && (lit[i] == '+' || lit[i] == '-')) ++i;
    // The cap keeps a very long exponent from overflowing the accumulator while leaving its
    // direction clear.
    for (; i < lit.size(); ++i) exponent = std::min(exponent * 10 + (lit[i] - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  // The sign alone decides, which works only because the caller already knows that the literal
  // lies outside the range of a double.
  return magnitude + exponent > 0;
}

// A recursive-descent reader over one text with a single cursor, pos_. Each read method starts on
// the first character of its construct and, on success, leaves the cursor just past the last;
// spaces between constructs are skipped by the callers. The first failure is passed up unchanged
// and ends the read.
class Parser {
 public:
  explicit Parser(std::string_view text, bool unique_keys = false) : text_(text), unique_keys_(unique_keys) {}

  Result<Value> document() {
    skip_space();
    auto v = value(0);
    if (!v) return v;
    skip_space();
    if (!at_end()) return fail("trailing characters");
    return v;
  }

  // Reads the root object without building an Object, so its members keep their text order and
  // repeated keys, each with its positions and source text.
  Result<std::vector<TextMember>> root_members() {
    skip_space();
    if (at_end() || peek() != '{') {
      // Another kind of root is still read in full, so malformed text reports its syntax error
      // first; a well-formed `[1]` reports "invalid type: sequence, expected a map".
      auto v = document();
      if (!v) return v.error();
      return Error{"invalid type: " + describe(*v) + ", expected a map" + position_suffix(Position{})};
    }
    std::vector<TextMember> members;
    auto status = object_members(
        0, [&](std::string key, Position key_pos, Value v, Position value_pos, std::string_view value_text) {
          members.push_back(TextMember{std::move(key), key_pos, std::move(v), value_pos, value_text});
          return success();
        });
    if (!status) return status.error();
    skip_space();
    if (!at_end()) return fail("trailing characters");
    return members;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  // Lines and columns count from 1, and columns count bytes, not characters. With line_start_ 2
  // and pos_ 3 the column is 2.
  Position here() const { return Position{line_, pos_ - line_start_ + 1}; }
  Error fail(std::string_view what) const { return Error{std::string(what) + position_suffix(here())}; }

  // The only place where the cursor passes a newline, and so the only one that updates line_ and
  // line_start_. Strings refuse raw control characters, which keeps this true.
  void skip_space() {
    while (!at_end()) {
      const char c = peek();
      if (c == '\n') {
        ++pos_;
        ++line_;
        line_start_ = pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else {
        return;
      }
    }
  }

  // `depth` is the number of containers already open; only the array and object cases raise it.
  Result<Value> value(int depth) {
    if (at_end()) return fail("EOF while parsing a value");
    switch (peek()) {
      case 'n': return literal("null", Value(nullptr));
      case 't': return literal("true", Value(true));
      case 'f': return literal("false", Value(false));
      case '"': {
        auto s = string();
        if (!s) return s.error();
        return Value(std::move(*s));
      }
      case '[': return array(depth + 1);
      case '{': return object(depth + 1);
      default:
        if (peek() == '-' || is_digit(peek())) return number();
        return fail("expected value");
    }
  }

  // What follows the word is not examined here: in "truex" the x is left for the caller, which
  // refuses it as trailing text or a missing separator.
  Result<Value> literal(std::string_view word, Value v) {
    for (char c : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != c) return fail("expected ident");
      ++pos_;
    }
    return v;
  }

  Result<Value> array(int depth) {
    // Bounds the recursion, since every nested container takes further stack frames.
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    ++pos_;
    Array items;
    skip_space();
    // The empty list is settled before the loop, so a `]` directly after a comma can be reported
    // as a trailing comma.
    if (!at_end() && peek() == ']') {
      ++pos_;
      return Value(std::move(items));
    }
    while (true) {
      auto item = value(depth);
      if (!item) return item;
      items.push_back(std::move(*item));
      skip_space();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ']') {
        ++pos_;
        return Value(std::move(items));
      }
      if (peek() != ',') return fail("expected `,` or `]`");
      ++pos_;
      skip_space();
      if (!at_end() && peek() == ']') return fail("trailing comma");
    }
  }

  Result<Value> object(int depth) {
    std::vector<Member> members;
    auto status = object_members(depth, [&](std::string key, Position key_pos, Value v, Position, std::string_view) {
      // Checked while the members are still in text order, so the error points at the second
      // occurrence. The scan covers all earlier members of this object; without the flag,
      // from_members silently keeps the last value.
      if (unique_keys_) {
        for (const Member& m : members)
          if (m.key == key) return Status(error("duplicate field `{}`{}", key, position_suffix(key_pos)));
      }
      members.push_back(Member{std::move(key), std::move(v)});
      return success();
    });
    if (!status) return status.error();
    return Value(Object::from_members(std::move(members)));
  }

  // Reads an object starting at its '{' and hands each member to `take` in text order,
  // with the exact text of its value; a failure of `take` ends the read.
  template <typename Take>
  Status object_members(int depth, Take&& take) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    ++pos_;
    skip_space();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return success();
    }
    while (true) {
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') return fail("key must be a string");
      // Taken before string() moves the cursor, so it marks the opening quote of the key.
      const Position key_pos = here();
      auto key = string();
      if (!key) return key.error();
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      ++pos_;
      skip_space();
      const Position value_pos = here();
      // Spaces are already skipped here and value() stops right after its last character, so the
      // slice handed to `take` is exact: `"a" : 1.50 ,` yields `1.50`.
      const std::size_t value_start = pos_;
      auto v = value(depth);
      if (!v) return v.error();
      // Runs before the following comma or brace is checked, so `take` may have accepted members
      // of an object that then fails; both callers drop what they collected.
      if (auto taken = take(std::move(*key), key_pos, std::move(*v), value_pos,
                            text_.substr(value_start, pos_ - value_start));
          !taken)
        return taken;
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == '}') {
        ++pos_;
        return success();
      }
      if (peek() != ',') return fail("expected `,` or `}`");
      ++pos_;
      skip_space();
      if (!at_end() && peek() == '}') return fail("trailing comma");
    }
  }

  Result<std::string> string() {
    // Steps over the opening quote, which the caller has already seen.
    ++pos_;
    std::string out;
    while (true) {
      if (at_end()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        auto status = escape(out);
        if (!status) return status.error();
      } else if (c < 0x20) {
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      } else if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
      } else {
        // Multi-byte sequences are checked and copied whole, so raw malformed UTF-8 does not reach
        // the result.
        const std::size_t n = utf8_sequence_length(text_.substr(pos_));
        if (n == 0) return fail("invalid unicode code point");
        out.append(text_.substr(pos_, n));
        pos_ += n;
      }
    }
  }

  // Enters on the backslash and leaves just past the whole escape, including the second half of a
  // surrogate pair.
  Status escape(std::string& out) {
    ++pos_;
    if (at_end()) return fail("EOF while parsing a string");
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"': out += '"'; return success();
      case '\\': out += '\\'; return success();
      case '/': out += '/'; return success();
      case 'b': out += '\b'; return success();
      case 'f': out += '\f'; return success();
      case 'n': out += '\n'; return success();
      case 'r': out += '\r'; return success();
      case 't': out += '\t'; return success();
      case 'u': break;
      // Steps back so that the reported column is that of the unknown escape character, not the
      // one after it.
      default: --pos_; return fail("invalid escape");
    }
    auto unit = hex4();
    if (!unit) return unit.error();
    std::uint32_t cp = *unit;
    // A low surrogate is valid only as the second half of a pair, which is consumed below; one met
    // first has no partner.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("invalid unicode code point");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
      pos_ += 2;
      auto low = hex4();
      if (!low) return low.error();
      if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone leading surrogate in hex escape");
      // Joins the two ten-bit halves: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, cp);
    return success();
  }

  Result<std::uint32_t> hex4() {
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string");
      const int h = hex_value(peek());
      if (h < 0) return fail("invalid escape");
      unit = unit * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return unit;
  }

  Result<Value> number() {
    const std::size_t start = pos_;
    // Kept because the conversion errors below arise once the cursor is already past the literal.
    const Position start_pos = here();
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end() || !is_digit(peek())) return fail("invalid number");
    // A leading zero ends the integer part: for "012" this reads 0, and the caller refuses the 1
    // that follows.
    if (peek() == '0') {
      ++pos_;
    } else {
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    bool whole = true;
    if (!at_end() && peek() == '.') {
      whole = false;
      ++pos_;
      if (at_end() || !is_digit(peek())) return fail("invalid number");
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      whole = false;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end() || !is_digit(peek())) return fail("invalid number");
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    const std::string_view lit = text_.substr(start, pos_ - start);
    if (whole) {
      // A whole literal too large for the integer kinds falls through to the float conversion:
      // 18446744073709551616 is held as a double.
      if (auto v = integer(lit, negative)) return *v;
    }
    double x = 0;
    const auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), x);
    if (ec == std::errc::result_out_of_range) {
      if (literal_overflows(lit)) return Error{"number out of range" + position_suffix(start_pos)};
      // from_chars leaves x unmodified when out of range, so an underflow is set to zero by hand,
      // keeping the sign: "-1e-400" becomes -0.0.
      x = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != lit.data() + lit.size()) {
      return Error{"invalid number" + position_suffix(start_pos)};
    }
    return Value(x);
  }

  // A whole literal as one of the integer kinds, or nothing when it does not fit
  // (it is then held as a float, like "-0").
  static std::optional<Value> integer(std::string_view lit, bool negative) {
    // The magnitude is read as unsigned, where from_chars accepts no minus sign, so the sign is
    // cut off and applied afterwards.
    const std::string_view digits = negative ? lit.substr(1) : lit;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (!negative) return Value(magnitude);
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    // "-0" is declined because an integer cannot carry the sign of zero; the caller then reads it
    // as the float -0.0.
    if (magnitude == 0 || magnitude > kMinMagnitude) return std::nullopt;
    // 2^63 does not fit a positive int64, so this one magnitude cannot take the cast and negation
    // below.
    if (magnitude == kMinMagnitude) return Value::integer(std::numeric_limits<std::int64_t>::min());
    return Value::integer(-static_cast<std::int64_t>(magnitude));
  }

  // A view only: the caller's text must outlive the parser.
  std::string_view text_;
  bool unique_keys_ = false;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).document(); }

// Refuses a repeated key at any nesting depth, where parse lets the last one win.
Result<Value> parse_unique(std::string_view text) { return Parser(text, true).document(); }

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // The ASCII shortcut is required, not just faster: utf8_sequence_length returns 0 for
    // single-byte characters.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(bytes.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Repeated keys survive only at the root; objects nested in a member's value still collapse them
// to the last.
Result<std::vector<TextMember>> parse_members(std::string_view text) { return Parser(text).root_members(); }

// ---- Numbers as text --------------------------------------------------------

namespace {

// Lays out shortest digits `d.ddd` x 10^exp: plain decimals for moderate
// exponents (whole values with ".0"), exponent notation beyond them.
std::string layout_decimal(bool negative, std::string_view digits, int exp) {
  std::string out = negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  // Exponents from -4 to 15 are written out in full. Digits "15" give "1.5e16" at exponent 16,
  // "1500.0" at 3 and "0.015" at -2.
  if (exp < -4 || exp > 15) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += 'e';
    out += std::to_string(exp);
    return out;
  }
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out.append(digits);
    return out;
  }
  // The number of digits before the point. When there are fewer digits than that, zeros fill the
  // gap, and the added ".0" makes the text read back as a float instead of an integer.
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

// Prints the fewest digits that read back to the same value of type F, so the float 0.1f gives
// "0.1" without the extra digits its double form would show.
template <typename F>
std::string format_shortest(F x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char buf[64];
  // The scientific form puts digits and exponent in fixed places: 1500 arrives as "1.5e+03" and is
  // split into "15" and 3. The sign is dropped here and restored through signbit, which also
  // preserves -0.0.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = 0;
  const std::string_view exp_text = sci.substr(e + 1);
  // from_chars does not accept a leading plus, so it is skipped; a minus is read as part of the
  // number.
  std::from_chars(exp_text.data() + (exp_text[0] == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exp);
  return layout_decimal(std::signbit(x), digits, exp);
}

}  // namespace

std::string format_double(double x) { return format_shortest(x); }
std::string format_float(float x) { return format_shortest(x); }

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // The unsigned copy keeps UTF-8 bytes from 0x80 up out of the control-character test where
    // char is signed; they are written unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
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

void write_scalar(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Boolean: out += v.as_bool() ? "true" : "false"; break;
    case Kind::Unsigned: out += std::to_string(v.as_unsigned()); break;
    case Kind::Negative: out += std::to_string(v.as_negative()); break;
    // JSON has no text for NaN or infinity, so these are written as null and read back as null,
    // not as a number.
    case Kind::Float: out += std::isfinite(v.as_float()) ? format_double(v.as_float()) : "null"; break;
    case Kind::String: out += quote(v.as_string()); break;
    // write_value handles containers itself before it calls this, so reaching here is a
    // programming error.
    case Kind::Array:
    case Kind::Object: stop("a container is not written as a scalar");
  }
}

// `indent` < 0 writes compact text; otherwise the nesting level of pretty text.
void write_value(const Value& v, std::string& out, int indent) {
  const bool pretty = indent >= 0;
  const auto newline = [&](int level) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(2 * level), ' ');
  };
  if (v.kind() == Kind::Array) {
    const Array& items = v.as_array();
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      newline(indent + 1);
      write_value(items[i], out, pretty ? indent + 1 : -1);
    }
    // Empty containers get no line break and stay "[]" or "{}" in pretty text too.
    if (!items.empty()) newline(indent);
    out += ']';
  } else if (v.kind() == Kind::Object) {
    const Object& members = v.as_object();
    out += '{';
    bool first = true;
    // Members come in key order, so the text does not depend on the order in which they were
    // added.
    for (const Member& m : members) {
      if (!first) out += ',';
      first = false;
      newline(indent + 1);
      out += quote(m.key);
      out += pretty ? ": " : ":";
      // Passing -1 on keeps the whole subtree compact; otherwise each level adds two spaces.
      write_value(m.value, out, pretty ? indent + 1 : -1);
    }
    if (!members.empty()) newline(indent);
    out += '}';
  } else {
    write_scalar(v, out);
  }
}

}  // namespace

std::string write_compact(const Value& v) {
  std::string out;
  write_value(v, out, -1);
  return out;
}

// The first line is not indented, so the text can follow a key already written at `level`. At
// level 1, {"a":1} puts its member behind four spaces and its closing brace behind two; a negative
// level gives compact text.
std::string write_pretty(const Value& v, int level) {
  std::string out;
  write_value(v, out, level);
  return out;
}

}  // namespace tintaver::look::json

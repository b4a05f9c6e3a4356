/*
 * Reads JSON text into a tree of values and writes such a tree back as indented text with sorted
 * keys. Parsing is recursive descent over one shared cursor, and the first failure ends it with an
 * error naming line and column. Objects keep their members in text order, duplicates included;
 * lookup and writing both let the last duplicate win. Integers that fit 64 bits are held as sign
 * and magnitude, other numbers as doubles, and the number writer keeps the two apart.
 */
#include "film_data/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "util/utf8.hpp"

namespace tintaver::film_data::json {
namespace {

// Arrays and objects count together. The outermost has depth 1, so 127 nested levels are read and
// the 128th fails; this also bounds the recursion.
constexpr int kMaxDepth = 127;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Each reading method starts with the cursor on the first character of its token and, on success,
// leaves it just past the last one. The end offsets stored in values and keys name that last
// character itself. The text is only viewed, so it must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<Value> document() {
    skip_space();
    if (at_end()) return fail_at_end("EOF while parsing a value");
    Value v;
    if (auto st = value(v, 0); !st) return st.error();
    skip_space();
    // One document holds exactly one value; after it only white space may follow.
    if (!at_end()) return fail_here("trailing characters");
    return v;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;

  bool at_end() const { return i_ >= s_.size(); }
  // Has no bounds check of its own, so at_end() must have been ruled out first.
  char peek() const { return s_[i_]; }
  void skip_space() {
    while (!at_end() && is_space(peek())) ++i_;
  }
  // Errors point at the last character read, or at the offending one.
  Error fail_at_end(std::string_view message) const {
    return error_at(s_, s_.empty() ? 0 : s_.size() - 1, message);
  }
  Error fail_here(std::string_view message) const { return error_at(s_, i_, message); }
  // For faults noticed after the cursor has moved past the offending character, as in the string
  // reader, which advances as it fetches.
  Error fail_before(std::string_view message) const { return error_at(s_, i_ == 0 ? 0 : i_ - 1, message); }

  // The caller must have made sure that a character is left. The depth passed in is that of the
  // enclosing container, and only arrays and objects add one to it.
  Status value(Value& v, int depth) {
    switch (peek()) {
      case '{':
        return object(v, depth + 1);
      case '[':
        return array(v, depth + 1);
      case '"':
        v.kind = Kind::String;
        return string(v.text, v.end);
      case 't':
        return literal(v, "true", Kind::Bool, true);
      case 'f':
        return literal(v, "false", Kind::Bool, false);
      case 'n':
        return literal(v, "null", Kind::Null, false);
      default:
        if (peek() == '-' || is_digit(peek())) return number(v);
        return fail_here("expected value");
    }
  }

  Status literal(Value& v, std::string_view word, Kind kind, bool b) {
    // A mismatch points at the first wrong character: "trux" fails at offset 3. What follows the
    // word is left to the caller, so "truex" reads as true and then fails on the x.
    for (char c : word) {
      if (at_end()) return fail_at_end("EOF while parsing a value");
      if (peek() != c) return fail_here("expected ident");
      ++i_;
    }
    v.kind = kind;
    v.boolean = b;
    v.end = i_ - 1;
    return success();
  }

  // Walks the JSON number grammar by hand first, because from_chars alone would accept forms that
  // JSON forbids, such as "01" or "1.". Only the token that passed is then converted.
  Status number(Value& v) {
    const std::size_t start = i_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++i_;
    }
    if (at_end()) return fail_at_end("EOF while parsing a value");
    if (!is_digit(peek())) return fail_here("invalid number");
    if (peek() == '0') {
      ++i_;
      // A leading zero must stand alone before any fraction or exponent: "0.5" goes on, "05" stops
      // here at the 5.
      if (!at_end() && is_digit(peek())) return fail_here("invalid number");
    } else {
      while (!at_end() && is_digit(peek())) ++i_;
    }
    bool is_float = false;
    bool negative_exponent = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++i_;
      if (at_end()) return fail_at_end("EOF while parsing a value");
      if (!is_digit(peek())) return fail_here("invalid number");
      while (!at_end() && is_digit(peek())) ++i_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++i_;
      // Reads the sign and steps over it at once; the flag is needed later to tell underflow from
      // overflow.
      if (!at_end() && (peek() == '+' || peek() == '-')) negative_exponent = s_[i_++] == '-';
      if (at_end()) return fail_at_end("EOF while parsing a value");
      if (!is_digit(peek())) return fail_here("invalid number");
      while (!at_end() && is_digit(peek())) ++i_;
    }
    const std::string_view token = s_.substr(start, i_ - start);
    v.end = i_ - 1;
    // A token without fraction or exponent is tried as a 64-bit integer. If it does not fit, as
    // with 18446744073709551616, it falls through and becomes a double.
    if (!is_float) {
      const std::string_view digits = token.substr(negative ? 1 : 0);
      std::uint64_t m = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), m);
      if (ec == std::errc() && p == digits.data() + digits.size()) {
        v.kind = Kind::Integer;
        // Zero never carries a sign as an integer, so "-0" becomes plain 0, while "-0.0" is a
        // float and keeps its sign.
        v.negative = negative && m != 0;
        v.magnitude = m;
        return success();
      }
    }
    double d = 0.0;
    auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
    // from_chars reports overflow and underflow with the same code and leaves d unchanged, so the
    // exponent's sign decides: "1e999" is an error, "-1e-999" becomes -0.0.
    if (ec == std::errc::result_out_of_range) {
      if (!negative_exponent) return error_at(s_, v.end, "number out of range");
      d = negative ? -0.0 : 0.0;  // underflow reads as zero
    } else if (ec != std::errc() || p != token.data() + token.size()) {
      return error_at(s_, v.end, "invalid number");
    }
    v.kind = Kind::Float;
    v.number = d;
    return success();
  }

  // Reads exactly four hex digits in either case, most significant first: "00e9" gives 0xE9. The
  // cursor ends after the fourth.
  Result<unsigned> hex4() {
    unsigned code = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail_at_end("EOF while parsing a string");
      const char c = peek();
      unsigned digit;
      if (is_digit(c))
        digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<unsigned>(c - 'A' + 10);
      else
        return fail_here("invalid escape");
      code = code * 16 + digit;
      ++i_;
    }
    return code;
  }


  Status unicode_escape(std::string& out) {
    auto first = hex4();
    if (!first) return first.error();
    unsigned cp = *first;
    // A low surrogate can only be the second half of a pair, so one in first place is refused.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_before("lone trailing surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (s_.substr(i_, 2) != "\\u") return fail_before("unexpected end of hex escape");
      i_ += 2;
      auto second = hex4();
      if (!second) return second.error();
      if (*second < 0xDC00 || *second > 0xDFFF) return fail_before("lone leading surrogate in hex escape");
      // Each half carries ten bits: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    append_utf8(out, cp);
    return success();
  }

  // Decodes into `out` and sets `end` to the offset of the closing quote. It serves both string
  // values and object keys; bytes from 0x80 up are copied as they are.
  Status string(std::string& out, std::size_t& end) {
    ++i_;  // opening quote
    for (;;) {
      if (at_end()) return fail_at_end("EOF while parsing a string");
      const char c = s_[i_++];
      if (c == '"') break;
      // The cast keeps bytes from 0x80 up, negative where char is signed, from being taken for
      // control characters.
      if (static_cast<unsigned char>(c) < 0x20)
        return fail_before("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) return fail_at_end("EOF while parsing a string");
      const char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (auto st = unicode_escape(out); !st) return st;
          break;
        default:
          return fail_before("invalid escape");
      }
    }
    end = i_ - 1;
    return success();
  }

  Status array(Value& v, int depth) {
    if (depth > kMaxDepth) return fail_here("recursion limit exceeded");
    v.kind = Kind::Array;
    ++i_;
    skip_space();
    if (at_end()) return fail_at_end("EOF while parsing a list");
    if (peek() == ']') {
      v.end = i_++;
      return success();
    }
    for (;;) {
      Value item;
      // The end of the text was ruled out before the loop and again after each comma, as the value
      // reader requires.
      if (auto st = value(item, depth); !st) return st;
      v.items.push_back(std::move(item));
      skip_space();
      if (at_end()) return fail_at_end("EOF while parsing a list");
      if (peek() == ']') {
        v.end = i_++;
        return success();
      }
      if (peek() != ',') return fail_here("expected `,` or `]`");
      ++i_;
      skip_space();
      if (at_end()) return fail_at_end("EOF while parsing a value");
      // Caught here because the next round would report the bracket as a missing value instead.
      if (peek() == ']') return fail_here("trailing comma");
    }
  }

  Status object(Value& v, int depth) {
    if (depth > kMaxDepth) return fail_here("recursion limit exceeded");
    v.kind = Kind::Object;
    ++i_;
    skip_space();
    if (at_end()) return fail_at_end("EOF while parsing an object");
    if (peek() == '}') {
      v.end = i_++;
      return success();
    }
    for (;;) {
      if (peek() != '"') return fail_here("key must be a string");
      Member m;
      if (auto st = string(m.key, m.key_end); !st) return st;
      skip_space();
      if (at_end()) return fail_at_end("EOF while parsing an object");
      if (peek() != ':') return fail_here("expected `:`");
      ++i_;
      skip_space();
      if (at_end()) return fail_at_end("EOF while parsing a value");
      if (auto st = value(m.value, depth); !st) return st;
      // Duplicate keys are not refused: each is appended in text order, and the search from the
      // back relies on that order.
      v.members.push_back(std::move(m));
      skip_space();
      if (at_end()) return fail_at_end("EOF while parsing an object");
      if (peek() == '}') {
        v.end = i_++;
        return success();
      }
      if (peek() != ',') return fail_here("expected `,` or `}`");
      ++i_;
      skip_space();
      if (at_end()) return fail_at_end("EOF while parsing an object");
      if (peek() == '}') return fail_here("trailing comma");
    }
  }
};

// Shortest decimal digits and exponent of a finite double (d.ddd x 10^exp).
std::string shortest_float_text(double d) {
  // Works from the shortest scientific form that reads back as the same double, split into sign,
  // digits and exponent. The result always contains a point or an "e", so the parser reads it as a
  // float again.
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (ec != std::errc()) return "null";
  std::string_view sci(buf, static_cast<std::size_t>(p - buf));
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  // from_chars takes a minus sign but no plus, so a plus is skipped and a minus is left in.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  std::string sign;
  if (mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // Exponents from -5 to 16 are written out in full; outside that, 1.5e-7 stays "1.5e-7" and 1e17
  // becomes "1e17", without plus sign or padding.
  if (exponent < -5 || exponent >= 17) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(exponent);
  }
  const int point = exponent + 1;  // digits before the decimal point
  // For 0.00012 the digits are "12" and point is -3, so three zeros go between "0." and the
  // digits.
  if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  const auto upoint = static_cast<std::size_t>(point);
  // For 1500 the digits are "15" and point is 4: two zeros are added, then ".0" to mark a float.
  // With 12.5, "125" is split after two digits below.
  if (digits.size() <= upoint) return sign + digits + std::string(upoint - digits.size(), '0') + ".0";
  return sign + digits.substr(0, upoint) + "." + digits.substr(upoint);
}

void write_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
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
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        else
          out += c;
    }
  }
  out += '"';
}

// Appends without a leading indent or a final newline; the caller has already placed the cursor.
// `level` is the depth of the value itself, its children sit one deeper, and `indent` must not be
// negative because it is cast to an unsigned count.
void write_value(std::string& out, const Value& v, int indent, int level) {
  const auto newline = [&](int l) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent * l), ' ');
  };
  switch (v.kind) {
    case Kind::Null:
      out += "null";
      return;
    case Kind::Bool:
      out += v.boolean ? "true" : "false";
      return;
    case Kind::Integer:
    case Kind::Float:
      out += number_text(v);
      return;
    case Kind::String:
      write_string(out, v.text);
      return;
    case Kind::Array:
      if (v.items.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (std::size_t k = 0; k < v.items.size(); ++k) {
        if (k) out += ',';
        newline(level + 1);
        write_value(out, v.items[k], indent, level + 1);
      }
      newline(level);
      out += ']';
      return;
    case Kind::Object: {
      // Pointers avoid copying whole subtrees; they stay valid because the value is not changed
      // while it is written.
      std::vector<const Member*> sorted;
      for (const Member& m : v.members) {
        // A repeated key replaces the earlier pointer, so the last one is written, as lookup would
        // return it. The scan is linear per member, so the cost grows with the square of the
        // number of distinct keys.
        auto same =
            std::find_if(sorted.begin(), sorted.end(), [&](const Member* s) { return s->key == m.key; });
        if (same != sorted.end())
          *same = &m;
        else
          sorted.push_back(&m);
      }
      // Keys are unique by now, so the order is fully determined although std::sort is not stable.
      std::sort(sorted.begin(), sorted.end(),
                [](const Member* a, const Member* b) { return a->key < b->key; });
      if (sorted.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      for (std::size_t k = 0; k < sorted.size(); ++k) {
        if (k) out += ',';
        newline(level + 1);
        write_string(out, sorted[k]->key);
        out += ": ";
        write_value(out, sorted[k]->value, indent, level + 1);
      }
      newline(level);
      out += '}';
      return;
    }
  }
}

}  // namespace

const Value* Value::find(std::string_view key) const {
  // Searching from the back makes the last duplicate win; null means that no member has the key.
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  // Casting const away is sound because this overload is only called on a non-const object.
  return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

// Finds the member or appends one with that key. Appending may reallocate the list, so references
// and pointers into this object's members taken earlier must not be used afterwards.
Value& Value::member(std::string_view key) {
  if (Value* v = find(key)) return *v;
  members.push_back(Member{std::string(key), 0, Value{}});
  return members.back().value;
}

double Value::as_double() const {
  if (kind == Kind::Float) return number;
  // Integers above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  const auto m = static_cast<double>(magnitude);
  return negative ? -m : m;
}

float Value::as_f32() const {
  // Doubles from 2^128 - 2^103 on round to infinity; converting them directly is undefined.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (kind == Kind::Float) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    if (std::fabs(number) >= kOverflow) return number > 0 ? kInf : -kInf;
    return static_cast<float>(number);
  }
  // Converted straight from the integer so that it is rounded once, not first to double and then
  // to float. A 64-bit magnitude is far below the float limit, so no overflow test is needed.
  const auto m = static_cast<float>(magnitude);
  return negative ? -m : m;
}

Value float_value(double v) {
  Value out;
  out.kind = Kind::Float;
  out.number = v;
  return out;
}

std::string number_text(const Value& v) {
  if (v.kind == Kind::Integer) return (v.negative ? "-" : "") + std::to_string(v.magnitude);
  // JSON has no notation for infinity or NaN. The parser does not produce them, but a value built
  // from a double can hold them, and it then reads back as null.
  if (!std::isfinite(v.number)) return "null";
  return shortest_float_text(v.number);
}

std::string describe(const Value& v) {
  switch (v.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return fmt::format("boolean `{}`", v.boolean ? "true" : "false");
    case Kind::Integer:
      return fmt::format("integer `{}`", number_text(v));
    case Kind::Float:
      return fmt::format("floating point `{}`", number_text(v));
    case Kind::String:
      // The text is inserted unescaped, so quotes and line breaks in it appear as they are.
      return fmt::format("string \"{}\"", v.text);
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

Error error_at(std::string_view text, std::size_t offset, std::string_view message) {
  // Clamped to the last character, so that an offset past the end still names a real position.
  offset = std::min(offset, text.empty() ? std::size_t{0} : text.size() - 1);
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < offset && k < text.size(); ++k)
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  const std::size_t column = text.empty() ? 0 : offset - line_start + 1;
  return error("{} at line {} column {}", message, line, column);
}

// Returns nothing for valid UTF-8, else a message with the offset of the faulty sequence's first
// byte. The parser does not call it, so a caller that needs the check runs it separately.
std::optional<std::string> utf8_error(std::string_view bytes) {
  std::size_t k = 0;
  const std::size_t n = bytes.size();
  while (k < n) {
    const auto b = static_cast<unsigned char>(bytes[k]);
    std::size_t len;
    unsigned cp;
    if (b < 0x80) {
      ++k;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    } else {
      // Reached by stray continuation bytes, by C0 and C1, which could only start overlong forms,
      // and by F5 and up, which lie beyond U+10FFFF.
      return fmt::format("invalid byte 0x{:02X} at offset {}", b, k);
    }
    if (k + len > n) return fmt::format("incomplete sequence of {} bytes at offset {}", len, k);
    for (std::size_t j = 1; j < len; ++j) {
      const auto c = static_cast<unsigned char>(bytes[k + j]);
      if ((c & 0xC0) != 0x80) return fmt::format("invalid sequence of {} bytes at offset {}", len, k);
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (c & 0x3F);
    }
    // Two-byte forms need no test, since the lead byte range already rules out overlong ones. E0
    // 80 80 decodes to 0 and is caught here.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return fmt::format("invalid sequence of {} bytes at offset {}", len, k);
    k += len;
  }
  return std::nullopt;
}

Result<Value> parse(std::string_view text) {
  // Strings are copied into the tree, so the result does not need the text afterwards, though its
  // end offsets refer to it.
  return Parser(text).document();
}

std::string write_sorted_pretty(const Value& v, int indent) {
  std::string out;
  write_value(out, v, indent, 0);
  return out;
}

}  // namespace tintaver::film_data::json

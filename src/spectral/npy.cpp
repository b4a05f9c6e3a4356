/*
 * Reads a .npy byte block in two steps. parse_npy checks the preamble and header and leaves the
 * payload as a view into the caller's bytes; read_npy_halves then checks the element type and the
 * byte count and widens the values. The bytes must therefore stay alive until the second step is
 * done. HeaderCursor walks the header with one position that only moves forward, and the first
 * mismatch ends the parse with an error.
 */
#include "spectral/npy.hpp"

#include <cctype>
#include <string_view>

#include "util/half.hpp"
#include "util/parallel.hpp"

namespace tintaver::spectral {
namespace {

// The hex escape stops before N, which is no hex digit, so this is byte 0x93 and five letters.
constexpr std::string_view kMagic = "\x93NUMPY";

// A cursor over the header's Python dictionary literal.
class HeaderCursor {
 public:
  explicit HeaderCursor(std::string_view text) : s_(text) {}

  // Newlines are not skipped, so a header broken over several lines fails at the next token; only
  // at_end accepts them.
  void skip_blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  // A mismatch consumes nothing but blanks, so a caller can go on to try another token.
  bool eat(char c) {
    skip_blanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Leaves the character in place, so that a loop ending on eat of the closing bracket still finds
  // it.
  bool peek(char c) {
    skip_blanks();
    return pos_ < s_.size() && s_[pos_] == c;
  }
  Result<std::string> quoted() {
    skip_blanks();
    if (pos_ >= s_.size() || (s_[pos_] != '\'' && s_[pos_] != '"'))
      return error("expected a quoted key or value");
    const char q = s_[pos_++];
    // The string ends at the next quote of the same kind. There are no escapes: a backslash is an
    // ordinary character.
    const std::size_t end = s_.find(q, pos_);
    if (end == std::string_view::npos) return error("unterminated string in header");
    std::string out(s_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return out;
  }
  Result<bool> boolean() {
    skip_blanks();
    for (auto [word, value] :
         {std::pair{std::string_view("False"), false}, std::pair{std::string_view("True"), true}}) {
      // pos_ never passes the end of the text, so substr cannot throw; at the end it gives an
      // empty view, which matches neither word.
      if (s_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return value;
      }
    }
    return error("expected True or False");
  }
  Result<std::size_t> integer() {
    skip_blanks();
    std::size_t v = 0, digits = 0;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      v = v * 10 + static_cast<std::size_t>(s_[pos_++] - '0');
      // The thirteenth digit is an error, leading zeros included, so v stays far below the 64-bit
      // limit.
      if (++digits > 12) return error("shape entry too large");
    }
    if (digits == 0) return error("expected a shape entry");
    return v;
  }
  Result<std::vector<std::size_t>> shape() {
    if (!eat('(')) return error("expected a shape tuple");
    std::vector<std::size_t> dims;
    while (!eat(')')) {
      auto d = integer();
      if (!d) return d.error();
      dims.push_back(*d);
      // A comma may be left out only before the closing bracket: "(5,)" and "(192, 192, 81)" pass,
      // "(5 6)" fails. "()" gives no dimensions, which read_npy_halves counts as one value.
      if (!eat(',') && !peek(')')) return error("malformed shape tuple");
    }
    return dims;
  }
  bool at_end() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n')) ++pos_;
    return pos_ == s_.size();
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// Keys may come in any order, and a repeated key overwrites the earlier value. On an error, out
// may be partly filled; parse_npy then drops it.
Status parse_header(std::string_view text, NpyArray& out) {
  HeaderCursor c(text);
  if (!c.eat('{')) return error("header is not a dictionary");
  bool have_descr = false, have_order = false, have_shape = false;
  while (!c.eat('}')) {
    auto key = c.quoted();
    if (!key) return key.error();
    if (!c.eat(':')) return error("expected ':' after key '{}'", *key);
    if (*key == "descr") {
      auto v = c.quoted();
      if (!v) return v.error();
      out.descr = *v;
      have_descr = true;
    } else if (*key == "fortran_order") {
      auto v = c.boolean();
      if (!v) return v.error();
      // Column-major data would have the right size but put values in the wrong cells, so it is
      // refused here.
      if (*v) return error("Fortran-ordered data is not supported");
      have_order = true;
    } else if (*key == "shape") {
      auto v = c.shape();
      if (!v) return v.error();
      out.shape = *v;
      have_shape = true;
    } else {
      return error("unknown header key '{}'", *key);
    }
    if (!c.eat(',') && !c.peek('}')) return error("malformed header dictionary");
  }
  if (!c.at_end()) return error("trailing characters after the header dictionary");
  // An empty dictionary gets through the loop and is caught here.
  if (!have_descr || !have_order || !have_shape) return error("header lacks descr, fortran_order or shape");
  return success();
}

}  // namespace

std::string shape_text(const std::vector<std::size_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
  return out + "]";
}

Result<NpyArray> parse_npy(std::span<const std::uint8_t> file) {
  // The size is tested first, which keeps this comparison and the reads of bytes 6 to 9 in bounds.
  if (file.size() < 10 || std::string_view(reinterpret_cast<const char*>(file.data()), 6) != kMagic) {
    return error("not a .npy file (bad magic)");
  }
  if (file[6] != 1 || file[7] != 0) return error("unsupported .npy version {}.{}", file[6], file[7]);
  // Low byte first: 0x76 0x00 is 118, so the data starts at byte 128.
  const std::size_t header_len = static_cast<std::size_t>(file[8]) | (static_cast<std::size_t>(file[9]) << 8);
  if (file.size() < 10 + header_len) return error("header runs past the end of the file");
  const std::string_view text(reinterpret_cast<const char*>(file.data()) + 10, header_len);
  if (text.empty() || text.back() != '\n') return error("header does not end with a newline");
  NpyArray array;
  if (auto st = parse_header(text, array); !st) return st.error();
  array.payload = file.subspan(10 + header_len);
  return array;
}

Result<FrameSamples> read_npy_halves(const NpyArray& array) {
  if (array.descr != "<f2") return error("element type {} is not little-endian f16", array.descr);
  std::size_t count = 1;
  for (std::size_t d : array.shape) {
    // Dividing the limit avoids overflow in the product, and a zero dimension skips the division.
    // For 192 x 192 x 81 the count is 2985984, which needs 5971968 bytes.
    if (d != 0 && count > (std::size_t{1} << 40) / d)
      return error("shape {} is too large", shape_text(array.shape));
    count *= d;
  }
  if (array.payload.size() != count * 2) {
    return error("data holds {} bytes, the shape needs {}", array.payload.size(), count * 2);
  }
  // Converted across the row pool into frame memory: a table of millions of halves is
  // read while the stages wait for it.
  FrameSamples values(count);
  // A half takes two bytes, so values b to e start at byte 2 * b. Each call writes only its own
  // slots of values.
  parallel_chunks(count, std::size_t{1} << 16, [&](std::size_t b, std::size_t e) {
    halves_to_floats(array.payload.data() + 2 * b, e - b, values.data() + b);
  });
  return values;
}

}  // namespace tintaver::spectral

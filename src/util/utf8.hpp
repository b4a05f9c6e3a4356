// UTF-8 encoding and decoding of one code point, shared by the JSON readers, the
// check of well-formed UTF-8 text, and trimming of Unicode white space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tintaver {

inline void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

enum class Utf8Fault : std::uint8_t { None, InvalidByte, Incomplete, InvalidSequence };

// One sequence of UTF-8 text: its length and code point, or why it is not
// well-formed (a byte that starts none, too few bytes, or an overlong form, a
// surrogate or a value beyond U+10FFFF).
struct Utf8Sequence {
  std::size_t length = 1;
  std::uint32_t code_point = 0;
  Utf8Fault fault = Utf8Fault::None;
};

// The sequence at the start of `s`, which is not empty.
Utf8Sequence utf8_sequence(std::string_view s);
// A description of the first sequence of `bytes` that is not well-formed UTF-8,
// or nothing when all of it is.
std::optional<std::string> utf8_error(std::string_view bytes);
inline bool is_utf8(std::string_view bytes) {
  return !utf8_error(bytes);
}

}  // namespace tintaver

namespace tintaver {

// The text with Unicode white space (the White_Space property) removed at both ends;
// bytes that are not well-formed UTF-8 are kept as they are.
std::string_view trim_white_space(std::string_view text);

}  // namespace tintaver

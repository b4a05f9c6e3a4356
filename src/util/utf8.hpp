// UTF-8 encoding of one code point, shared by the JSON readers, and the check of
// well-formed UTF-8 text, and trimming of Unicode white space.
#pragma once

#include <cstdint>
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

// Length of the well-formed UTF-8 sequence starting at `s`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s);
// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

}  // namespace tintaver

namespace tintaver {

// The text with Unicode white space (the White_Space property) removed at both ends;
// bytes that are not well-formed UTF-8 are kept as they are.
std::string_view trim_white_space(std::string_view text);

}  // namespace tintaver

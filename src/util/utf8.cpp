/*
 * Decodes UTF-8 strictly, one sequence at a time, and builds two things on that decoder. The check
 * walks forward from sequence to sequence and words the first fault with its offset. The trimming
 * decodes inward from both ends and returns a view into the caller's text, so that text must
 * outlive the result.
 */
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace tintaver {

Utf8Sequence utf8_sequence(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {1, c, Utf8Fault::None};
  std::size_t n = 0;
  std::uint32_t min = 0;
  std::uint32_t cp = 0;
  // 0xC0 and 0xC1 could only start overlong forms, and lead bytes above 0xF4 only values past
  // U+10FFFF, so both fall through to InvalidByte.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return {1, 0, Utf8Fault::InvalidByte};
  }
  // The length given is the one the lead byte asks for, so here it exceeds what is left of the
  // text.
  if (s.size() < n) return {n, 0, Utf8Fault::Incomplete};
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {n, 0, Utf8Fault::InvalidSequence};
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // The shape alone is not enough: E0 80 80 decodes to 0, below the minimum 0x800, and is refused
  // as overlong, while E2 82 AC gives 0x20AC and passes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {n, 0, Utf8Fault::InvalidSequence};
  return {n, cp, Utf8Fault::None};
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  for (std::size_t k = 0; k < bytes.size();) {
    // Bytes below 0x80 are sequences of their own: eight of them are passed at a time.
    std::uint64_t eight = 0;
    // The mask tests the top bit of all eight bytes at once, and memcpy allows the read at an
    // unaligned offset.
    while (k + 8 <= bytes.size() &&
           (std::memcpy(&eight, bytes.data() + k, 8), (eight & 0x8080808080808080u) == 0))
      k += 8;
    if (k == bytes.size()) break;
    if (static_cast<unsigned char>(bytes[k]) < 0x80) {
      ++k;
      continue;
    }
    const Utf8Sequence seq = utf8_sequence(bytes.substr(k));
    switch (seq.fault) {
      case Utf8Fault::None:
        break;
      case Utf8Fault::InvalidByte:
        return fmt::format("invalid byte 0x{:02X} at offset {}", static_cast<unsigned char>(bytes[k]), k);
      case Utf8Fault::Incomplete:
        return fmt::format("incomplete sequence of {} bytes at offset {}", seq.length, k);
      case Utf8Fault::InvalidSequence:
        return fmt::format("invalid sequence of {} bytes at offset {}", seq.length, k);
    }
    k += seq.length;
  }
  return std::nullopt;
}

}  // namespace tintaver

namespace tintaver {
namespace {

bool is_white_space(std::uint32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The code point starting at `at` and its length, when the bytes there are UTF-8.
std::optional<std::pair<std::uint32_t, std::size_t>> decode_at(std::string_view s, std::size_t at) {
  const Utf8Sequence seq = utf8_sequence(s.substr(at));
  if (seq.fault != Utf8Fault::None) return std::nullopt;
  return std::pair{seq.code_point, seq.length};
}

// Where the code point that ends at `end` starts.
std::size_t start_before(std::string_view s, std::size_t end) {
  // Needs `end` above zero. It steps back over continuation bytes, to at most four bytes before
  // `end`, the longest sequence.
  std::size_t at = end - 1;
  while (at > 0 && end - at < 4 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto cp = decode_at(text, begin);
    if (!cp || !is_white_space(cp->first)) break;
    begin += cp->second;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t at = start_before(text, end);
    const auto cp = decode_at(text, at);
    // The sequence must reach exactly to `end`: with 20 80, the step back lands on the space,
    // whose length 1 stops short of 2, so the stray byte is kept. This also keeps `end` from
    // passing `begin`.
    if (!cp || at + cp->second != end || !is_white_space(cp->first)) break;
    end = at;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tintaver

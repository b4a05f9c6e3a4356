// Small helpers over text.
#pragma once

#include <string_view>

namespace tintaver {

// The white-space characters of the C locale.
inline constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

// `s` without its leading and trailing characters from `blanks`.
inline std::string_view trim(std::string_view s, std::string_view blanks = kWhiteSpace) {
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace tintaver

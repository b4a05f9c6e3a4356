/*
 * Parses semantic versions in one pass from left to right and orders the parsed values.
 * parse_semver owns the position `i`; the readers take it by reference and move it past what they
 * accept, so the next one starts where the last stopped, and the first failure ends the parse.
 * precedence compares numeric identifiers as text, which is right only because the parser refuses
 * leading zeros in them.
 */
#include "updater/version.hpp"

#include <algorithm>

namespace tintaver::updater {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// "'v'" for a character, "end of input" at the end.
std::string found_at(std::string_view text, std::size_t i) {
  if (i >= text.size()) return "end of input";
  return fmt::format("character '{}'", text[i]);
}

Result<std::uint64_t> read_number(std::string_view text, std::size_t& i, std::string_view part) {
  const std::size_t start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == start) return error("unexpected {} while parsing {} version number", found_at(text, i), part);
  if (i - start > 1 && text[start] == '0') return error("invalid leading zero in {} version number", part);
  if (i - start > 19) return error("value of {} version number exceeds u64::MAX", part);
  std::uint64_t n = 0;
  // At most 19 digits get here, and 9999999999999999999 is below 2^64, so `n` cannot overflow.
  for (std::size_t k = start; k < i; ++k) n = n * 10 + static_cast<std::uint64_t>(text[k] - '0');
  return n;
}

// Dot-separated identifiers up to the end or `stop`; `what` names them in failures.
Result<std::vector<std::string>> read_identifiers(std::string_view text, std::size_t& i, char stop,
                                                  std::string_view what, bool numbers_checked) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t start = i;
    while (i < text.size() && is_ident_char(text[i])) ++i;
    const std::string_view ident = text.substr(start, i - start);
    // Catches "1.2.3-", "1.2.3-a..b" and a trailing dot as in "1.2.3-a.".
    if (ident.empty()) return error("empty identifier segment in {}", what);
    // The flag is set for the pre-release and clear for build metadata: "1.2.3-01" fails and
    // "1.2.3+01" passes. A lone "0" and "0a" pass in both.
    if (numbers_checked && all_digits(ident) && ident.size() > 1 && ident[0] == '0')
      return error("invalid leading zero in {} identifier", what);
    out.emplace_back(ident);
    if (i < text.size() && text[i] == '.') {
      ++i;
      continue;
    }
    // `stop` is left unread for the caller to test.
    if (i == text.size() || text[i] == stop) return out;
    return error("unexpected {} after {}", found_at(text, i), what);
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // Without leading zeros the longer number is the larger, so "9" orders before "10", and
    // numbers of any length compare without conversion.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  // Byte order puts upper case letters before lower case ones, so "Beta" orders before "alpha".
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return Error{"empty string, expected a semver version"};
  SemVer v;
  std::size_t i = 0;
  const auto dot = [&](std::string_view after) -> Status {
    if (i < text.size() && text[i] == '.') {
      ++i;
      return success();
    }
    return error("unexpected {} after {} version number, expected '.'", found_at(text, i), after);
  };
  auto major = read_number(text, i, "major");
  if (!major) return major.error();
  v.major = *major;
  if (auto s = dot("major"); !s) return s.error();
  auto minor = read_number(text, i, "minor");
  if (!minor) return minor.error();
  v.minor = *minor;
  if (auto s = dot("minor"); !s) return s.error();
  auto patch = read_number(text, i, "patch");
  if (!patch) return patch.error();
  v.patch = *patch;
  if (i < text.size() && text[i] == '-') {
    ++i;
    auto pre = read_identifiers(text, i, '+', "pre-release", true);
    if (!pre) return pre.error();
    v.pre = std::move(*pre);
  }
  if (i < text.size() && text[i] == '+') {
    ++i;
    const std::size_t start = i;
    // Called for its checks and to move `i`; the text itself is kept whole, dots included.
    auto build = read_identifiers(text, i, '\0', "build metadata", false);
    if (!build) return build.error();
    v.build = std::string(text.substr(start));
  }
  if (i != text.size()) return error("unexpected {} after patch version number", found_at(text, i));
  return v;
}

std::strong_ordering precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const std::size_t n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (auto c = compare_identifier(a.pre[k], b.pre[k]); c != 0) return c;
  }
  // With all shared identifiers equal the longer list is greater, so 1.0.0-alpha orders before
  // 1.0.0-alpha.1. Two releases have empty lists and come out equal.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace tintaver::updater

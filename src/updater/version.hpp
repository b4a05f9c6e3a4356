// Semantic versions (major.minor.patch, an optional pre-release and build metadata)
// and their precedence, in which build metadata plays no part.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tintaver::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers; empty for a release
  std::string build;
};

// Reads "1.2.3", "1.2.3-beta.1", "1.2.3+build.5" and so on; no leading "v", no
// missing part, no leading zeros in numbers.
Result<SemVer> parse_semver(std::string_view text);

// Precedence: major, minor and patch numerically, then a pre-release orders before
// the release, identifiers compared one by one (numeric ones numerically and before
// alphanumeric ones). Versions that differ only in build metadata are equal.
std::strong_ordering precedence(const SemVer& a, const SemVer& b);

}  // namespace tintaver::updater

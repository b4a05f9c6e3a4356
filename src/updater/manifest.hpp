// The release manifest: what the server says the newest release is, and where each
// platform's archive lies with its size and SHA-256 digest.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tintaver::updater {

struct PlatformUpdate {
  std::string url;     // absolute address of the gzip-compressed tar
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t size = 0;
};

struct UpdateManifest {
  std::string version;
  std::string release_date;
  std::optional<std::string> release_notes;
  std::map<std::string, PlatformUpdate> platforms;
};

// Reads the manifest's JSON text. Unknown members are skipped; failures read
// "missing field `x`", "duplicate field `x`", or the reader's type error such as
// "invalid type: sequence, expected struct UpdateManifest".
Result<UpdateManifest> parse_manifest(std::string_view text);

}  // namespace tintaver::updater

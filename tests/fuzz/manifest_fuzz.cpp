// Fuzz target of the release manifest as the update check reads it. Any bytes either
// fail with a text or give a manifest that, written back as JSON, reads as the same
// manifest; its version, when it is a semantic version, keeps every part and orders
// consistently; and the one signature the target holds verifies only the bytes it
// was made for, the committed sample "signed-release.json".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/manifest.hpp"
#include "updater/signature.hpp"
#include "updater/version.hpp"
#include "util/json.hpp"

namespace tintaver::fuzz {

// The sample's signature under a key made for it alone, and the sample's SHA-256.
inline constexpr std::string_view kSampleKey =
    "d6374aaf23f70c7663e7f90fd109448ce2d6f2e15f82440eb305b87b0ff1b516";
inline constexpr std::string_view kSampleSignature =
    "c8b25d4728e3f9fcbe1c5c8d56af42b42a284a7ce81d7a8bc7f1bef8ff558134"
    "9049923314bc7e94a6dee581204f2644525d823890c7c80a2faa5be21d5ade05";
inline constexpr std::string_view kSampleDigest =
    "5e65f0df9f20c23255b13b5999b8eba5c58cd854e4e2b27721639fa89549f563";

inline void require_manifest(bool holds) {
  if (!holds) std::abort();
}

enum class ManifestOutcome { Failed, Read, ReadSigned };

inline std::string manifest_json(const updater::UpdateManifest& m) {
  json::Object root;
  root.insert_or_assign("version", m.version);
  root.insert_or_assign("release_date", m.release_date);
  root.insert_or_assign("release_notes",
                        m.release_notes ? json::Value(*m.release_notes) : json::Value(nullptr));
  json::Object platforms;
  for (const auto& [key, p] : m.platforms) {
    json::Object platform;
    platform.insert_or_assign("url", p.url);
    platform.insert_or_assign("sha256", p.sha256);
    platform.insert_or_assign("size", p.size);
    platforms.insert_or_assign(key, std::move(platform));
  }
  root.insert_or_assign("platforms", std::move(platforms));
  return json::write_compact(root);
}

inline bool same_manifest(const updater::UpdateManifest& a, const updater::UpdateManifest& b) {
  if (a.version != b.version || a.release_date != b.release_date || a.release_notes != b.release_notes ||
      a.platforms.size() != b.platforms.size())
    return false;
  for (const auto& [key, p] : a.platforms) {
    const auto other = b.platforms.find(key);
    if (other == b.platforms.end() || other->second.url != p.url || other->second.sha256 != p.sha256 ||
        other->second.size != p.size)
      return false;
  }
  return true;
}

// The version's text from its parts.
inline std::string semver_text(const updater::SemVer& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre.size(); ++i) out += (i == 0 ? "-" : ".") + v.pre[i];
  if (!v.build.empty()) out += "+" + v.build;
  return out;
}

inline void check_version(const std::string& text) {
  auto version = updater::parse_semver(text);
  if (!version) {
    require_manifest(!version.message().empty());
    return;
  }
  require_manifest(semver_text(*version) == text);
  require_manifest(updater::precedence(*version, *version) == 0);
  auto other = updater::parse_semver("1.0.0-rc.1");
  require_manifest(other.ok() &&
                   updater::precedence(*version, *other) == (0 <=> updater::precedence(*other, *version)));
}

inline ManifestOutcome read_manifest_bytes(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = updater::parse_manifest(text);
  if (!manifest) {
    require_manifest(!manifest.message().empty());
    return ManifestOutcome::Failed;
  }
  auto again = updater::parse_manifest(manifest_json(*manifest));
  require_manifest(again.ok() && same_manifest(*again, *manifest));
  check_version(manifest->version);
  // Only a manifest that reads can be the signed one; the check verifies before it reads.
  const bool verified = updater::verify_signature(text, kSampleSignature, kSampleKey).ok();
  updater::Sha256 digest;
  digest.update(text);
  require_manifest(verified == (digest.finish_hex() == kSampleDigest));
  return verified ? ManifestOutcome::ReadSigned : ManifestOutcome::Read;
}

}  // namespace tintaver::fuzz

// The test suite includes this file to run the committed seeds through the target,
// and brings its own entry point.
#ifndef TINTAVER_MANIFEST_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tintaver::fuzz::read_manifest_bytes(data, size);
  return 0;
}
#endif

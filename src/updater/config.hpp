// Where updates come from and the bounds an update must keep: the release server's
// base address, this platform's key, the trust anchors, the release public key and
// the time-outs. The shipped build takes the address and the key from its build
// settings; when either is empty no check runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tintaver::updater {

// The version of this build, as the window title shows it.
inline constexpr std::string_view kCurrentVersion = TINTAVER_VERSION;

struct UpdateConfig {
  std::string base_address;  // an HTTPS address whose path ends in "/updates"
  std::string platform_key = "linux-x86_64";
  std::string ca_file;         // a PEM bundle of trust anchors; empty: the system's
  std::string public_key_hex;  // the release key: a raw Ed25519 public key in 64 hex digits
  std::chrono::milliseconds check_timeout{10'000};
  std::chrono::milliseconds download_timeout{300'000};
  std::uint64_t max_manifest_bytes = 1 << 20;
  std::uint64_t max_entries = 10'000;
  std::uint64_t max_unpacked_bytes = std::uint64_t{1} << 30;
  std::filesystem::path temp_folder;  // where working folders are made; empty: the system's

  // Whether an address and a key are set, so that a check may run.
  bool enabled() const { return !base_address.empty() && !public_key_hex.empty(); }
  std::string manifest_address() const { return base_address + "/manifest.json"; }
  std::string signature_address() const { return base_address + "/manifest.json.sig"; }
};

// The build's configuration. A build configured with TINTAVER_UPDATE_FROM_ENV (a test
// build) takes the address, the CA file and the key from TINTAVER_UPDATE_URL,
// TINTAVER_UPDATE_CA and TINTAVER_UPDATE_KEY instead.
UpdateConfig built_in_config();

}  // namespace tintaver::updater

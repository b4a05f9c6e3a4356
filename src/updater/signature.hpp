// The release's cryptography: the Ed25519 signature over the manifest's exact bytes,
// and the running SHA-256 that ties a downloaded archive to the signed manifest.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tintaver::updater {

inline constexpr std::string_view kBadSignature = "Manifest signature does not verify";

// Checks `signature_text` (128 hexadecimal digits, surrounding white space allowed)
// as the Ed25519 signature of `message` under the raw public key in `public_key_hex`
// (64 hexadecimal digits). Any failure reads `kBadSignature`.
Status verify_signature(std::string_view message, std::string_view signature_text,
                        std::string_view public_key_hex);

// Whether `public_key_hex` holds a usable Ed25519 public key.
bool is_public_key(std::string_view public_key_hex);

// A SHA-256 fed in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace tintaver::updater

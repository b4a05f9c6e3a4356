/*
 * Checks Ed25519 signatures and computes SHA-256 digests through libcrypto functions looked up at
 * run time. Both uses share one function table, opened on first need and kept for the process.
 * They differ when it cannot be opened: a signature check returns an error, while a digest calls
 * `stop`. Keys and signatures arrive as hexadecimal text and pass through `decode_hex` before the
 * library sees them. A `Sha256` is built, fed by `update` in order, and finished once.
 */
#include "updater/signature.hpp"

#include <openssl/evp.h>

#include <cctype>
#include <optional>
#include <vector>

#include "util/shared_library.hpp"
#include "util/stop.hpp"

namespace tintaver::updater {
namespace {

// libcrypto, opened on the first key, signature or digest: a run that checks for no
// update does not load it.
#define CRYPTO_FUNCTIONS(X)                               \
  X(pkey_new_raw_public_key, EVP_PKEY_new_raw_public_key) \
  X(pkey_free, EVP_PKEY_free)                             \
  X(md_ctx_new, EVP_MD_CTX_new)                           \
  X(md_ctx_free, EVP_MD_CTX_free)                         \
  X(digest_verify_init, EVP_DigestVerifyInit)             \
  X(digest_verify, EVP_DigestVerify)                      \
  X(sha256, EVP_sha256)                                   \
  X(digest_init, EVP_DigestInit_ex)                       \
  X(digest_update, EVP_DigestUpdate)                      \
  X(digest_final, EVP_DigestFinal_ex)
TINTAVER_FUNCTION_TABLE(Crypto, CRYPTO_FUNCTIONS);

// The library, opened once; its failure is kept and given to every signature check.
const Result<Crypto>& crypto_library() {
  // Initialisation of a local static is thread-safe and happens once, so a failed opening is not
  // tried again during the run.
  static const Result<Crypto> opened = open_function_table<Crypto>("libcrypto.so.3");
  return opened;
}

// The library, or nothing where it cannot be opened (no key is read then).
const Crypto* crypto() {
  const Result<Crypto>& opened = crypto_library();
  return opened ? &*opened : nullptr;
}

// The library, where a digest cannot go on without it.
const Crypto& crypto_for_digest() {
  const Crypto* c = crypto();
  if (!c) stop("the SHA-256 digest could not be set up: {}", crypto_library().message());
  return *c;
}

// Gives 0 to 15 for a digit of either case, as 'b' gives 11, and -1 for any other character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly `bytes` bytes in hexadecimal digits, white space around them ignored.
std::optional<std::vector<unsigned char>> decode_hex(std::string_view text, std::size_t bytes) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // Checked before decoding so that the indexes below stay inside the text: 32 bytes need exactly
  // 64 digits, and a "0x" prefix makes the text too long.
  if (text.size() != bytes * 2) return std::nullopt;
  std::vector<unsigned char> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "4f" gives 4 * 16 + 15 = 79.
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return out;
}

// Carries the table because the free function is reached only through it. `unique_ptr` does not
// call its deleter for a null key, so a null `lib` is never dereferenced.
struct KeyDeleter {
  const Crypto* lib;
  void operator()(EVP_PKEY* k) const { lib->pkey_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// Null stands for a missing library, malformed text or a key the library rejects; callers that
// must tell the first apart ask `crypto_library` beforehand.
Key public_key(std::string_view hex) {
  const Crypto* lib = crypto();
  auto raw = decode_hex(hex, 32);
  if (!lib || !raw) return Key(nullptr, KeyDeleter{lib});
  return Key(lib->pkey_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()),
             KeyDeleter{lib});
}

}  // namespace

// Also false when libcrypto cannot be opened, whatever the text holds.
bool is_public_key(std::string_view public_key_hex) {
  return public_key(public_key_hex) != nullptr;
}

Status verify_signature(std::string_view message, std::string_view signature_text,
                        std::string_view public_key_hex) {
  const Error bad{std::string(kBadSignature)};
  // Comes first so that a missing library is reported as such and not as a bad signature.
  if (const Result<Crypto>& lib = crypto_library(); !lib)
    return error("the signature check could not be loaded: {}", lib.message());
  Key key = public_key(public_key_hex);
  auto signature = decode_hex(signature_text, 64);
  if (!key || !signature) return bad;
  const Crypto& lib = *crypto();  // the key was made by it
  EVP_MD_CTX* ctx = lib.md_ctx_new();
  if (!ctx) return bad;
  // Ed25519 does its own hashing, so no digest is named and the whole message goes in one call.
  // Only 1 means success: a mismatch gives 0 and other errors may be negative, which a plain truth
  // test would accept.
  const bool ok =
      lib.digest_verify_init(ctx, nullptr, nullptr, nullptr, key.get()) == 1 &&
      lib.digest_verify(ctx, signature->data(), signature->size(),
                        reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  lib.md_ctx_free(ctx);
  return ok ? success() : Status(bad);
}

// `lib` is declared before `ctx` because members are initialised in that order and `ctx` is made
// through it. Freeing a null `ctx` does nothing.
struct Sha256::Context {
  const Crypto& lib = crypto_for_digest();
  EVP_MD_CTX* ctx = lib.md_ctx_new();
  ~Context() { lib.md_ctx_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (!context_->ctx || context_->lib.digest_init(context_->ctx, context_->lib.sha256(), nullptr) != 1)
    stop("the SHA-256 digest could not be set up");
}

// Defined here, where `Context` is a complete type and can be deleted.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (context_->lib.digest_update(context_->ctx, bytes.data(), bytes.size()) != 1)
    stop("the SHA-256 digest failed");
}

// Finalising ends the computation, so neither `update` nor a second finish may follow on the same
// object.
std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (context_->lib.digest_final(context_->ctx, digest, &n) != 1) stop("the SHA-256 digest failed");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (unsigned int i = 0; i < n; ++i) {
    // The high four bits come first: byte 167 gives "a7". SHA-256's 32 bytes become 64 characters.
    out.push_back(kDigits[digest[i] >> 4]);
    out.push_back(kDigits[digest[i] & 15]);
  }
  return out;
}

}  // namespace tintaver::updater

/*
 * Fetches the release manifest and its signature, verifies one against the other, and decides
 * whether a newer version is on offer for this platform. spawn_update_check runs this on its own
 * thread and hands the result over through the shared cell. Each failure along the way becomes a
 * message in a Failed outcome.
 */
#include "updater/check.hpp"

#include <system_error>
#include <thread>

#include "updater/https.hpp"
#include "updater/signature.hpp"
#include "updater/version.hpp"
#include "util/log.hpp"

namespace tintaver::updater {
namespace {

constexpr std::string_view kTarget = "tintaver::updater";
constexpr std::size_t kMaxSignatureBytes = 1024;

// The whole body of a 2xx answer, refused past `limit` bytes.
Result<std::string> fetch_bounded(const HttpsOptions& options, const std::string& url, std::uint64_t limit,
                                  long& status) {
  std::string body;
  auto answer = https_get(options, url, [&](std::string_view chunk) -> Status {
    // The size is tested before the chunk is added, so the body never grows past the limit: with
    // 1000 bytes held and a limit of 1024, a chunk of 30 is refused.
    if (body.size() + chunk.size() > limit) return error("the answer is larger than {} bytes", limit);
    body.append(chunk);
    return success();
  });
  if (!answer) return answer.error();
  status = answer->status;
  if (answer->sink_error) return *answer->sink_error;
  return body;
}

}  // namespace

Status check_config(const UpdateConfig& config) {
  if (!config.enabled()) return Error{"Failed to create HTTP client: no update server is configured"};
  if (!is_https(config.base_address))
    return Error{"Failed to create HTTP client: the update address must use HTTPS"};
  if (!is_public_key(config.public_key_hex))
    return Error{"Failed to create HTTP client: the release key is not an Ed25519 public key"};
  return success();
}

Result<UpdateManifest> fetch_signed_manifest(const UpdateConfig& config, std::chrono::milliseconds timeout) {
  // The time-out applies to each of the two requests, so with 10 seconds the pair can take about
  // 20. The null pointer means that no cancel flag is watched.
  const HttpsOptions options{config.ca_file, timeout, nullptr};
  long status = 0;
  auto manifest = fetch_bounded(options, config.manifest_address(), config.max_manifest_bytes, status);
  if (!manifest) return error("Failed to fetch manifest: {}", manifest.message());
  // An error answer arrives here as a success with an empty body, because the transfer drops such
  // bodies, so the status has to be tested before the text is used.
  if (status < 200 || status > 299) return error("Server returned status: {}", status_text(status));
  long signature_status = 0;
  auto signature = fetch_bounded(options, config.signature_address(), kMaxSignatureBytes, signature_status);
  if (!signature) return error("Failed to fetch manifest: {}", signature.message());
  // A signature that the server does not deliver counts as one that does not verify.
  if (signature_status < 200 || signature_status > 299) return Error{std::string(kBadSignature)};
  // Verification comes before parsing, so the parser sees nothing but bytes the signature covers.
  if (auto verified = verify_signature(*manifest, *signature, config.public_key_hex); !verified)
    return verified.error();
  auto parsed = parse_manifest(*manifest);
  if (!parsed) return error("Failed to parse manifest: {}", parsed.message());
  return parsed;
}

UpdateCheck check_for_update(const UpdateConfig& config) {
  const auto failed = [](std::string message) {
    return UpdateCheck{CheckState::Failed, {}, std::move(message)};
  };
  if (auto usable = check_config(config); !usable) return failed(usable.message());
  auto manifest = fetch_signed_manifest(config, config.check_timeout);
  if (!manifest) return failed(manifest.message());
  auto current = parse_semver(kCurrentVersion);
  if (!current) return failed(fmt::format("Invalid current version: {}", current.message()));
  auto offered = parse_semver(manifest->version);
  if (!offered) return failed(fmt::format("Invalid manifest version: {}", offered.message()));
  // An equal or older offer counts as up to date: 1.2.0 is not offered to 1.3.0. The platform is
  // looked up afterwards, so a missing entry is a failure just for a newer release.
  if (precedence(*offered, *current) <= 0) return UpdateCheck{CheckState::UpToDate, {}, {}};
  const auto platform = manifest->platforms.find(config.platform_key);
  if (platform == manifest->platforms.end())
    return failed(fmt::format("No update available for platform: {}", config.platform_key));
  return UpdateCheck{
      CheckState::Available,
      UpdateInfo{manifest->version, manifest->release_date, manifest->release_notes, platform->second.size},
      {}};
}

void spawn_update_check(std::shared_ptr<UpdateCheckCell> cell, UpdateConfig config,
                        std::function<void()> finished) {
  if (!config.enabled()) return;
  try {
    // The thread owns its configuration and callback and a share of the cell, so it does not
    // depend on the caller's lifetime. The outcome is stored before finished is called, so whoever
    // it wakes finds the result in place.
    std::thread([cell = std::move(cell), config = std::move(config), finished = std::move(finished)] {
      UpdateCheck outcome = check_for_update(config);
      log::debug(kTarget, "update check finished");
      cell->set(std::move(outcome));
      if (finished) finished();
    }).detach();
  } catch (const std::system_error&) {
    stop("failed to spawn thread");
  }
}

}  // namespace tintaver::updater

// The once-per-run update check: the signed manifest is fetched and verified, its
// version compared with this build's by semantic-versioning precedence, and the
// outcome stored once in a shared cell that the frame reads each frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "updater/config.hpp"
#include "updater/manifest.hpp"
#include "updater/shared_value.hpp"
#include "util/result.hpp"

namespace tintaver::updater {

// What the check keeps of a newer release.
struct UpdateInfo {
  std::string version;
  std::string release_date;
  std::optional<std::string> release_notes;
  std::uint64_t size = 0;
  bool operator==(const UpdateInfo&) const = default;
};

enum class CheckState { Pending, UpToDate, Available, Failed };

struct UpdateCheck {
  CheckState state = CheckState::Pending;
  UpdateInfo info;      // with `Available`
  std::string message;  // with `Failed`
};

// The check's outcome shared between the check thread and the frame.
using UpdateCheckCell = SharedValue<UpdateCheck>;

// Fetches "manifest.json" and its signature "manifest.json.sig", verifies the
// signature over the exact bytes and parses the manifest. Failures read "Failed to
// fetch manifest: {}", "Server returned status: {}", "Manifest signature does not
// verify" or "Failed to parse manifest: {}".
Result<UpdateManifest> fetch_signed_manifest(const UpdateConfig& config, std::chrono::milliseconds timeout);

// "Failed to create HTTP client: {}" when the configuration cannot be used.
Status check_config(const UpdateConfig& config);

// One check: `UpToDate`, `Available` or `Failed`.
UpdateCheck check_for_update(const UpdateConfig& config);

// Starts a detached thread that runs the check, stores its outcome in `cell` and then
// calls `finished` (the window's wake-up), when given. Without a configured server it
// starts nothing and the cell stays `Pending`.
void spawn_update_check(std::shared_ptr<UpdateCheckCell> cell, UpdateConfig config,
                        std::function<void()> finished = {});

}  // namespace tintaver::updater

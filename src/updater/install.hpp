// Downloading and installing an accepted update: the manifest fetched and verified
// again, the archive streamed into a fresh private working folder while it is
// hashed, its digest checked against the signed manifest, unpacked with bounds, and
// the new executable moved over the running one in one rename; then the relaunch.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "updater/config.hpp"
#include "updater/shared_value.hpp"
#include "util/result.hpp"

namespace tintaver::updater {

enum class UpdatePhase { Downloading, Extracting, Installing, Installed, Failed };

struct UpdateStatus {
  UpdatePhase phase = UpdatePhase::Downloading;
  std::uint64_t done = 0;   // archive bytes received
  std::uint64_t total = 0;  // the archive's size from the manifest
  std::string message;      // with `Failed`
};

// The line the progress card shows for the phase ("Downloading the update", ...;
// the message itself for `Failed`).
std::string headline(const UpdateStatus& status);

inline constexpr std::string_view kCancelled = "The update was cancelled";

// The installation's progress shared between its thread and the frame, and the
// frame's request to cancel, honoured until installing starts. A cancel and the step
// into `Installing` exclude each other: either the cancel comes first and the
// installation stops without touching the running copy, or it comes after and is
// refused, so a cancel that was taken always cancels.
class UpdateStatusCell : public SharedValue<UpdateStatus> {
 public:
  // Raises the cancel flag unless installing has begun or the attempt has ended;
  // whether it was raised.
  bool cancel();
  bool cancel_requested() const { return cancel_.load(); }
  const std::atomic<bool>& cancel_flag() const { return cancel_; }
  // Stores `status` unless the cancel flag is raised; whether it was stored.
  bool advance(UpdateStatus status);

 private:
  std::atomic<bool> cancel_{false};
};

// The path of the running executable, from /proc/self/exe.
Result<std::filesystem::path> running_executable_path();

// Fetches the manifest again (status, signature and version checked: it must still
// offer `offered_version`, newer than this build), downloads and checks the archive,
// unpacks it and replaces `target` with its executable. Sets every phase but
// `Failed`; the working folder is gone when it returns, whatever the outcome.
Status download_and_install_update(const UpdateConfig& config, std::string_view offered_version,
                                   UpdateStatusCell& status, const std::filesystem::path& target);

// Starts the installation on a detached thread with a fresh status holding
// `Downloading` 0 of 0, and stores `Failed` with the error text when it fails.
std::shared_ptr<UpdateStatusCell> spawn_update_install(UpdateConfig config, std::string offered_version,
                                                       std::filesystem::path target);

// Replaces `target` by the executable found in the unpacking folder ("Could not
// find binary in update archive" when there is none).
Status install_update(const std::filesystem::path& unpacked, const std::filesystem::path& target);

// Copies `source` to a temporary sibling of `target` with mode 0755, flushes it and
// renames it over `target`, then flushes the folder. A failure leaves `target` as it
// was and no file beside it ("Failed to install new binary: {}").
Status replace_executable(const std::filesystem::path& source, const std::filesystem::path& target);

// Whether `executable` is a regular file this process may run ("Failed to restart:
// {}" when not).
Status check_restartable(const std::filesystem::path& executable);

// Starts `executable` without arguments, the standard streams and the environment
// inherited, and returns its process id without waiting for it ("Failed to restart:
// {}"). The caller then ends the process with status 0 after shutting down.
Result<pid_t> restart_app(const std::filesystem::path& executable);

}  // namespace tintaver::updater

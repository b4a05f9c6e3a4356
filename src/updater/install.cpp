/*
 * Runs one update attempt from a second manifest fetch to the renamed executable, each step
 * returning early with its error. The worker thread and the frame meet only in the
 * `UpdateStatusCell`: the worker passes through `advance` between phases, which is where a raised
 * cancel stops it, while the download also watches the flag during the transfer. Files of the
 * attempt live in a `WorkFolder`, whose destructor clears them on every return. Replacing the
 * target comes last, so an earlier failure leaves the installed copy untouched. Restarting is a
 * separate call for after the installation.
 */
#include "updater/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "updater/check.hpp"
#include "updater/https.hpp"
#include "updater/signature.hpp"
#include "updater/unpack.hpp"
#include "updater/version.hpp"
#include "util/atomic_file.hpp"
#include "util/log.hpp"

extern char** environ;

namespace tintaver::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "tintaver::updater";

std::string system_text(int err) {
  return std::strerror(err);
}

// A fresh private folder (mode 0700) for one attempt, removed with everything in it
// when the attempt ends.
class WorkFolder {
 public:
  // `mkdtemp` overwrites the six X characters in place, so the pattern is a mutable string and the
  // path is built from it only after the call succeeds.
  static Result<std::unique_ptr<WorkFolder>> create(const fs::path& parent) {
    std::string pattern = (parent / "tintaver-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return error("Failed to create temp directory: {}", system_text(errno));
    return std::make_unique<WorkFolder>(fs::path(pattern));
  }
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  // The `error_code` overload keeps a failed removal from throwing out of the destructor; what
  // could not be removed is left behind silently.
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would delete the same folder a second time, possibly while the other owner still uses
  // it.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Status cancelled() {
  return Error{std::string(kCancelled)};
}

// Streams the archive into a new file at `path`, hashing it, and checks its length
// and digest against the manifest's entry.
Status download_archive(const UpdateConfig& config, const PlatformUpdate& entry, UpdateStatusCell& cell,
                        const fs::path& path) {
  // `O_EXCL` makes an existing name an error and `O_NOFOLLOW` refuses a symbolic link, so the
  // bytes can only go into a file created here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return error("Failed to create temp file: {}", system_text(errno));
  Sha256 digest;
  std::uint64_t done = 0;
  const HttpsOptions options{config.ca_file, config.download_timeout, &cell.cancel_flag()};
  auto answer = https_get(options, entry.url, [&](std::string_view chunk) -> Status {
    // `done` never exceeds `entry.size`, so the subtraction cannot wrap. With a size of 10,000 and
    // 8,192 bytes done, 1,808 remain: a chunk of 1,809 is refused before any of it is written or
    // hashed.
    if (chunk.size() > entry.size - done)
      return error("Failed to read download: the archive is longer than its stated {} bytes", entry.size);
    // `write` may take only part of a chunk, so the loop goes on from what was written; an
    // interrupted call is simply repeated.
    for (std::size_t written = 0; written < chunk.size();) {
      const ssize_t n = ::write(fd, chunk.data() + written, chunk.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return error("Failed to write temp file: {}", system_text(errno));
      written += static_cast<std::size_t>(n);
    }
    digest.update(chunk);
    done += chunk.size();
    cell.set(UpdateStatus{UpdatePhase::Downloading, done, entry.size, {}});
    return success();
  });
  // Closed before the checks below, so that none of their returns leaves the descriptor open. The
  // result is kept because a write error may surface only at close, and `errno` is saved before
  // later calls can change it.
  const int closed = ::close(fd);
  const int close_errno = errno;
  // Tested first because a cancelled transfer also comes back as a transport error, which would
  // otherwise be reported as a failed download. The sink's own error goes next, being more exact
  // than the status or length checks.
  if (cell.cancel_requested()) return cancelled();
  if (!answer) return error("Failed to download update: {}", answer.message());
  if (answer->sink_error) return *answer->sink_error;
  if (answer->status < 200 || answer->status > 299)
    return error("Download failed with status: {}", status_text(answer->status));
  if (closed != 0) return error("Failed to write temp file: {}", system_text(close_errno));
  // The sink has already refused excess bytes, so a difference here means a body that ended early.
  if (done != entry.size)
    return error("Failed to read download: the archive ended after {} of {} bytes", done, entry.size);
  const std::string got = digest.finish_hex();
  // The comparison is of text, so the manifest's digest has to be in lower case as `finish_hex`
  // writes it.
  if (got != entry.sha256) {
    std::error_code ec;
    fs::remove(path, ec);
    return error("Checksum mismatch!\nExpected: {}\nGot: {}", entry.sha256, got);
  }
  return success();
}

// The manifest's entry for this platform, once its version is the offered one and
// newer than this build.
Result<PlatformUpdate> offered_entry(const UpdateConfig& config, std::string_view offered_version) {
  auto manifest = fetch_signed_manifest(config, config.download_timeout);
  if (!manifest) return manifest.error();
  // The version accepted earlier may have been superseded since. If 1.3.0 was offered and the
  // manifest now says 1.4.0, the attempt ends instead of installing something that was not
  // accepted.
  if (manifest->version != offered_version)
    return error("The server now offers version {} instead of {}", manifest->version, offered_version);
  auto current = parse_semver(kCurrentVersion);
  if (!current) return error("Invalid current version: {}", current.message());
  auto version = parse_semver(manifest->version);
  if (!version) return error("Invalid manifest version: {}", version.message());
  // Zero means equal precedence, so reinstalling the running version is refused as well as a
  // downgrade.
  if (precedence(*version, *current) <= 0)
    return error("Version {} is not newer than the running {}", manifest->version, kCurrentVersion);
  const auto entry = manifest->platforms.find(config.platform_key);
  if (entry == manifest->platforms.end()) return error("No update for platform: {}", config.platform_key);
  if (!is_https(entry->second.url))
    return Error{"Failed to download update: the archive address does not use HTTPS"};
  return entry->second;
}

}  // namespace

// Test and store happen under the cell's lock, so `advance` cannot move to `Installing` between
// them. The flag is never lowered again: each attempt needs a fresh cell.
bool UpdateStatusCell::cancel() {
  return modify([this](const UpdateStatus& status) {
    const bool cancellable =
        status.phase == UpdatePhase::Downloading || status.phase == UpdatePhase::Extracting;
    if (cancellable) cancel_.store(true);
    return cancellable;
  });
}

// A false result leaves the old status in place and tells the worker to stop. Plain `set` skips
// the flag test, which progress reports and final states rely on.
bool UpdateStatusCell::advance(UpdateStatus status) {
  return modify([this, &status](UpdateStatus& value) {
    if (cancel_.load()) return false;
    value = std::move(status);
    return true;
  });
}

std::string headline(const UpdateStatus& status) {
  switch (status.phase) {
    case UpdatePhase::Downloading:
      return "Downloading the update";
    case UpdatePhase::Extracting:
      return "Extracting";
    case UpdatePhase::Installing:
      return "Installing";
    case UpdatePhase::Installed:
      return "The update is installed";
    case UpdatePhase::Failed:
      break;
  }
  return status.message;
}

// Linux appends " (deleted)" to this link once the running file has been replaced, so the path has
// to be read before installing and kept for the restart.
Result<fs::path> running_executable_path() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return error("Failed to get current executable path: {}", ec.message());
  return path;
}

// The configuration and the manifest entry are settled before any folder is made, so a refused
// offer touches no disk. Phases move forward only through `advance`; its false result becomes the
// cancelled error.
Status download_and_install_update(const UpdateConfig& config, std::string_view offered_version,
                                   UpdateStatusCell& cell, const fs::path& target) {
  if (auto usable = check_config(config); !usable) return usable;
  auto entry = offered_entry(config, offered_version);
  if (!entry) return entry.error();
  std::error_code ec;
  const fs::path parent = config.temp_folder.empty() ? fs::temp_directory_path(ec) : config.temp_folder;
  if (ec) return error("Failed to create temp directory: {}", ec.message());
  auto work = WorkFolder::create(parent);
  if (!work) return work.error();
  // The total is known from here on, so progress goes from 0 of 0 to 0 of the archive's size.
  if (!cell.advance(UpdateStatus{UpdatePhase::Downloading, 0, entry->size, {}})) return cancelled();

  const fs::path archive = (*work)->path() / "update.tar.gz";
  if (auto downloaded = download_archive(config, *entry, cell, archive); !downloaded) return downloaded;
  if (!cell.advance(UpdateStatus{UpdatePhase::Extracting, entry->size, entry->size, {}})) return cancelled();

  const fs::path unpacked = (*work)->path() / "extracted";
  if (::mkdir(unpacked.c_str(), 0700) != 0)
    return error("Failed to create extract directory: {}", system_text(errno));
  if (auto s = unpack_archive(archive, unpacked, UnpackLimits{config.max_entries, config.max_unpacked_bytes});
      !s)
    return s;
  // The last point at which a cancel can win: once `Installing` is stored, `cancel` returns false
  // and the replacement runs to its end.
  if (!cell.advance(UpdateStatus{UpdatePhase::Installing, entry->size, entry->size, {}})) return cancelled();

  if (auto s = install_update(unpacked, target); !s) return s;
  // Removes the working folder before `Installed` is published, so whoever sees that phase finds
  // the folder already gone.
  work->reset();
  cell.set(UpdateStatus{UpdatePhase::Installed, entry->size, entry->size, {}});
  log::info(kTarget, "installed version {} at {}", offered_version, target.string());
  return success();
}

std::shared_ptr<UpdateStatusCell> spawn_update_install(UpdateConfig config, std::string offered_version,
                                                       fs::path target) {
  auto cell = std::make_shared<UpdateStatusCell>();
  try {
    // The closure owns the configuration, version and target and shares the cell, because the
    // detached thread outlives this call and may outlive the caller's interest in the cell.
    std::thread([cell, config = std::move(config), offered_version = std::move(offered_version),
                 target = std::move(target)] {
      if (auto s = download_and_install_update(config, offered_version, *cell, target); !s) {
        const UpdateStatus last = cell->get();
        // Uses `set`, since `advance` would refuse after a cancel and the status would stay at its
        // last phase. The byte counts are carried over so the progress does not jump back to zero.
        cell->set(UpdateStatus{UpdatePhase::Failed, last.done, last.total, s.message()});
      }
    }).detach();
  } catch (const std::system_error&) {
    stop("failed to spawn thread");
  }
  return cell;
}

Status install_update(const fs::path& unpacked, const fs::path& target) {
  auto found = find_update_executable(unpacked, kExecutableNames);
  if (!found) return Error{"Could not find binary in update archive"};
  return replace_executable(*found, target);
}

// The new file is written beside the target and renamed, since a rename needs one file system and
// Linux refuses to open a running executable for writing.
Status replace_executable(const fs::path& source, const fs::path& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return error("Failed to install new binary: {}", system_text(errno));
  Status written = write_stream_atomically(target, [in](std::FILE* out) -> Status {
    // The mode is set on the open temporary file, so the target's name never refers to a new
    // executable that lacks its run permission.
    if (::fchmod(fileno(out), 0755) != 0) return Error{system_text(errno)};
    char buffer[kChunkBytes];
    while (true) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error{system_text(errno)};
      if (n == 0) return success();
      if (std::fwrite(buffer, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n))
        return Error{system_text(errno)};
    }
  });
  ::close(in);
  if (!written) return error("Failed to install new binary: {}", written.message());
  // The rename is durable once the folder itself is flushed.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return success();
}

Status check_restartable(const fs::path& executable) {
  struct stat st {};
  if (::stat(executable.c_str(), &st) != 0) return error("Failed to restart: {}", system_text(errno));
  // Tested before `access`, because a directory with search permission would pass the `X_OK` test.
  if (!S_ISREG(st.st_mode)) return Error{"Failed to restart: the installed file is not a regular file"};
  if (::access(executable.c_str(), X_OK) != 0) return error("Failed to restart: {}", system_text(errno));
  return success();
}

Result<pid_t> restart_app(const fs::path& executable) {
  if (auto s = check_restartable(executable); !s) return s.error();
  std::string program = executable.string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  // `posix_spawn` returns its error number instead of setting `errno`, hence `system_text(err)`.
  // The path is used as given, with no search through `PATH`, and also becomes `argv[0]`.
  const int err = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (err != 0) return error("Failed to restart: {}", system_text(err));
  return pid;
}

}  // namespace tintaver::updater

#include "util/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace tintaver {
namespace {

namespace fs = std::filesystem;

// The system's text for an error number, with the number: "No such file or directory
// (os error 2)".
std::string system_error(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// The process umask, read without changing it (umask() itself would race with other
// threads creating files).
mode_t current_umask() {
  static const mode_t mask = [] {
    mode_t m = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
      char line[256];
      unsigned value = 0;
      while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Umask: %o", &value) == 1) m = static_cast<mode_t>(value);
      std::fclose(f);
    }
    return m;
  }();
  return mask;
}

// ---- Temporaries removed on SIGINT and SIGTERM ----

// The temporaries being written, for the signal handler: a fixed table, since a
// handler may neither allocate nor lock. A slot is claimed, filled, then published.
enum class SlotState : int { Free = 0, Filling = 1, Holding = 2 };
struct PendingSlot {
  std::atomic<SlotState> state{SlotState::Free};
  char path[4096] = {};
};
// The handler reads the slots' states, which must need no lock.
static_assert(std::atomic<SlotState>::is_always_lock_free);
std::array<PendingSlot, 16> g_pending;

void remove_pending_and_reraise(int sig) {
  for (auto& slot : g_pending)
    if (slot.state.load() == SlotState::Holding) unlink(slot.path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_interrupt_cleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : {SIGINT, SIGTERM}) {
      struct sigaction old {};
      // A handler the program installed itself is left alone.
      if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = remove_pending_and_reraise;
      sigemptyset(&action.sa_mask);
      sigaction(sig, &action, nullptr);
    }
  });
}

// Registers a temporary for removal on interruption; the slot is released by the
// destructor. A path that does not fit a slot, or a full table, is not registered.
class PendingTemporary {
 public:
  explicit PendingTemporary(const std::string& path) {
    install_interrupt_cleanup();
    if (path.size() >= sizeof(PendingSlot::path)) return;
    for (auto& slot : g_pending) {
      SlotState expected = SlotState::Free;
      if (!slot.state.compare_exchange_strong(expected, SlotState::Filling)) continue;
      std::memcpy(slot.path, path.c_str(), path.size() + 1);
      slot.state.store(SlotState::Holding);
      slot_ = &slot;
      return;
    }
  }
  ~PendingTemporary() {
    if (slot_) slot_->state.store(SlotState::Free);
  }
  PendingTemporary(const PendingTemporary&) = delete;
  PendingTemporary& operator=(const PendingTemporary&) = delete;

 private:
  PendingSlot* slot_ = nullptr;
};

// ---- Destinations ----

// `path` with the symbolic links of its last component followed.
Result<fs::path> followed_links(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return Error{system_error(ec.value())};
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return Error{system_error(ELOOP)};
}

fs::path folder_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The bytes of a destination's name that its temporaries carry: enough to tell whose
// they are, few enough that a name as long as the file system allows still leaves
// room for the dots and mkstemp's six characters. The cut never splits a UTF-8
// sequence.
constexpr std::size_t kTemporaryNameBytes = 32;

// The temporaries of `name` are ".<name>." followed by mkstemp's six characters, the
// name cut to its first `kTemporaryNameBytes` bytes.
std::string temporary_prefix(const std::string& name) {
  std::size_t keep = std::min(name.size(), kTemporaryNameBytes);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return "." + name.substr(0, keep) + ".";
}

bool temporary_of(std::string_view entry, const std::string& name) {
  const std::string prefix = temporary_prefix(name);
  return entry.size() == prefix.size() + 6 && entry.substr(0, prefix.size()) == prefix;
}

// Why a destination of this kind is not written: a named pipe or a socket would hold
// the write until something reads it, which may be never.
std::optional<std::string> refused_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe, not a file";
  if (S_ISSOCK(mode)) return "a socket, not a file";
  return std::nullopt;
}

// Every writer holds an exclusive lock on its temporary while it exists, so one that
// can be locked was left by a writer that died, and is removed.
void remove_stale_temporaries(const fs::path& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    if (!temporary_of(e->d_name, name)) continue;
    const fs::path p = dir / e->d_name;
    // O_NONBLOCK: a pipe named like a temporary would otherwise hold the open for ever.
    const int fd = open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(p.c_str());
    close(fd);
  }
  closedir(d);
}

// A locked temporary beside `target`. The lock is taken after mkstemp, so a cleaner
// may have removed the file in between; then another one is made.
Result<int> locked_temporary(const fs::path& target, std::string& pattern) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    pattern = (folder_of(target) / (temporary_prefix(target.filename().string()) + "XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return Error{system_error(errno)};
    struct stat opened {
    }, named{};
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &opened) == 0 && stat(pattern.c_str(), &named) == 0 &&
        opened.st_ino == named.st_ino && opened.st_dev == named.st_dev)
      return fd;
    close(fd);
  }
  return Error{system_error(EEXIST)};
}

// Closes `f`, reporting the first error of flushing, syncing and closing.
int finish_stream(std::FILE* f, bool sync) {
  int err = 0;
  if (std::fflush(f) != 0) err = errno;
  if (sync && err == 0 && fsync(fileno(f)) != 0) err = errno;
  if (std::fclose(f) != 0 && err == 0) err = errno;
  return err;
}

// A replaced file at least this large is let go off the writer's thread.
constexpr off_t kLargeReplacedBytes = off_t{8} << 20;

// The last reference of a large file that a rename has just replaced: freeing its
// blocks takes the file system tens of milliseconds, which the writer need not wait
// for, so a thread of its own closes it (inline when no thread can be had).
void let_go_of_replaced(int fd) {
  try {
    std::thread([fd] { close(fd); }).detach();
  } catch (const std::system_error&) {
    close(fd);
  }
}

// Writes into an existing device in place.
Status write_in_place(const fs::path& target, const std::function<Status(std::FILE*)>& fill) {
  const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Error{system_error(errno)};
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    const int err = errno;
    close(fd);
    return Error{system_error(err)};
  }
  Status filled = fill(f);
  const int err = finish_stream(f, false);
  if (!filled) return filled;
  if (err != 0) return Error{system_error(err)};
  return success();
}

}  // namespace

namespace {

// Whether the stream this thread is filling for write_stream_atomically is synced to
// the disk before its rename.
thread_local bool t_filling_synced = false;

}  // namespace

Status write_stream_atomically(const std::filesystem::path& path,
                               const std::function<Status(std::FILE*)>& fill) {
  auto target = followed_links(path);
  if (!target) return target.error();
  struct stat existing {};
  bool replacing = false;
  if (stat(target->c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return Error{system_error(EISDIR)};
    if (auto refused = refused_kind(existing.st_mode)) return Error{*refused};
    if (!S_ISREG(existing.st_mode)) return write_in_place(*target, fill);
    replacing = true;
  }
  remove_stale_temporaries(folder_of(*target), target->filename().string());
  std::string pattern;
  auto fd = locked_temporary(*target, pattern);
  if (!fd) return fd.error();
  const PendingTemporary pending(pattern);
  // mkstemp creates the file 0600; give it the usual 0666 less the umask.
  fchmod(*fd, 0666 & ~current_umask());
  std::FILE* f = fdopen(*fd, "wb");
  if (!f) {
    const int err = errno;
    close(*fd);
    unlink(pattern.c_str());
    return Error{system_error(err)};
  }
  // A file that takes another's place is synced before the rename, so that a crash
  // leaves the old contents or the new ones and never an empty file where the old
  // one was. A new file has no contents of before to lose, and its bytes go to the
  // disk with the system's own writeback, as other programs leave theirs.
  t_filling_synced = replacing;
  Status filled = fill(f);
  t_filling_synced = false;
  const int err = filled ? finish_stream(f, replacing) : (std::fclose(f), 0);
  if (!filled || err != 0) {
    unlink(pattern.c_str());
    return filled ? Status(Error{system_error(err)}) : filled;
  }
  // A large file replaced is held open over the rename, so that the rename does not
  // free its blocks; its release then runs beside whatever the writer does next.
  const int replaced = S_ISREG(existing.st_mode) && existing.st_size >= kLargeReplacedBytes
                           ? open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)
                           : -1;
  if (std::rename(pattern.c_str(), target->c_str()) != 0) {
    const int rename_err = errno;
    if (replaced >= 0) close(replaced);
    unlink(pattern.c_str());
    return Error{system_error(rename_err)};
  }
  if (replaced >= 0) let_go_of_replaced(replaced);
  return success();
}

EarlyWriteback::EarlyWriteback(std::FILE* file) : file_(file), active_(t_filling_synced) {}

void EarlyWriteback::wrote() {
  if (!active_) return;
  const long at = std::ftell(file_);
  if (at < 0 || at - started_ < kWritebackStep) return;
  if (std::fflush(file_) != 0) return;
  // Only a hint: a failure leaves the bytes to the final sync.
  (void)sync_file_range(fileno(file_), started_, at - started_, SYNC_FILE_RANGE_WRITE);
  started_ = at;
}

Status write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  return write_stream_atomically(path, [&](std::FILE* f) -> Status {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
      return Error{system_error(errno)};
    return success();
  });
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view text) {
  return write_file_atomically(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Status check_writable(const std::filesystem::path& path, bool create_folders, WriteBlock* block) {
  WriteBlock unused = WriteBlock::File;
  WriteBlock& at = block ? *block : unused;
  at = WriteBlock::File;
  auto target = followed_links(path);
  if (!target) return target.error();
  struct stat st {};
  if (stat(target->c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error{system_error(EISDIR)};
    if (auto refused = refused_kind(st.st_mode)) return Error{*refused};
    // A regular file is replaced through its folder; a device is opened.
    if (!S_ISREG(st.st_mode))
      return access(target->c_str(), W_OK) == 0 ? success() : Status(Error{system_error(errno)});
  }
  const fs::path own = folder_of(*target);
  fs::path folder = own;
  while (stat(folder.c_str(), &st) != 0) {
    const int err = errno;
    const fs::path above = folder_of(folder);
    if (err != ENOENT || !create_folders || above == folder) {
      at = WriteBlock::Folders;
      return Error{system_error(err)};
    }
    folder = above;
  }
  if (!S_ISDIR(st.st_mode)) {
    at = WriteBlock::Folders;
    return Error{system_error(ENOTDIR)};
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    // The file's own folder takes no new file; an ancestor takes no missing folder.
    at = folder == own ? WriteBlock::File : WriteBlock::Folders;
    return Error{system_error(errno)};
  }
  return success();
}

}  // namespace tintaver

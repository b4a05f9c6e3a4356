#include "util/regular_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

namespace tintaver {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

// Fills `out` by calls of `some(at)`, each reading into `out` from `at` on and giving
// the count read (-1 with errno on a failure); the count is smaller than the span only
// when the file ends first.
template <typename Some>
Result<std::size_t> fill(std::span<std::uint8_t> out, Some&& some) {
  std::size_t at = 0;
  while (at < out.size()) {
    const ssize_t n = some(at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error("{}", errno_text(errno));
    }
    if (n == 0) break;
    at += static_cast<std::size_t>(n);
  }
  return at;
}

// Renames without replacing an existing file; false with errno EEXIST when `to` exists.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // The file system cannot refuse to replace: look first instead.
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// The mapped files' address ranges, for the bus-error handler to tell a page cut off a
// mapped file from any other fault. The handler only reads the slots; they are taken and
// given back under `guard_lock`.
struct GuardedRange {
  std::atomic<std::uintptr_t> begin{0}, end{0};
  std::atomic<bool> cut{false};
};
constexpr std::size_t kGuardedRanges = 64;
std::array<GuardedRange, kGuardedRanges> guarded;
std::mutex guard_lock;
struct sigaction earlier_bus_action {};
std::uintptr_t page_bytes = 4096;  // the system's, read before the handler is put in place

// A bus error inside a guarded range is a page of a mapped file that is no longer
// there: a zero page takes its place, the range is marked cut, and the read goes on.
// Any other bus error goes to the handler that was there before, or ends the program as
// it would have.
void on_bus_error(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (info->si_code > 0) {
    for (GuardedRange& r : guarded) {
      const std::uintptr_t b = r.begin.load(std::memory_order_acquire);
      if (b == 0 || at < b || at >= r.end.load(std::memory_order_acquire)) continue;
      void* zero = reinterpret_cast<void*>(at / page_bytes * page_bytes);
      if (::mmap(zero, page_bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
        break;
      r.cut.store(true, std::memory_order_release);
      return;
    }
  }
  if ((earlier_bus_action.sa_flags & SA_SIGINFO) && earlier_bus_action.sa_sigaction) {
    earlier_bus_action.sa_sigaction(sig, info, context);
    return;
  }
  if (earlier_bus_action.sa_handler != SIG_DFL && earlier_bus_action.sa_handler != SIG_IGN) {
    earlier_bus_action.sa_handler(sig);
    return;
  }
  // The default action: a fault repeats under it as the handler returns; a sent signal
  // is raised again.
  ::signal(sig, SIG_DFL);
  if (info->si_code <= 0) ::raise(sig);
}

// Takes a slot for the range, the handler put in place on the first; -1 when all are taken.
int guard_range(const void* data, std::size_t size) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    page_bytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &earlier_bus_action);
  });
  const std::lock_guard lock(guard_lock);
  for (std::size_t k = 0; k < kGuardedRanges; ++k) {
    GuardedRange& r = guarded[k];
    if (r.begin.load(std::memory_order_relaxed) != 0) continue;
    r.cut.store(false, std::memory_order_relaxed);
    r.end.store(reinterpret_cast<std::uintptr_t>(data) + size, std::memory_order_release);
    r.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
    return static_cast<int>(k);
  }
  return -1;
}

void release_range(int slot) {
  const std::lock_guard lock(guard_lock);
  guarded[static_cast<std::size_t>(slot)].begin.store(0, std::memory_order_release);
}

}  // namespace

FileContents::FileContents(FileBytes copy)
    : copy_(std::move(copy)), data_(copy_.data()), size_(copy_.size()) {}

FileContents::FileContents(FileContents&& other) noexcept {
  *this = std::move(other);
}

FileContents& FileContents::operator=(FileContents&& other) noexcept {
  if (this == &other) return *this;
  release();
  copy_ = std::move(other.copy_);
  data_ = other.mapping_ ? other.data_ : copy_.data();
  size_ = other.size_;
  mapping_ = std::exchange(other.mapping_, nullptr);
  guard_ = std::exchange(other.guard_, -1);
  other.data_ = nullptr;
  other.size_ = 0;
  return *this;
}

FileContents::~FileContents() {
  release();
}

void FileContents::release() noexcept {
  if (!mapping_) return;
  release_range(guard_);
  ::munmap(mapping_, size_);
  mapping_ = nullptr;
  guard_ = -1;
}

bool FileContents::intact() const {
  return !mapping_ || !guarded[static_cast<std::size_t>(guard_)].cut.load(std::memory_order_acquire);
}

Result<RegularFile> RegularFile::open(const std::filesystem::path& path, std::uint64_t max_bytes,
                                      int* os_error, Links links) {
  int ignored = 0;
  int& failure = os_error ? *os_error : ignored;
  failure = 0;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int no_follow = links == Links::Refuse ? O_NOFOLLOW : 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | no_follow);
  if (fd < 0) {
    struct stat st {};
    if (errno == ELOOP && links == Links::Refuse && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return error("a symbolic link, not a file");
    failure = errno;
    return error("{}", errno_text(failure));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    failure = errno;
    ::close(fd);
    return error("{}", errno_text(failure));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    failure = EISDIR;
    return error("{}", errno_text(failure));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return error("not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) {
    ::close(fd);
    return error("the file is larger than {} bytes", max_bytes);
  }
  // Reads of a regular file do not block anyway; clear the flag so they behave plainly.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return RegularFile(fd, size);
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) {
  other.fd_ = -1;
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    other.fd_ = -1;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status RegularFile::stream(std::size_t piece,
                           const std::function<void(std::span<const std::uint8_t>)>& chunk) {
  std::vector<std::uint8_t> buf(piece);
  std::uint64_t left = size_;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece));
    const ssize_t n = ::read(fd_, buf.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error("{}", errno_text(errno));
    }
    if (n == 0) break;  // the file was cut while it was read
    chunk(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
    left -= static_cast<std::uint64_t>(n);
  }
  return success();
}

Result<std::size_t> RegularFile::read_into(std::span<std::uint8_t> out) {
  return fill(out, [&](std::size_t at) { return ::read(fd_, out.data() + at, out.size() - at); });
}

Result<std::size_t> RegularFile::read_at(std::span<std::uint8_t> out, std::uint64_t offset) const {
  return fill(out, [&](std::size_t at) {
    return ::pread(fd_, out.data() + at, out.size() - at, static_cast<off_t>(offset + at));
  });
}

Result<std::vector<std::uint8_t>> RegularFile::read_all() {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size_));
  auto got = read_into(bytes);
  if (!got) return got.error();
  bytes.resize(*got);
  return bytes;
}

Result<FileContents> RegularFile::map() const {
  if (size_ == 0 || size_ > std::numeric_limits<std::size_t>::max()) return error("nothing to map");
  const auto size = static_cast<std::size_t>(size_);
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (mapping == MAP_FAILED) return error("{}", errno_text(errno));
  const int slot = guard_range(mapping, size);
  if (slot < 0) {
    ::munmap(mapping, size);
    return error("no guarded range is free");
  }
  FileContents contents;
  contents.mapping_ = mapping;
  contents.data_ = static_cast<const std::uint8_t*>(mapping);
  contents.size_ = size;
  contents.guard_ = slot;
  return contents;
}

Result<std::string> read_regular_text(const std::filesystem::path& path, std::uint64_t max_bytes,
                                      int* os_error, Links links) {
  auto bytes = read_regular_bytes(path, max_bytes, os_error, links);
  if (!bytes) return bytes.error();
  return std::string(bytes->begin(), bytes->end());
}

Result<std::vector<std::uint8_t>> read_regular_bytes(const std::filesystem::path& path,
                                                     std::uint64_t max_bytes, int* os_error, Links links) {
  auto file = RegularFile::open(path, max_bytes, os_error, links);
  if (!file) return file.error();
  return file->read_all();
}

Result<std::filesystem::path> set_aside_as_bad(const std::filesystem::path& path) {
  constexpr int kMaxTries = 1000;
  for (int n = 0; n < kMaxTries; ++n) {
    std::filesystem::path aside = path;
    aside += n == 0 ? std::string(".bad") : fmt::format(".bad.{}", n);
    if (rename_no_replace(path, aside)) return aside;
    if (errno != EEXIST) return error("{}", errno_text(errno));
  }
  return error("no free name");
}

}  // namespace tintaver

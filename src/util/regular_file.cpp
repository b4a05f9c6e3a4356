#include "util/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace tintaver {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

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

}  // namespace

Result<RegularFile> RegularFile::open(const std::filesystem::path& path, std::uint64_t max_bytes, int* os_error) {
  int ignored = 0;
  int& failure = os_error ? *os_error : ignored;
  failure = 0;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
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

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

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

Status RegularFile::stream(std::size_t piece, const std::function<void(std::span<const std::uint8_t>)>& chunk) {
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

Result<std::string> read_regular_text(const std::filesystem::path& path, std::uint64_t max_bytes, int* os_error) {
  auto file = RegularFile::open(path, max_bytes, os_error);
  if (!file) return file.error();
  auto bytes = file->read_all();
  if (!bytes) return bytes.error();
  return std::string(bytes->begin(), bytes->end());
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

#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tintaver {
namespace {

// The system's text for an error number, with the number: "No such file or directory
// (os error 2)".
std::string system_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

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

}  // namespace

Status write_stream_atomically(const std::filesystem::path& path, const std::function<Status(std::FILE*)>& fill) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string pattern = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return Error{system_error(errno)};
  // mkstemp creates the file 0600; give it the usual 0666 less the umask.
  fchmod(fd, 0666 & ~current_umask());
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    const int err = errno;
    close(fd);
    unlink(pattern.c_str());
    return Error{system_error(err)};
  }
  Status filled = fill(f);
  int err = 0;
  if (filled && std::fflush(f) != 0) err = errno;
  if (filled && err == 0 && fsync(fileno(f)) != 0) err = errno;
  if (std::fclose(f) != 0 && err == 0) err = errno;
  if (!filled || err != 0) {
    unlink(pattern.c_str());
    return filled ? Status(Error{system_error(err)}) : filled;
  }
  if (std::rename(pattern.c_str(), path.c_str()) != 0) {
    err = errno;
    unlink(pattern.c_str());
    return Error{system_error(err)};
  }
  return success();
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

}  // namespace tintaver

// Reading files that come from outside: only regular files are opened (a folder, a
// pipe or a device is refused before anything blocks on it), and no more than a
// stated number of bytes is read, so a hostile file can neither hang nor exhaust the
// program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace tintaver {

// An open regular file: its descriptor (closed by the destructor) and its size.
class RegularFile {
 public:
  // Opens `path` for reading without blocking on it; a path that is no regular file
  // fails with "not a regular file", one larger than `max_bytes` with "the file is
  // larger than {} bytes"; a failure of the system gives its text, and its error number
  // in `os_error` (0 for the two refusals).
  static Result<RegularFile> open(const std::filesystem::path& path, std::uint64_t max_bytes, int* os_error = nullptr);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  std::uint64_t size() const { return size_; }

  // Hands the contents to `chunk` in pieces of at most `piece` bytes, up to the size
  // found at opening (a file that grows meanwhile is not followed further).
  Status stream(std::size_t piece, const std::function<void(std::span<const std::uint8_t>)>& chunk);

  // Fills `out` from the current position; the count read is smaller than the span
  // only when the file ends first.
  Result<std::size_t> read_into(std::span<std::uint8_t> out);

  // Fills `out` from byte `offset` without moving the current position, so that
  // several threads may read pieces of one file at once; the count read is smaller than
  // the span only when the file ends first.
  Result<std::size_t> read_at(std::span<std::uint8_t> out, std::uint64_t offset) const;

  // The whole contents, at most the size found at opening.
  Result<std::vector<std::uint8_t>> read_all();

 private:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The whole text of a regular file of at most `max_bytes`; `os_error` as for opening.
Result<std::string> read_regular_text(const std::filesystem::path& path, std::uint64_t max_bytes,
                                      int* os_error = nullptr);

// Moves a file that could not be used out of the way, without replacing anything, under
// the first free name of "<name>.bad", "<name>.bad.1", "<name>.bad.2" ...; the name it
// went to, or the system's text for why it could not move.
Result<std::filesystem::path> set_aside_as_bad(const std::filesystem::path& path);

}  // namespace tintaver

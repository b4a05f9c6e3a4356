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

#include "util/frame_memory.hpp"
#include "util/result.hpp"

namespace tintaver {

// The whole contents of a regular file, mapped from the system's cache instead of
// copied into fresh memory, whose first touch costs more than the copy. A file cut
// short while it is mapped does not end the program: the pages past its new end read
// as zeros, and `intact` turns false, for what was made of the contents to be thrown
// away. Where a file cannot be mapped, its contents are a copy.
class FileContents {
 public:
  FileContents() = default;
  explicit FileContents(FileBytes copy);
  FileContents(FileContents&& other) noexcept;
  FileContents& operator=(FileContents&& other) noexcept;
  FileContents(const FileContents&) = delete;
  FileContents& operator=(const FileContents&) = delete;
  ~FileContents();

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  operator std::span<const std::uint8_t>() const { return {data_, size_}; }

  // False once a page of the mapping was found cut off the file.
  bool intact() const;

 private:
  friend class RegularFile;
  void release() noexcept;

  FileBytes copy_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;
  int guard_ = -1;  // the mapping's slot among the guarded ranges
};

// Whether a symbolic link named as the file to read is followed. A path the user gave
// is followed; a file in the program's own folders (its caches, which it writes
// itself) is read only when it is the file itself, since a link there was planted.
enum class Links { Follow, Refuse };

// An open regular file: its descriptor (closed by the destructor) and its size.
class RegularFile {
 public:
  // Opens `path` for reading without blocking on it; a path that is no regular file
  // fails with "not a regular file", one larger than `max_bytes` with "the file is
  // larger than {} bytes", a link refused with "a symbolic link, not a file"; a failure
  // of the system gives its text, and its error number in `os_error` (0 for the
  // refusals).
  static Result<RegularFile> open(const std::filesystem::path& path, std::uint64_t max_bytes,
                                  int* os_error = nullptr, Links links = Links::Follow);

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

  // The contents of the size found at opening, mapped; fails where the system maps no
  // such file (or no more guarded ranges are free), for the caller to read it instead.
  Result<FileContents> map() const;

 private:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The whole text of a regular file of at most `max_bytes`; `os_error` as for opening.
Result<std::string> read_regular_text(const std::filesystem::path& path, std::uint64_t max_bytes,
                                      int* os_error = nullptr, Links links = Links::Follow);

// The whole bytes of a regular file of at most `max_bytes`; as read_regular_text.
Result<std::vector<std::uint8_t>> read_regular_bytes(const std::filesystem::path& path,
                                                     std::uint64_t max_bytes, int* os_error = nullptr,
                                                     Links links = Links::Follow);

// Moves a file that could not be used out of the way, without replacing anything, under
// the first free name of "<name>.bad", "<name>.bad.1", "<name>.bad.2" ...; the name it
// went to, or the system's text for why it could not move.
Result<std::filesystem::path> set_aside_as_bad(const std::filesystem::path& path);

}  // namespace tintaver

// Files written whole: the bytes go to a temporary file in the same folder, which is
// renamed over the destination only once everything is written and flushed, so a
// failure leaves the old file intact and no partial file behind. A file that replaces
// another is synced to the disk before the rename; a new one is left to the system's
// writeback.
//
// A symbolic link named as the destination is followed and its target replaced, so
// the link stays a link. An existing device named as the destination is opened and
// written in place, never renamed over; a named pipe or a socket is refused, since a
// write to it waits for a reader. A temporary carries the first bytes of the
// destination's name, so any name the file system takes has one. Temporaries are
// removed when the process is interrupted (SIGINT, SIGTERM), and temporaries of the
// same destination left by a writer that died are removed on the next write.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tintaver {

// Writes `bytes` to `path` through a temporary sibling and a rename. The error text
// is the system's (strerror) text, or "a named pipe, not a file" ("a socket, not a
// file") for a destination that is one.
Status write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Status write_file_atomically(const std::filesystem::path& path, std::string_view text);

// Streams into a temporary sibling through `fill` (which receives the open stdio
// file and returns its own error), then renames it into place.
Status write_stream_atomically(const std::filesystem::path& path,
                               const std::function<Status(std::FILE*)>& fill);

// Starts the system writing a long stream's bytes to the disk while more are still
// being made, so that the sync at the end of an atomic write waits only for the last
// of them: `wrote` is called after each piece, and once kWritebackStep bytes have come
// since the last start it hands them to the disk without waiting. Made on the thread
// that fills a stream of write_stream_atomically, it acts only for a stream that is
// synced at its end (one that replaces a file); any other stream is left to itself.
class EarlyWriteback {
 public:
  static constexpr long kWritebackStep = long{16} << 20;

  explicit EarlyWriteback(std::FILE* file);
  void wrote();

 private:
  std::FILE* file_;
  bool active_;
  long started_ = 0;
};

// Whether a write to `path` can succeed as far as the file system tells before any
// work: the destination is no folder, no named pipe and no socket, and it (when it
// exists) or its folder is writable. With `create_folders`, missing folders count as
// creatable when their nearest existing ancestor is writable. The error text is the
// system's, or the refusal of a pipe or socket as the writers word it.
//
// Where a refused write is blocked, told through `block` when given: at the file itself
// (or its existing folder, which takes no new file), or at the folders above it, which
// are missing and cannot be made, or of which one is no folder.
enum class WriteBlock { File, Folders };
Status check_writable(const std::filesystem::path& path, bool create_folders, WriteBlock* block = nullptr);

}  // namespace tintaver

/*
 * Unpacks a gzip-compressed tar below a folder through libarchive, and searches an unpacked tree
 * for an executable by name. unpack_archive reads one header at a time and tests the entry's
 * count, kind, name and declared size, in that order, before it creates anything for it. One byte
 * budget runs through the whole archive: unpack_archive sets it and write_entry draws it down. The
 * first refusal or failure ends the loop, and what earlier entries wrote stays in the folder.
 */
#include "updater/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "util/shared_library.hpp"

namespace tintaver::updater {
namespace {

namespace fs = std::filesystem;

// libarchive, opened on the first unpacking: a run that installs no update does not
// load it and the compression and XML libraries it brings.
#define ARCHIVE_FUNCTIONS(X)                               \
  X(read_new, archive_read_new)                            \
  X(support_filter_gzip, archive_read_support_filter_gzip) \
  X(support_format_tar, archive_read_support_format_tar)   \
  X(open_filename, archive_read_open_filename)             \
  X(filter_code, archive_filter_code)                      \
  X(next_header, archive_read_next_header)                 \
  X(data_block, archive_read_data_block)                   \
  X(read_free, archive_read_free)                          \
  X(error_string, archive_error_string)                    \
  X(entry_pathname, archive_entry_pathname)                \
  X(entry_hardlink, archive_entry_hardlink)                \
  X(entry_filetype, archive_entry_filetype)                \
  X(entry_size_is_set, archive_entry_size_is_set)          \
  X(entry_size, archive_entry_size)                        \
  X(entry_perm, archive_entry_perm)
TINTAVER_FUNCTION_TABLE(Archive, ARCHIVE_FUNCTIONS);

// The library, opened once; its failure is kept and given to every unpacking.
const Result<Archive>& archive_library() {
  static const Result<Archive> opened = open_function_table<Archive>("libarchive.so.13");
  return opened;
}

// The handle is freed through the same table that made it, so the table must outlive the handle.
struct ArchiveDeleter {
  const Archive* lib;
  void operator()(archive* a) const { lib->read_free(a); }
};

Error extract_error(std::string_view entry, std::string_view what) {
  return error("Failed to extract archive: entry \"{}\" {}", entry, what);
}

// The entry's name as a path below the unpacking folder, or why it is refused.
// "." parts and repeated slashes are dropped; an empty result is the folder itself.
Result<fs::path> relative_name(std::string_view name) {
  if (name.empty()) return Error{"has no name"};
  if (name.front() == '/') return Error{"has an absolute name"};
  fs::path out;
  std::size_t start = 0;
  // For "./a//b/" the parts are ".", "a", "", "b" and "", and the result is a/b.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    // Refused wherever it stands, even in "a/../b", so the result can be joined without resolving
    // anything.
    if (part == "..") return Error{"leaves the unpacking folder"};
    if (!part.empty() && part != ".") out /= std::string(part);
    start = end + 1;
  }
  return out;
}

// Why an entry of this kind is refused, or nothing for a file or a folder.
std::optional<std::string_view> refused_kind(const Archive& lib, archive_entry* entry) {
  // Asked before the type, because a tar hard link can carry the type of a regular file and would
  // pass the switch.
  if (lib.entry_hardlink(entry)) return "is a hard link";
  switch (lib.entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return std::nullopt;
    case AE_IFLNK:
      return "is a symbolic link";
    case AE_IFCHR:
    case AE_IFBLK:
      return "is a device";
    case AE_IFIFO:
      return "is a FIFO";
    default:
      return "is not a file or a folder";
  }
}

std::string system_text(int err) {
  return std::strerror(err);
}

// Writes the entry's data into a new file at `path` (never through a link or over
// an existing file), counting its bytes against the budget.
Status write_entry(const Archive& lib, archive* a, std::string_view name, const fs::path& path, mode_t mode,
                   std::uint64_t& budget) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return extract_error(name, ec.message());
  // A name that occurs twice fails here with EEXIST. Mode 0600 keeps the file to its owner until
  // the contents are complete.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return extract_error(name, system_text(errno));
  Status written = success();
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  while (written) {
    const int r = lib.data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) {
      written = extract_error(name, lib.error_string(a) ? lib.error_string(a) : "unreadable data");
      break;
    }
    // This counts the bytes really unpacked, whatever the header declared. Testing before
    // subtracting keeps the unsigned budget from wrapping: with 100 left, a block of 60 leaves 40,
    // and a following block of 50 is refused unwritten.
    if (size > budget) {
      written = extract_error(name, "unpacks past the size limit");
      break;
    }
    budget -= size;
    if (::pwrite(fd, block, size, offset) != static_cast<ssize_t>(size))
      written = extract_error(name, system_text(errno));
  }
  // fchmod is not cut by the umask as the mode given to open is, so the file ends with exactly
  // `mode`.
  if (written && ::fchmod(fd, mode) != 0) written = extract_error(name, system_text(errno));
  // close comes first in the condition so that it runs after a failure too; an earlier error is
  // kept over its own.
  if (::close(fd) != 0 && written) written = extract_error(name, system_text(errno));
  return written;
}

}  // namespace

Status unpack_archive(const fs::path& archive_path, const fs::path& into, const UnpackLimits& limits) {
  const Result<Archive>& opened = archive_library();
  if (!opened)
    return error("Failed to open archive: the archive reader could not be loaded: {}", opened.message());
  const Archive& lib = *opened;
  std::unique_ptr<archive, ArchiveDeleter> a(lib.read_new(), ArchiveDeleter{&lib});
  if (!a) return Error{"Failed to open archive: out of memory"};
  lib.support_filter_gzip(a.get());
  lib.support_format_tar(a.get());
  if (lib.open_filename(a.get(), archive_path.c_str(), 8192) != ARCHIVE_OK)
    return error("Failed to open archive: {}", lib.error_string(a.get()));
  // The archive is a gzip-compressed tar and nothing else: a plain tar is refused.
  if (lib.filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP)
    return Error{"Failed to extract archive: invalid gzip header"};
  std::uint64_t entries = 0;
  std::uint64_t budget = limits.max_bytes;
  while (true) {
    archive_entry* entry = nullptr;
    const int r = lib.next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
      return error("Failed to extract archive: {}", lib.error_string(a.get()));
    const char* raw_name = lib.entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    if (++entries > limits.max_entries)
      return extract_error(name, fmt::format("is past the limit of {} entries", limits.max_entries));
    if (auto kind = refused_kind(lib, entry)) return extract_error(name, *kind);
    auto relative = relative_name(name);
    if (!relative) return extract_error(name, relative.message());
    // Refuses an entry before its file exists: with 30 bytes left, a declared 40 fails here. A
    // negative size is raised to 0, as the cast would turn it into a huge number. An entry without
    // a size passes, and write_entry's count decides.
    if (lib.entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(std::max<la_int64_t>(lib.entry_size(entry), 0)) > budget)
      return extract_error(name, "unpacks past the size limit");
    const fs::path path = into / *relative;
    if (lib.entry_filetype(entry) == AE_IFDIR) {
      std::error_code ec;
      fs::create_directories(path, ec);
      if (ec) return extract_error(name, ec.message());
      // Sets the mode whatever the umask was, and also on a folder that already existed, which
      // includes `into` itself for an entry named ".".
      if (::chmod(path.c_str(), 0755) != 0) return extract_error(name, system_text(errno));
      continue;
    }
    if (relative->empty()) return extract_error(name, "is a file without a name");
    // One execute bit of owner, group or others is enough: 0700 becomes 0755, and 0640 becomes
    // 0644.
    const mode_t mode = (lib.entry_perm(entry) & 0111) ? 0755 : 0644;
    if (auto s = write_entry(lib, a.get(), name, path, mode, budget); !s) return s;
  }
  return success();
}

// Calls itself for a subfolder at its place in the order, so a match inside "a" is returned before
// a file "tintaver" beside it.
std::optional<fs::path> find_update_executable(const fs::path& folder,
                                               std::span<const std::string_view> names) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // A failed step also ends the iterator, so `ec` is what tells a partial list from a whole one.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return std::nullopt;
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename() < b.path().filename();
  });
  for (const fs::directory_entry& entry : entries) {
    // The link itself is examined, so a link to a folder is never entered and the walk cannot loop
    // through one.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) continue;
    const std::string file_name = entry.path().filename().string();
    const bool named = std::any_of(names.begin(), names.end(), [&](std::string_view n) {
      return file_name == n || file_name == std::string(n) + ".exe";
    });
    if (named && fs::is_regular_file(status)) return entry.path();
    if (fs::is_directory(status)) {
      if (auto found = find_update_executable(entry.path(), names)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace tintaver::updater

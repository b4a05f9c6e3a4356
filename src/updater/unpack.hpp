// Unpacking a downloaded update: a gzip-compressed tar read entry by entry, of which
// only plain files and folders inside the unpacking folder are written, within a
// bound on entries and bytes; and the search for the new executable in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "util/result.hpp"

namespace tintaver::updater {

struct UnpackLimits {
  std::uint64_t max_entries = 10'000;
  std::uint64_t max_bytes = std::uint64_t{1} << 30;
};

// Unpacks the gzip-compressed tar `archive` into the existing folder `into`; a tar
// without the compression fails as "invalid gzip header". Absolute names, ".." parts,
// links, devices and FIFOs fail the whole unpacking, naming the entry; files get
// mode 0755 when the archive marks them executable and 0644 otherwise, folders 0755,
// with no owner, set-id or sticky bit restored. Failures read "Failed to open
// archive: {}" or "Failed to extract archive: {}".
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& into,
                      const UnpackLimits& limits);

// The names the new executable may have in an archive, each also with ".exe".
inline constexpr std::string_view kExecutableNames[] = {"tintaver", "Tintaver"};

// The first regular file (links are not followed) named one of `names`, alone or
// with ".exe", in a depth-first walk of `folder` in name order.
std::optional<std::filesystem::path> find_update_executable(const std::filesystem::path& folder,
                                                            std::span<const std::string_view> names);

}  // namespace tintaver::updater

// Files written whole: the bytes go to a temporary file in the same folder, which is
// renamed over the destination only once everything is written and flushed, so a
// failure leaves the old file intact and no partial file behind.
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
// is the system's (strerror) text.
Status write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Status write_file_atomically(const std::filesystem::path& path, std::string_view text);

// Streams into a temporary sibling through `fill` (which receives the open stdio
// file and returns its own error), then renames it into place.
Status write_stream_atomically(const std::filesystem::path& path, const std::function<Status(std::FILE*)>& fill);

}  // namespace tintaver

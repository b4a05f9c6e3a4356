// Data files compiled into the executable: profiles, the spectral table, filter
// curves and icons. Each is stored raw-deflate compressed in a per-group table sorted
// by file name and inflated at most once per process, on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tintaver::assets {

namespace detail {
struct AssetRecord {
  const char* name;
  const unsigned char* data;
  unsigned packed_size;
  unsigned size;
};
struct AssetGroup {
  const char* name;
  const AssetRecord* records;
  unsigned count;
};
const AssetGroup* groups_begin();
const AssetGroup* groups_end();
}  // namespace detail

// The inflated bytes of `name` in `group` ("profiles", "spectral", "filters", ...),
// or nothing when no such file is built in. The bytes live for the whole process.
std::optional<std::span<const std::uint8_t>> file(std::string_view group, std::string_view name);

// The same bytes viewed as text.
std::optional<std::string_view> text(std::string_view group, std::string_view name);

// The file names of a group in ascending byte order.
std::vector<std::string_view> names(std::string_view group);

}  // namespace tintaver::assets

// The on-disk cache of the pipeline registry: SPIR-V keyed by the hash of its kernel
// text, and the driver's pipeline-cache data keyed by the driver's identity, in the
// XDG cache folder. Every file carries its key, length and checksum; a corrupt or
// foreign file is ignored and rewritten. An entry is read only as a regular file of a
// bounded size, never through a link; anything else in its place (a folder, a pipe, a
// device, a link, an oversized file) is set aside as "<name>.bad" with one warning,
// and the entry is built and stored afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tintaver::gpu {

class DiskCache {
 public:
  // The cache below $XDG_CACHE_HOME/tintaver/gpu (or ~/.cache/...); none without either.
  static DiskCache standard();
  explicit DiskCache(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  std::optional<std::vector<std::uint32_t>> load_spirv(std::string_view text) const;
  void store_spirv(std::string_view text, std::span<const std::uint32_t> words) const;
  std::vector<std::uint8_t> load_pipelines(std::uint64_t driver_identity) const;
  void store_pipelines(std::uint64_t driver_identity, std::span<const std::uint8_t> data) const;

  const std::optional<std::filesystem::path>& folder() const { return folder_; }

 private:
  std::optional<std::vector<std::uint8_t>> load(const std::filesystem::path& name, std::uint64_t key) const;
  void store(const std::filesystem::path& name, std::uint64_t key,
             std::span<const std::uint8_t> payload) const;

  std::optional<std::filesystem::path> folder_;
};

}  // namespace tintaver::gpu

#include "gpu/pipeline_cache.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/atomic_file.hpp"
#include "util/log.hpp"
#include "util/regular_file.hpp"
#include "util/siphash.hpp"

namespace tintaver::gpu {

namespace {

constexpr std::string_view kCacheTarget = "tintaver::gpu::pipeline_cache";
// File layout: magic, key, payload length, payload checksum (u64 each), payload.
constexpr std::uint64_t kMagic = 0x3130'5550'4756'5454;  // "TTVGPU01"
constexpr std::size_t kHeader = 32;
// The largest entry read: SPIR-V modules run to tens of kilobytes and a driver's
// pipeline data to a few megabytes, so anything past this was not written here.
constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{64} << 20;

std::uint64_t text_key(std::string_view text) {
  // The compiler's identity enters the key, so an upgraded compiler recompiles.
  HashStream h;
  h.text("shaderc glslang 12 vulkan 1.2").text(text);
  return h.finish();
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t get_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

DiskCache DiskCache::standard() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return DiskCache(std::filesystem::path(xdg) / "tintaver" / "gpu");
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return DiskCache(std::filesystem::path(home) / ".cache" / "tintaver" / "gpu");
  return DiskCache(std::nullopt);
}

std::optional<std::vector<std::uint8_t>> DiskCache::load(const std::filesystem::path& name,
                                                         std::uint64_t key) const {
  if (!folder_) return std::nullopt;
  const std::filesystem::path path = *folder_ / name;
  // The folder is the program's own: an entry is a regular file it wrote, read whole
  // within a bound, and a link there is not followed.
  int os_error = 0;
  auto read = read_regular_bytes(path, kMaxEntryBytes, &os_error, Links::Refuse);
  if (!read) {
    if (os_error == ENOENT || os_error == ENOTDIR) return std::nullopt;  // not built yet, or no cache folder
    // A folder, a pipe, a device, a link or an oversized file in an entry's place
    // would fail or hang every start: it is moved aside, and the entry built afresh.
    if (auto aside = set_aside_as_bad(path))
      log::warn(kCacheTarget, "the GPU cache entry {} was set aside as {} and is built afresh: {}",
                path.string(), aside->filename().string(), read.message());
    else
      log::warn(kCacheTarget, "the GPU cache entry {} is built afresh: {} (it could not be set aside: {})",
                path.string(), read.message(), aside.message());
    return std::nullopt;
  }
  const std::vector<std::uint8_t>& bytes = *read;
  if (bytes.size() < kHeader || get_u64(bytes.data()) != kMagic || get_u64(bytes.data() + 8) != key) {
    log::debug(kCacheTarget, "ignoring the foreign or damaged cache file {}", name.string());
    return std::nullopt;
  }
  const std::uint64_t length = get_u64(bytes.data() + 16);
  std::vector<std::uint8_t> payload(bytes.begin() + kHeader, bytes.end());
  if (payload.size() != length || siphash13(payload) != get_u64(bytes.data() + 24)) {
    log::debug(kCacheTarget, "ignoring the damaged cache file {}", name.string());
    return std::nullopt;
  }
  return payload;
}

void DiskCache::store(const std::filesystem::path& name, std::uint64_t key,
                      std::span<const std::uint8_t> payload) const {
  if (!folder_) return;
  std::error_code ec;
  std::filesystem::create_directories(*folder_, ec);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kHeader + payload.size());
  put_u64(bytes, kMagic);
  put_u64(bytes, key);
  put_u64(bytes, payload.size());
  put_u64(bytes, siphash13(payload));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  // A cache that cannot be written only costs the next start its compile time.
  if (auto written = write_file_atomically(*folder_ / name, bytes); !written)
    log::debug(kCacheTarget, "the GPU cache file {} was not written: {}", name.string(), written.message());
}

std::optional<std::vector<std::uint32_t>> DiskCache::load_spirv(std::string_view text) const {
  const std::uint64_t key = text_key(text);
  auto payload = load(fmt::format("spirv-{:016x}.bin", key), key);
  if (!payload || payload->empty() || payload->size() % 4 != 0) return std::nullopt;
  std::vector<std::uint32_t> words(payload->size() / 4);
  std::memcpy(words.data(), payload->data(), payload->size());
  if (words[0] != 0x07230203u) return std::nullopt;  // the SPIR-V magic number
  return words;
}

void DiskCache::store_spirv(std::string_view text, std::span<const std::uint32_t> words) const {
  const std::uint64_t key = text_key(text);
  store(fmt::format("spirv-{:016x}.bin", key), key,
        {reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4});
}

std::vector<std::uint8_t> DiskCache::load_pipelines(std::uint64_t driver_identity) const {
  return load(fmt::format("pipelines-{:016x}.bin", driver_identity), driver_identity)
      .value_or(std::vector<std::uint8_t>{});
}

void DiskCache::store_pipelines(std::uint64_t driver_identity, std::span<const std::uint8_t> data) const {
  store(fmt::format("pipelines-{:016x}.bin", driver_identity), driver_identity, data);
}

}  // namespace tintaver::gpu

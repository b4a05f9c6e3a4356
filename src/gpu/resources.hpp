// The device's resources as plain records, below the context that makes them: buffers
// and their usages, the idle-buffer and idle-texture pools, a display texture's image
// and memory, and the query pool of a run's device times. Nothing here needs the
// context's definition; the context owns the pools and makes and destroys the rest.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/keyed_pool.hpp"

namespace tintaver::gpu {

class GpuContext;

// Stops the program with the Vulkan call's name and result unless it succeeded.
void check(VkResult result, std::string_view what);

// Buffer usages of this layer.
enum BufferUsage : std::uint32_t {
  kStorage = 1,
  kCopyDst = 2,
  kCopySrc = 4,
  kMapRead = 8,
  kMapWrite = 16,
  kUniform = 32,
};
inline constexpr std::uint32_t kFrameUsage = kStorage | kCopyDst | kCopySrc;
inline constexpr std::uint32_t kReadbackUsage = kMapRead | kCopyDst;

// A Vulkan buffer with its own memory. `last_use` is the timeline value of the last
// submission that used it; it is destroyed only once that work has ended.
struct GpuBuffer {
  GpuContext* context = nullptr;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;
  VkDeviceAddress address = 0;
  void* mapped = nullptr;  // host-visible buffers stay mapped
  std::atomic<std::uint64_t> last_use{0};
};

// Idle buffers by exact (size, usage), at most 12 a key, at most 2,000,000,000 bytes
// held; whole least-recently returned keys go first.
class BufferPool : public KeyedPool<std::pair<std::uint64_t, std::uint32_t>, GpuBuffer, 12, 2'000'000'000> {
 public:
  std::unique_ptr<GpuBuffer> take(std::uint64_t size, std::uint32_t usage) { return take_key({size, usage}); }
  std::vector<std::unique_ptr<GpuBuffer>> give(std::unique_ptr<GpuBuffer> buffer, std::uint64_t& freed,
                                               bool& kept) {
    const std::pair key{buffer->size, buffer->usage};
    return give_key(key, key.first, std::move(buffer), freed, kept);
  }
  std::size_t idle(std::uint64_t size, std::uint32_t usage) { return idle_key({size, usage}); }
};

// Bytes of a texture's levels, each halving each side (at least 1) down to 1 x 1.
std::uint64_t texture_bytes(std::uint64_t width, std::uint64_t height);

// The image and memory of a display texture; idle ones wait in the pool. With a
// context that exports memory, the memory is a dedicated allocation of `bytes` that
// another API (the window's OpenGL) can import.
struct TextureStore {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::uint32_t width = 0, height = 0, levels = 0;
  std::uint64_t bytes = 0;
  bool exported = false;
};
void destroy_texture_store(VkDevice device, const TextureStore& store);

// Idle textures by exact size, at most 3 a size and 2,000,000,000 bytes held.
class TexturePool
    : public KeyedPool<std::pair<std::uint32_t, std::uint32_t>, TextureStore, 3, 2'000'000'000> {
 public:
  std::unique_ptr<TextureStore> take(std::uint32_t width, std::uint32_t height) {
    return take_key({width, height});
  }
  std::vector<std::unique_ptr<TextureStore>> give(std::unique_ptr<TextureStore> store, std::uint64_t& freed,
                                                  bool& kept) {
    const std::pair key{store->width, store->height};
    return give_key(key, texture_bytes(key.first, key.second), std::move(store), freed, kept);
  }
  std::size_t idle(std::uint32_t width, std::uint32_t height) { return idle_key({width, height}); }
};

// The device times of one stage run: 256 queries, a begin and an end for each of at
// most 128 passes.
struct FrameTimestamps {
  static constexpr std::uint32_t kQueries = 256;

  GpuContext* context = nullptr;
  VkDevice device = VK_NULL_HANDLE;
  VkQueryPool queries = VK_NULL_HANDLE;
  std::uint32_t used = 0;
  bool overflow = false;
  std::vector<std::string> labels;
  std::optional<std::uint64_t> ready_at;  // armed at the end of the run
  // Where the read-back stands: the passes recorded, their times being copied out, or read.
  enum class State : std::uint8_t { Recorded = 0, ReadingBack = 1, Done = 2 };
  State state = State::Recorded;
  std::shared_ptr<GpuBuffer> staging;
  std::uint64_t staging_ready = 0;
  std::vector<std::pair<std::string, float>> passes;  // label, ms
  struct Aggregate {
    std::string label;
    std::uint32_t passes = 0;
    float ms = 0;
  };
  std::vector<Aggregate> aggregate;

  // Makes its query pool on `device`, the device of `ctx`.
  FrameTimestamps(GpuContext& ctx, VkDevice device);
  ~FrameTimestamps();
  // The two slots of the next pass, or nothing (and the overflow flag) when full.
  std::optional<std::uint32_t> take_slots(std::string_view label);
};

}  // namespace tintaver::gpu

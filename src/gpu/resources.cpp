/*
 * Implements the small helpers behind the device's resource records: checking Vulkan results,
 * sizing and destroying textures, and handing out timestamp queries in pairs.
 */
#include "gpu/resources.hpp"

#include <algorithm>

#include "util/stop.hpp"

namespace tintaver::gpu {

void check(VkResult result, std::string_view what) {
  if (result != VK_SUCCESS) stop("{} failed with Vulkan result {}", what, static_cast<int>(result));
}

std::uint64_t texture_bytes(std::uint64_t width, std::uint64_t height) {
  std::uint64_t total = 0;
  // A 4 x 2 texture has levels of 8, 2 and 1 texels, 11 in all, so 44 bytes at four a texel. The 1
  // x 1 level is added before the loop ends.
  for (std::uint64_t w = std::max<std::uint64_t>(width, 1), h = std::max<std::uint64_t>(height, 1);;
       w = std::max<std::uint64_t>(w / 2, 1), h = std::max<std::uint64_t>(h / 2, 1)) {
    total += w * h * 4;
    if (w == 1 && h == 1) return total;
  }
}

void destroy_texture_store(VkDevice device, const TextureStore& store) {
  vkDestroyImage(device, store.image, nullptr);
  vkFreeMemory(device, store.memory, nullptr);
}

FrameTimestamps::FrameTimestamps(GpuContext& ctx, VkDevice vk_device) : context(&ctx), device(vk_device) {
  VkQueryPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
  info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  info.queryCount = kQueries;
  check(vkCreateQueryPool(device, &info, nullptr, &queries), "vkCreateQueryPool");
  // New queries are undefined until reset, so the pool is reset from the host before its first
  // use.
  vkResetQueryPool(device, queries, 0, kQueries);
}

FrameTimestamps::~FrameTimestamps() {
  vkDestroyQueryPool(device, queries, nullptr);
}

std::optional<std::uint32_t> FrameTimestamps::take_slots(std::string_view label) {
  // Slots go out in pairs, so label i belongs to queries 2i and 2i + 1. A refused pass adds no
  // label, which keeps that match.
  if (used + 2 > kQueries) {
    overflow = true;
    return std::nullopt;
  }
  const std::uint32_t first = used;
  used += 2;
  labels.emplace_back(label);
  return first;
}

}  // namespace tintaver::gpu

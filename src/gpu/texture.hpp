// Display textures: 8-bit RGBA render targets with a full mip chain from the
// context's texture pool, their upload from host pixels, the viewport mip reduction
// in linear light, the byte-exact "quantise to texture" finish of a device frame, and
// the read-back of a level (the window draws through OpenGL).
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "gpu/device_frame.hpp"
#include "gpu/resources.hpp"
#include "gpu/uniform_block.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {

class GpuContext;
class Encoder;

// The uniform record of "reduce for the viewport": a level's size and its source's.
struct ViewportReduceParams {
  std::uint32_t dst_w, dst_h, src_w, src_h;

  static constexpr auto uniform_fields() {
    using R = ViewportReduceParams;
    return std::tuple(uniform_field("dst_w", &R::dst_w, "uint"), uniform_field("dst_h", &R::dst_h, "uint"),
                      uniform_field("src_w", &R::src_w, "uint"), uniform_field("src_h", &R::src_h, "uint"));
  }
};

// The uniform record of "quantise to texture".
struct QuantiseTextureParams {
  std::uint32_t width, height, pad0, pad1;

  static constexpr auto uniform_fields() {
    using R = QuantiseTextureParams;
    return std::tuple(uniform_field("width", &R::width, "uint"), uniform_field("height", &R::height, "uint"),
                      uniform_field("pad0", &R::pad0, "uint"), uniform_field("pad1", &R::pad1, "uint"));
  }
};

// floor(log2(max(w, h))) + 1: the significant bits of the longer side.
std::uint32_t mip_level_count(std::uint64_t width, std::uint64_t height);

// The three tap weights from source index `base` for output index i along an axis
// of source size s and destination size d.
struct AxisWeights {
  std::array<float, 3> w{};
  std::uint32_t base = 0;
};
AxisWeights mip_axis_weights(std::uint32_t i, std::uint32_t s, std::uint32_t d);

// A display texture: RGBA8 (read through an sRGB view by the mip reduction), with
// a view of all levels and a storage view of level 0. Released, it returns to the pool.
struct RenderTarget {
  std::shared_ptr<GpuContext> context;
  std::uint32_t width = 0, height = 0, mip_levels = 0;
  std::unique_ptr<TextureStore> store;
  VkImageView all_levels = VK_NULL_HANDLE;
  VkImageView level0 = VK_NULL_HANDLE;
  // The timeline value after which every write of the texture has finished.
  std::uint64_t written = 0;

  RenderTarget() = default;
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;
  ~RenderTarget();
};

// A texture of the size from the pool or new, or "{}x{} exceeds the {} px texture
// limit" when a side is above the device's largest.
Result<std::shared_ptr<RenderTarget>> render_target_texture(GpuContext& ctx, std::uint64_t width,
                                                            std::uint64_t height);
// A texture filled from width x height x 4 RGBA bytes, its levels reduced, in one
// submission.
Result<std::shared_ptr<RenderTarget>> upload_rgba_texture(GpuContext& ctx, std::uint64_t width,
                                                          std::uint64_t height,
                                                          std::span<const std::uint8_t> rgba);
// Fills levels 1 and up from level 0, one pass a level, submitted together.
void reduce_for_viewport(GpuContext& ctx, const std::shared_ptr<RenderTarget>& target);
// The byte finish of a device frame straight into a display texture, levels reduced.
Result<std::shared_ptr<RenderTarget>> finish_texture(GpuContext& ctx, const DeviceFrame& frame);
// The RGBA bytes of one level.
std::vector<std::uint8_t> read_texture_level(const RenderTarget& target, std::uint32_t level);

// A display texture's memory as another API imports it: a new file descriptor the
// importer takes ownership of, the allocation's size, and its levels.
struct SharedTextureMemory {
  int fd = -1;
  std::uint64_t bytes = 0;
  std::uint32_t width = 0, height = 0, levels = 0;
};
// Nothing when the texture's memory is not exported or no descriptor can be had.
std::optional<SharedTextureMemory> share_texture_memory(const RenderTarget& target);
// Waits on the host until the device has finished the texture's writes: another API
// may then read it.
void wait_for_texture(const RenderTarget& target);

}  // namespace tintaver::gpu

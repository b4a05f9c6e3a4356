/*
 * Creates, fills, reduces, reads back and shares display textures whose storage is recycled
 * through the context's pool. A texture gets level 0 from a buffer copy or a compute pass, and the
 * smaller levels are then computed one from another. The image stays in the general layout
 * throughout, so no step changes layouts after creation. The written value ties the steps
 * together: the functions that fill a texture set it to a point on the device's timeline, and
 * wait_for_texture waits for that point before another API reads the memory.
 */
#include "gpu/texture.hpp"

#include <algorithm>
#include <bit>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

// The 1 in the maximum keeps the answer at one level or more even for empty sizes. 1920 x 1080
// gives 11, since 1920 needs 11 bits, and 1920 >> 10 is 1.
std::uint32_t mip_level_count(std::uint64_t width, std::uint64_t height) {
  return static_cast<std::uint32_t>(std::bit_width(std::max<std::uint64_t>({width, height, 1})));
}

// Handles the three ratios a halving chain meets. Equal sizes copy, as when a side is already 1,
// and an even side averages pairs. An odd side s = 2d + 1 spreads three taps: for s = 5 and d = 2,
// output 0 takes 2/5, 2/5, 1/5 from source 0 and output 1 takes 1/5, 2/5, 2/5 from source 2. The
// weights add up to 1, and each source texel counts for the same total.
AxisWeights mip_axis_weights(std::uint32_t i, std::uint32_t s, std::uint32_t d) {
  if (s == d) return {{1.0f, 0.0f, 0.0f}, i};
  if (s == 2 * d) return {{0.5f, 0.5f, 0.0f}, 2 * i};
  const float fs = static_cast<float>(s);
  return {{static_cast<float>(d - i) / fs, static_cast<float>(d) / fs, static_cast<float>(i + 1) / fs},
          2 * i};
}

namespace {

// Two readings of the same bytes: the first gives the stored values, while sampling through the
// second converts them from sRGB to linear.
constexpr VkFormat kUnorm = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkFormat kSrgb = VK_FORMAT_R8G8B8A8_SRGB;

// Makes the image with its memory and moves it to the layout it keeps. It runs on a pool miss
// only, so it is the slow path of render_target_texture.
std::unique_ptr<TextureStore> create_store(GpuContext& ctx, std::uint32_t width, std::uint32_t height) {
  auto store = std::make_unique<TextureStore>();
  store->width = width;
  store->height = height;
  store->levels = mip_level_count(width, height);
  const VkFormat formats[] = {kUnorm, kSrgb};
  // Names the two formats the views will use, which a mutable-format image may declare up front.
  VkImageFormatListCreateInfo list{};
  list.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO;
  list.viewFormatCount = 2;
  list.pViewFormats = formats;
  VkExternalMemoryImageCreateInfo external{};
  external.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO;
  external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
  store->exported = ctx.exports_memory();
  // The export structure joins the chain only when the context exports memory. Both structures are
  // locals, which is enough because the chain is read during vkCreateImage.
  if (store->exported) list.pNext = &external;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.pNext = &list;
  // Without this flag the sRGB view of an image created as UNORM would not be allowed.
  info.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = kUnorm;
  info.extent = {width, height, 1};
  info.mipLevels = store->levels;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
               VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  check(vkCreateImage(ctx.device(), &info, nullptr, &store->image), "vkCreateImage");
  store->memory = ctx.bind_image_memory(store->image, store->exported, &store->bytes);

  // Every level stays in the general layout: written by passes and copies, read by both.
  Encoder encoder(ctx);
  // Done once per store: one that comes back from the pool is used without another transition.
  encoder.to_general_layout(store->image, store->levels);
  encoder.submit();
  return store;
}

VkImageView make_view(GpuContext& ctx, VkImage image, VkFormat format, std::uint32_t base,
                      std::uint32_t count, VkImageUsageFlags usage) {
  // Narrows the view to the usage it serves. The image as a whole has storage usage, which sRGB
  // formats commonly do not support, so a view that inherited it could be invalid.
  VkImageViewUsageCreateInfo view_usage{};
  view_usage.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO;
  view_usage.usage = usage;
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.pNext = &view_usage;
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, base, count, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  check(vkCreateImageView(ctx.device(), &info, nullptr, &view), "vkCreateImageView");
  return view;
}

// A view that lives as long as the passes holding it.
std::shared_ptr<const void> owned_view(GpuContext& ctx, VkImageView view) {
  // The stored pointer is null, yet shared_ptr still runs its deleter when the last copy goes; the
  // view handle lives in the capture.
  return std::shared_ptr<const void>(
      nullptr, [device = ctx.device(), view](const void*) { vkDestroyImageView(device, view, nullptr); });
}

// Records one pass per level in ascending order, as each level reads the one before it. The source
// view decodes sRGB on reading, but the UNORM destination view applies no encoding on writing. A 5
// x 3 texture goes to 2 x 1 and then to 1 x 1.
void record_reduce(Encoder& encoder, const std::shared_ptr<RenderTarget>& target) {
  GpuContext& ctx = encoder.context();
  const Kernel& kernel = ctx.kernel("reduce for the viewport");
  std::uint32_t w = target->width, h = target->height;
  for (std::uint32_t level = 1; level < target->mip_levels; ++level) {
    const std::uint32_t dw = std::max(w >> 1, 1u), dh = std::max(h >> 1, 1u);
    const VkImageView src =
        make_view(ctx, target->store->image, kSrgb, level - 1, 1, VK_IMAGE_USAGE_SAMPLED_BIT);
    const VkImageView dst =
        make_view(ctx, target->store->image, kUnorm, level, 1, VK_IMAGE_USAGE_STORAGE_BIT);
    Bindings b;
    b.set_params(ViewportReduceParams{dw, dh, w, h});
    b.images = {{src, ctx.nearest_sampler()}, {dst, VK_NULL_HANDLE}};
    b.resources = {owned_view(ctx, src), owned_view(ctx, dst), target};
    // The group counts are the level's sides divided by 8 and rounded up: 960 gives 120, and 1
    // still gives one group.
    dispatch_compute(encoder, kernel, b, (dw + 7) / 8, (dh + 7) / 8, "reduce for the viewport");
    w = dw;
    h = dh;
  }
}

}  // namespace

RenderTarget::~RenderTarget() {
  // A target without a context or a store has nothing to hand back.
  if (!context || !store) return;
  VkDevice device = context->device();
  vkDestroyImageView(device, all_levels, nullptr);
  vkDestroyImageView(device, level0, nullptr);
  std::uint64_t freed = 0;
  bool kept = false;
  // The views go first, because the pool may return this very image among the stores to destroy.
  // The bytes added for a kept store are the same figure that render_target_texture subtracts on
  // taking it out, so the count balances over a round trip.
  auto destroy = context->texture_pool().give(std::move(store), freed, kept);
  if (kept) context->held_bytes().fetch_add(texture_bytes(width, height), std::memory_order_relaxed);
  context->held_bytes().fetch_sub(freed, std::memory_order_relaxed);
  for (auto& t : destroy) destroy_texture_store(device, *t);
}

Result<std::shared_ptr<RenderTarget>> render_target_texture(GpuContext& ctx, std::uint64_t width,
                                                            std::uint64_t height) {
  const std::uint32_t limit = ctx.limits().max_texture_side;
  // Tested at 64 bits, before the sizes are narrowed. An oversized picture is an ordinary error
  // for the caller to handle, while a zero side stops as a programming mistake.
  if (width > limit || height > limit)
    return error("{}x{} exceeds the {} px texture limit", width, height, limit);
  if (width == 0 || height == 0) stop("a display texture has at least one pixel, not {}x{}", width, height);
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  RunCounters& c = ctx.counters();
  auto store = ctx.texture_pool().take(w, h);
  if (store) {
    c.pool_hits.fetch_add(1, std::memory_order_relaxed);
    // A texture in use is not counted as held by the pool.
    ctx.held_bytes().fetch_sub(texture_bytes(w, h), std::memory_order_relaxed);
  } else {
    c.pool_misses.fetch_add(1, std::memory_order_relaxed);
    c.bytes_allocated.fetch_add(texture_bytes(w, h), std::memory_order_relaxed);
    store = create_store(ctx, w, h);
  }
  auto target = std::make_shared<RenderTarget>();
  // Shared ownership keeps the device and the pool alive for the destructor, which uses both.
  target->context = ctx.shared_from_this();
  target->width = w;
  target->height = h;
  target->mip_levels = store->levels;
  target->all_levels = make_view(ctx, store->image, kUnorm, 0, store->levels, VK_IMAGE_USAGE_SAMPLED_BIT);
  target->level0 = make_view(ctx, store->image, kUnorm, 0, 1, VK_IMAGE_USAGE_STORAGE_BIT);
  target->store = std::move(store);
  return target;
}

Result<std::shared_ptr<RenderTarget>> upload_rgba_texture(GpuContext& ctx, std::uint64_t width,
                                                          std::uint64_t height,
                                                          std::span<const std::uint8_t> rgba) {
  if (rgba.size() != width * height * 4) stop("{}x{} of RGBA is not {} bytes", width, height, rgba.size());
  auto target = render_target_texture(ctx, width, height);
  if (!target) return target.error();
  // The deleter hands the buffer back to its own context. The encoder keeps a reference further
  // down, so the buffer outlasts this function while the copy is pending.
  std::shared_ptr<GpuBuffer> staging(
      ctx.create_buffer(rgba.size(), kMapWrite, "texture upload").release(),
      [](GpuBuffer* b) { b->context->destroy_buffer(std::unique_ptr<GpuBuffer>(b)); });
  copy_mapped(static_cast<std::uint8_t*>(staging->mapped), rgba.data(), rgba.size());
  Encoder encoder(ctx);
  VkBufferImageCopy region{};
  // Counted in texels, not bytes; equal to the width, it means rows without gaps.
  region.bufferRowLength = static_cast<std::uint32_t>(width);
  region.bufferImageHeight = static_cast<std::uint32_t>(height);
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1};
  vkCmdCopyBufferToImage(encoder.cmd(), staging->buffer, (*target)->store->image, VK_IMAGE_LAYOUT_GENERAL, 1,
                         &region);
  encoder.keep(staging);
  encoder.keep_alive(*target);
  // Level 0 is filled by the copy recorded just above, so the reduction has to come after it in
  // the same encoder.
  record_reduce(encoder, *target);
  (*target)->written = encoder.submit();
  ctx.counters().submissions.fetch_add(1, std::memory_order_relaxed);
  return target;
}

void reduce_for_viewport(GpuContext& ctx, const std::shared_ptr<RenderTarget>& target) {
  // The submissions run in order: once the last one so far (the level-0 write's, or
  // the reduction's) has finished, the texture is whole.
  if (target->mip_levels < 2) {
    target->written = ctx.submitted();
    return;
  }
  Encoder encoder(ctx);
  record_reduce(encoder, target);
  target->written = encoder.submit();
  ctx.counters().submissions.fetch_add(1, std::memory_order_relaxed);
}

Result<std::shared_ptr<RenderTarget>> finish_texture(GpuContext& ctx, const DeviceFrame& frame) {
  auto target = render_target_texture(ctx, frame.width, frame.height);
  if (!target) return target.error();
  Bindings b;
  b.buffers = {frame.buffer};
  b.set_params(QuantiseTextureParams{static_cast<std::uint32_t>(frame.width),
                                     static_cast<std::uint32_t>(frame.height), 0, 0});
  b.images = {{(*target)->level0, VK_NULL_HANDLE}};
  b.resources = {*target};
  run_compute_pass(ctx, ctx.kernel("quantise to texture", frame.half), b,
                   static_cast<std::uint32_t>((frame.width + 7) / 8),
                   static_cast<std::uint32_t>((frame.height + 7) / 8), "quantise to texture");
  // Must follow the quantise pass: it reads the level 0 written there, and it is also what sets
  // the target's written value, even for a texture of one level.
  reduce_for_viewport(ctx, *target);
  return target;
}

// Copies the level into a host-readable buffer, waits and returns the bytes in tightly packed
// rows. The level has to be below mip_levels. Level 3 of a 1920 x 1080 texture is 240 x 135, or
// 129600 bytes.
std::vector<std::uint8_t> read_texture_level(const RenderTarget& target, std::uint32_t level) {
  GpuContext& ctx = *target.context;
  const std::uint32_t w = std::max(target.width >> level, 1u), h = std::max(target.height >> level, 1u);
  const std::uint64_t bytes = std::uint64_t{w} * h * 4;
  auto staging = pooled_buffer(ctx, bytes, kReadbackUsage);
  std::uint64_t done = 0;
  {
    Encoder encoder(ctx);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
    region.imageExtent = {w, h, 1};
    vkCmdCopyImageToBuffer(encoder.cmd(), target.store->image, VK_IMAGE_LAYOUT_GENERAL, staging->buffer, 1,
                           &region);
    encoder.keep(staging);
    done = encoder.submit();
  }
  // The mapped memory holds the pixels only once the copy has finished on the device.
  ctx.wait_for(done);
  std::vector<std::uint8_t> out(bytes);
  copy_mapped(out.data(), static_cast<const std::uint8_t*>(staging->mapped), bytes);
  return out;
}

std::optional<SharedTextureMemory> share_texture_memory(const RenderTarget& target) {
  if (!target.store || !target.store->exported) return std::nullopt;
  const int fd = target.context->memory_fd(target.store->memory);
  if (fd < 0) return std::nullopt;
  // The size passed on is that of the allocation, which can exceed the sum of the pixels, and an
  // importer has to state it.
  return SharedTextureMemory{fd, target.store->bytes, target.width, target.height, target.mip_levels};
}

void wait_for_texture(const RenderTarget& target) {
  target.context->wait_for(target.written);
}

}  // namespace tintaver::gpu

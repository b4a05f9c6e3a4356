/*
 * Records compute work into Vulkan command buffers, submits it against the context's timeline and
 * reads per-pass device times back by polling. An Encoder opens its recording on construction;
 * dispatch_compute adds passes to it, each behind a full barrier, and submit closes it and returns
 * the timeline value that marks its end. Whatever a pass uses is handed to the encoder, whose
 * destructor passes it on to the context for release after that value. Timestamps written around
 * the dispatches are copied into a host-readable buffer by a later submission, then reduced to
 * per-pass, per-label and whole-run times.
 */
#include "gpu/passes.hpp"

#include <algorithm>
#include <chrono>

#include "gpu/context.hpp"
#include "gpu/resources.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

namespace {

// The one-time flag promises that a command buffer is submitted at most once per recording; both
// submitting paths end the buffer first, and time_pass then allocates another instead of reusing
// it.
void begin_recording(VkCommandBuffer cmd) {
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  check(vkBeginCommandBuffer(cmd, &begin), "vkBeginCommandBuffer");
}

// Rounds down to whole microseconds, so 1,999 ns gives 1; the clamp keeps a negative count from
// wrapping to a huge unsigned value.
std::uint64_t whole_us_since(std::chrono::steady_clock::time_point t0) {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  return static_cast<std::uint64_t>(std::max<std::int64_t>(us.count(), 0));
}

}  // namespace

Encoder::Encoder(GpuContext& ctx) : ctx_(ctx) {
  VkCommandPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pool.queueFamilyIndex = ctx.queue_family();
  check(vkCreateCommandPool(ctx.device(), &pool, nullptr, &pool_), "vkCreateCommandPool");
  start_command_buffer();
}

Encoder::~Encoder() {
  // Nothing was submitted: the recording is dropped at once; otherwise its pools and
  // the resources it kept go when the submission has finished.
  const std::uint64_t after = submitted_;
  auto pools = std::move(descriptor_pools_);
  // The release callback may run after the encoder is gone, so it captures the handles by value
  // and takes the containers by move, never touching the encoder itself.
  ctx_.release_after(after, [device = ctx_.device(), pool = pool_, pools = std::move(pools),
                             buffers = std::move(buffers_), resources = std::move(resources_)]() mutable {
    // Destroying a pool frees what was allocated from it, so neither descriptor sets nor command
    // buffers are freed one by one, including those time_pass has replaced.
    for (VkDescriptorPool p : pools) vkDestroyDescriptorPool(device, p, nullptr);
    vkDestroyCommandPool(device, pool, nullptr);
    buffers.clear();
    resources.clear();
  });
}

// The source scope takes in commands submitted earlier to the same queue, not just this buffer's.
// Only writes are named as source access: a write after a read needs the execution order alone,
// which the stage masks give.
void Encoder::barrier() {
  VkMemoryBarrier b{};
  b.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &b,
                       0, nullptr, 0, nullptr);
}

// Leaving the undefined layout lets the driver discard the image's contents, so call this before
// the first write and not on an image whose texels are still wanted. It covers mip levels 0 to
// levels - 1 of a single colour layer.
void Encoder::to_general_layout(VkImage image, std::uint32_t levels) {
  VkImageMemoryBarrier b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
  // With no earlier contents to preserve, the transition waits for nothing before it, hence top of
  // pipe and an empty source access mask.
  vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &b);
}

// Buffers are listed apart from other resources because submit stamps each one's last_use with the
// timeline value; keep_alive only extends a lifetime.
void Encoder::keep(std::shared_ptr<GpuBuffer> buffer) {
  buffers_.push_back(std::move(buffer));
}
void Encoder::keep_alive(std::shared_ptr<const void> resource) {
  resources_.push_back(std::move(resource));
}

// Tries the newest pool first. If there is none or the allocation fails, a new pool is added and
// the second attempt draws from it; older pools are not tried again. The set stays valid as long
// as its pool, so it is not freed singly.
VkDescriptorSet Encoder::descriptor_set(VkDescriptorSetLayout layout) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!descriptor_pools_.empty()) {
      VkDescriptorSetAllocateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
      info.descriptorPool = descriptor_pools_.back();
      info.descriptorSetCount = 1;
      info.pSetLayouts = &layout;
      VkDescriptorSet set = VK_NULL_HANDLE;
      if (vkAllocateDescriptorSets(ctx_.device(), &info, &set) == VK_SUCCESS) return set;
    }
    constexpr std::uint32_t kSets = 32;
    // The storage-buffer budget averages four per set. Kernels with eight would use up its 128
    // descriptors after 16 sets, well before maxSets, and the next set then moves to a further
    // pool.
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kSets},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4 * kSets},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kSets},
                                          {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSets}};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = kSets;
    pool.poolSizeCount = 4;
    pool.pPoolSizes = sizes;
    VkDescriptorPool p = VK_NULL_HANDLE;
    check(vkCreateDescriptorPool(ctx_.device(), &pool, nullptr, &p), "vkCreateDescriptorPool");
    descriptor_pools_.push_back(p);
  }
  stop("a fresh descriptor pool holds a set");
}

// Ends the recording and does not open another, so nothing more may be recorded into this encoder
// afterwards.
std::uint64_t Encoder::submit() {
  // The host reads what the work wrote once the timeline says it has finished.
  VkMemoryBarrier b{};
  b.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &b, 0,
                       nullptr, 0, nullptr);
  check(vkEndCommandBuffer(cmd_), "vkEndCommandBuffer");
  const std::uint64_t value = ctx_.submit(cmd_);
  submitted_ = value;
  // Stamped after the submission because the value is not known before it.
  for (const auto& b : buffers_) b->last_use.store(value);
  return value;
}

// Rounds n up to whole groups of 64 and wraps them into rows once they exceed the device's limit
// per dimension. With a limit of 65,535, n = 1,000 gives 16 x 1 and a row stride of 1,024, while n
// = 6,400,000 needs 100,000 groups and gives 65,535 x 2. The last row can run past n, so the grid
// may cover more invocations than asked for. For n = 0 all three results are 0; the max with 1
// only avoids a division by zero.
Workgroups workgroups_1d(std::uint64_t n, std::uint32_t max_per_dimension) {
  const std::uint64_t groups = (n + 63) / 64;
  const std::uint64_t across = std::min<std::uint64_t>(groups, max_per_dimension);
  const std::uint64_t down =
      (groups + std::max<std::uint64_t>(across, 1) - 1) / std::max<std::uint64_t>(across, 1);
  return {static_cast<std::uint32_t>(across), static_cast<std::uint32_t>(down),
          static_cast<std::uint32_t>(across * 64)};
}

void dispatch_compute(Encoder& encoder, const Kernel& kernel, const Bindings& bindings, std::uint32_t x,
                      std::uint32_t y, std::string_view label) {
  GpuContext& ctx = encoder.context();
  if (bindings.buffers.size() != kernel.interface.buffers.size() ||
      bindings.images.size() != kernel.interface.images.size())
    stop("the pass '{}' binds what its kernel '{}' declares", label, kernel.label);
  // Vulkan forbids buffers of size zero, so a pass without parameters still gets 16 bytes for
  // binding 0.
  auto params = ctx.create_buffer(std::max<std::size_t>(bindings.params.size(), 16), kUniform, label);
  std::memcpy(params->mapped, bindings.params.data(), bindings.params.size());
  // The deleter hands the buffer back to its context, so the encoder can hold it like any other
  // shared buffer.
  std::shared_ptr<GpuBuffer> uniform(
      params.release(), [](GpuBuffer* b) { b->context->destroy_buffer(std::unique_ptr<GpuBuffer>(b)); });

  VkDescriptorSet set = encoder.descriptor_set(kernel.set_layout);
  std::vector<VkWriteDescriptorSet> writes;
  std::vector<VkDescriptorBufferInfo> buffer_infos;
  std::vector<VkDescriptorImageInfo> image_infos;
  // The descriptor writes point into these two vectors, so they must not reallocate while being
  // filled. The reservations cover the largest case: the uniform buffer plus every storage buffer,
  // and every image.
  buffer_infos.reserve(1 + bindings.buffers.size());
  image_infos.reserve(bindings.images.size());
  buffer_infos.push_back({uniform->buffer, 0, VK_WHOLE_SIZE});
  VkWriteDescriptorSet w{};
  w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  w.dstSet = set;
  w.descriptorCount = 1;
  w.dstBinding = 0;
  w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  w.pBufferInfo = &buffer_infos.back();
  writes.push_back(w);
  for (std::size_t i = 0; i < bindings.images.size(); ++i) {
    image_infos.push_back({bindings.images[i].sampler, bindings.images[i].view, VK_IMAGE_LAYOUT_GENERAL});
    VkWriteDescriptorSet iw{};
    iw.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    iw.dstSet = set;
    iw.descriptorCount = 1;
    // Binding 0 is the uniform record, so images start at 1, in the order the kernel declares
    // them.
    iw.dstBinding = static_cast<std::uint32_t>(1 + i);
    iw.descriptorType = kernel.interface.images[i];
    iw.pImageInfo = &image_infos.back();
    writes.push_back(iw);
  }
  std::vector<VkDeviceAddress> addresses;
  for (std::size_t i = 0; i < bindings.buffers.size(); ++i) {
    const auto& b = bindings.buffers[i];
    // With device addresses the kernel gets its arrays as pointers in push constants, in binding
    // order, and no storage-buffer descriptors are written.
    if (ctx.device_addresses()) {
      addresses.push_back(b->address);
      continue;
    }
    buffer_infos.push_back({b->buffer, 0, VK_WHOLE_SIZE});
    VkWriteDescriptorSet bw{};
    bw.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    bw.dstSet = set;
    bw.descriptorCount = 1;
    bw.dstBinding = static_cast<std::uint32_t>(kFirstBufferBinding + i);
    bw.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    bw.pBufferInfo = &buffer_infos.back();
    writes.push_back(bw);
  }
  // The set has to be complete before it is bound below, since updating a bound set would
  // ordinarily invalidate the command buffer.
  vkUpdateDescriptorSets(ctx.device(), static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);

  for (const auto& b : bindings.buffers) encoder.keep(b);
  for (const auto& r : bindings.resources) encoder.keep_alive(r);
  encoder.keep(std::move(uniform));

  VkCommandBuffer cmd = encoder.cmd();
  encoder.barrier();
  std::optional<std::uint32_t> slots;
  std::shared_ptr<FrameTimestamps> frame = ctx.thread_timestamps();
  // A label takes two consecutive queries, begin and end; without a frame or free slots the pass
  // runs untimed.
  if (frame) slots = frame->take_slots(label);
  if (slots) vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, frame->queries, *slots);
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.pipeline);
  vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.layout, 0, 1, &set, 0, nullptr);
  if (!addresses.empty())
    vkCmdPushConstants(cmd, kernel.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                       static_cast<std::uint32_t>(addresses.size() * sizeof(VkDeviceAddress)),
                       addresses.data());
  vkCmdDispatch(cmd, x, y, 1);
  if (slots) {
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, frame->queries, *slots + 1);
    // The frame is kept because the command buffer writes into its query pool.
    encoder.keep_alive(frame);
  }
  // This may replace the encoder's command buffer, so the local cmd must not be used past this
  // point.
  encoder.time_pass(label);
}

void run_compute_pass(GpuContext& ctx, const Kernel& kernel, const Bindings& bindings, std::uint32_t x,
                      std::uint32_t y, std::string_view label) {
  Encoder encoder(ctx);
  dispatch_compute(encoder, kernel, bindings, x, y, label);
  // With synchronous timing the pass has already run inside time_pass, and this submits only the
  // barriers of the fresh command buffer.
  encoder.submit();
  ctx.counters().submissions.fetch_add(1, std::memory_order_relaxed);
}

void Encoder::time_pass(std::string_view label) {
  if (!ctx_.sync_timing()) return;
  // Work submitted before (an upload, another thread's pass) is waited for first and
  // booked nowhere, so that the wait below is this pass's alone.
  ctx_.wait_for(ctx_.submitted());
  check(vkEndCommandBuffer(cmd_), "vkEndCommandBuffer");
  const auto t0 = std::chrono::steady_clock::now();
  submitted_ = ctx_.submit(cmd_);
  ctx_.wait_for(submitted_);
  ctx_.add_sync_timing(label, whole_us_since(t0));
  start_command_buffer();
}

void Encoder::start_command_buffer() {
  VkCommandBufferAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  alloc.commandPool = pool_;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  // Overwrites the previous handle without freeing it; that buffer remains owned by the pool.
  check(vkAllocateCommandBuffers(ctx_.device(), &alloc, &cmd_), "vkAllocateCommandBuffers");
  begin_recording(cmd_);
  barrier();
}

// Busy time adds up the passes, while span runs from the earliest begin to the latest end, gaps
// included. With a period of 1 ns, the pairs (0, 2,000,000) and (3,000,000, 4,000,000) give 3 ms
// busy and 4 ms span. A pair whose end precedes its begin adds zero, and an odd last tick is
// ignored.
TimestampSummary summarise_ticks(FrameTimestamps& frame, std::span<const std::uint64_t> ticks, float period) {
  const std::size_t pairs = ticks.size() / 2;
  std::uint64_t busy = 0;
  std::uint64_t first = UINT64_MAX, last = 0;
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::uint64_t begin = ticks[2 * k], end = ticks[2 * k + 1];
    busy += end >= begin ? end - begin : 0;
    first = std::min(first, begin);
    last = std::max(last, end);
    // A pair without a label still counts towards busy, span and the number of passes, but gets no
    // entry in the lists.
    if (k >= frame.labels.size()) continue;
    const float ms = static_cast<float>(static_cast<double>(period) *
                                        static_cast<double>(end >= begin ? end - begin : 0) / 1e6);
    frame.passes.emplace_back(frame.labels[k], ms);
    auto it = std::find_if(frame.aggregate.begin(), frame.aggregate.end(),
                           [&](const auto& a) { return a.label == frame.labels[k]; });
    if (it == frame.aggregate.end()) {
      frame.aggregate.push_back({frame.labels[k], 1, ms});
    } else {
      it->passes += 1;
      it->ms += ms;
    }
  }
  // Costliest label first; the stable sort leaves equal totals in order of first appearance.
  std::stable_sort(frame.aggregate.begin(), frame.aggregate.end(),
                   [](const auto& a, const auto& b) { return a.ms > b.ms; });
  // Without pairs, first is still UINT64_MAX and the span must not be computed from it.
  const std::uint64_t span = pairs > 0 && last >= first ? last - first : 0;
  return {static_cast<std::uint32_t>(pairs), static_cast<double>(busy) * period / 1e6,
          static_cast<double>(span) * period / 1e6};
}

// Meant to be polled: each call advances the frame at most one state, from Recorded through
// ReadingBack to Done, and returns nothing while the device is behind.
std::optional<TimestampSummary> read_frame_timestamps(FrameTimestamps& frame) {
  GpuContext& ctx = *frame.context;
  ctx.collect();
  if (frame.state == FrameTimestamps::State::Recorded) {
    if (!frame.ready_at || ctx.completed() < *frame.ready_at) return std::nullopt;
    if (frame.used == 0) {
      // No pass was timed: nothing to resolve.
      frame.state = FrameTimestamps::State::Done;
      // An all-zero summary, unlike nullopt, tells the caller that the run is over.
      return TimestampSummary{};
    }
    // One 64-bit tick per query, so three timed passes use six queries and 48 bytes.
    frame.staging = pooled_buffer(ctx, std::uint64_t{frame.used} * 8, kReadbackUsage);
    Encoder encoder(ctx);
    vkCmdCopyQueryPoolResults(encoder.cmd(), frame.queries, 0, frame.used, frame.staging->buffer, 0, 8,
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    // The frame and the encoder share the staging buffer: the frame reads it later, and the
    // encoder keeps it for the copy after going out of scope here.
    encoder.keep(frame.staging);
    frame.staging_ready = encoder.submit();
    frame.state = FrameTimestamps::State::ReadingBack;
    return std::nullopt;
  }
  if (frame.state == FrameTimestamps::State::ReadingBack) {
    // The mapped memory may be read only once the copy's own submission has finished, not merely
    // the run that wrote the queries.
    if (ctx.completed() < frame.staging_ready) return std::nullopt;
    std::vector<std::uint64_t> ticks(frame.used);
    std::memcpy(ticks.data(), frame.staging->mapped, ticks.size() * 8);
    frame.staging.reset();
    frame.state = FrameTimestamps::State::Done;
    return summarise_ticks(frame, ticks, ctx.timestamp_period());
  }
  return std::nullopt;
}

}  // namespace tintaver::gpu

// Compute passes: command recording, the one-dimensional dispatch geometry, labelled
// passes submitted singly (counted, and timed under TINTAVER_GPU_SYNC) or several to
// one encoder, and the per-run device timestamps read back without blocking.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/resources.hpp"

namespace tintaver::gpu {

class GpuContext;
struct GpuBuffer;
struct Kernel;

// What one pass binds: the arrays in the kernel's declaration order, the uniform
// record's bytes, and the image views (with a sampler for a sampled image).
struct Bindings {
  std::vector<std::shared_ptr<GpuBuffer>> buffers;
  std::vector<std::uint8_t> params;
  struct Image {
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
  };
  std::vector<Image> images;
  // Resources the pass uses besides its buffers (textures), kept until it has run.
  std::vector<std::shared_ptr<const void>> resources;

  template <typename Record>
  void set_params(const Record& record) {
    static_assert(sizeof(Record) % 16 == 0, "uniform records are padded to a multiple of 16 bytes");
    params.resize(sizeof(Record));
    std::memcpy(params.data(), &record, sizeof(Record));
  }
};

// One command buffer with the descriptors and transient buffers of its passes, kept
// until the submission has finished. It starts with a barrier after all earlier work.
class Encoder {
 public:
  explicit Encoder(GpuContext& ctx);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  VkCommandBuffer cmd() const { return cmd_; }
  GpuContext& context() const { return ctx_; }
  // Orders everything recorded after it behind everything before it.
  void barrier();
  // Moves the levels of a new image from the undefined to the general layout, in
  // which passes and copies write and read it.
  void to_general_layout(VkImage image, std::uint32_t levels);
  void keep(std::shared_ptr<GpuBuffer> buffer);
  void keep_alive(std::shared_ptr<const void> resource);
  VkDescriptorSet descriptor_set(VkDescriptorSetLayout layout);
  // Submits and returns the timeline value that marks its end.
  std::uint64_t submit();
  // With the synchronous timing table: submits what is recorded so far after all
  // earlier work has finished, waits for it and books the wait under `label`, then
  // records on in a new command buffer; so each labelled pass of a batch is timed on
  // its own. Without the table it does nothing.
  void time_pass(std::string_view label);

 private:
  // A new command buffer from the encoder's pool, recording, behind a barrier.
  void start_command_buffer();

  GpuContext& ctx_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cmd_ = VK_NULL_HANDLE;
  std::vector<VkDescriptorPool> descriptor_pools_;
  std::vector<std::shared_ptr<GpuBuffer>> buffers_;
  std::vector<std::shared_ptr<const void>> resources_;
  std::uint64_t submitted_ = 0;  // the timeline value of its submission
};

// Workgroups of a one-dimensional kernel of 64 lanes over n invocations.
struct Workgroups {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t row_stride = 0;  // x x 64
};
Workgroups workgroups_1d(std::uint64_t n, std::uint32_t max_per_dimension);

// Records one labelled pass (after a barrier) into an encoder.
void dispatch_compute(Encoder& encoder, const Kernel& kernel, const Bindings& bindings, std::uint32_t x,
                      std::uint32_t y, std::string_view label);
// Records and submits one pass on its own, adds one submission, and with the
// synchronous timing table waits for it and books the wait under its label.
void run_compute_pass(GpuContext& ctx, const Kernel& kernel, const Bindings& bindings, std::uint32_t x,
                      std::uint32_t y, std::string_view label);

struct TimestampSummary {
  std::uint32_t passes = 0;
  double busy_ms = 0;
  double span_ms = 0;
};

// Nothing until the run's device times are in; then the summary, once.
std::optional<TimestampSummary> read_frame_timestamps(FrameTimestamps& frame);
// The summary of (begin, end) tick pairs with the ticks' period in nanoseconds.
TimestampSummary summarise_ticks(FrameTimestamps& frame, std::span<const std::uint64_t> ticks, float period);

}  // namespace tintaver::gpu

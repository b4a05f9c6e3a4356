// Frames on the GPU: storage buffers and their pool, upload and read-back, the
// parallel copy out of mapped memory, the size route to the CPU for buffers the
// device cannot hold or bind, and the small frame kernels (stride sample, quantise,
// precision conversion).
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/context.hpp"
#include "gpu/device_frame.hpp"
#include "gpu/resources.hpp"
#include "gpu/uniform_block.hpp"
#include "util/frame_memory.hpp"
#include "util/parallel.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {

class GpuContext;
struct Limits;

// Bytes of a frame of height x width x 3 samples (2 or 4 bytes, rounded up to a
// multiple of 4), or nothing when the count overflows.
std::optional<std::uint64_t> frame_buffer_bytes(std::uint64_t height, std::uint64_t width, bool half);
// Whether a buffer of this size can live on the device and be reached by a kernel:
// below the largest allocation, and below the binding limit without device
// addresses. A buffer that cannot logs one info line naming the size and the limit.
bool buffer_fits(const GpuContext& ctx, std::uint64_t bytes);
// The info line of a buffer these limits refuse, or nothing when it fits.
std::optional<std::string> buffer_refusal(std::uint64_t bytes, const Limits& limits, bool device_addresses);

// Uploads height x width x `channels` samples (exactly 3, else "expected 3 channels,
// got {}"), as f16 (round to nearest even, an odd count padded with one zero half)
// or f32. The write is queued ahead of the next work; nothing waits.
Result<std::shared_ptr<DeviceFrame>> upload_frame(GpuContext& ctx, std::span<const float> samples,
                                                  std::size_t height, std::size_t width, std::size_t channels,
                                                  bool half);

// A storage buffer holding the values (one zero when there are none), written ahead
// of the next work on the queue.
std::shared_ptr<GpuBuffer> upload_floats(GpuContext& ctx, std::span<const float> values);

// Reads `bytes` of a buffer back: drains the queue, copies into a staging buffer and
// copies the mapped range out.
Result<PictureBytes> read_back_bytes(GpuContext& ctx, const std::shared_ptr<GpuBuffer>& buffer,
                                     std::uint64_t bytes);
Result<std::vector<float>> read_back_floats(GpuContext& ctx, const std::shared_ptr<GpuBuffer>& buffer,
                                            std::uint64_t bytes);
// A frame's height x width x 3 samples as f32.
Result<std::vector<float>> read_back_frame(const DeviceFrame& frame);

// Copies n elements out of mapped memory: in one piece below 1,048,576 elements,
// else in ceil(n / threads) chunks on the data-parallel pool.
inline constexpr std::size_t kParallelCopyElements = 1'048'576;
template <typename T>
void copy_mapped(T* dst, const T* src, std::size_t n) {
  if (n < kParallelCopyElements) {
    std::memcpy(dst, src, n * sizeof(T));
    return;
  }
  const std::size_t threads =
      std::max<std::size_t>(1, static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()));
  parallel_chunks(n, (n + threads - 1) / threads,
                  [&](std::size_t b, std::size_t e) { std::memcpy(dst + b, src + b, (e - b) * sizeof(T)); });
}

// The uniform record of "stride sample".
struct StrideSampleParams {
  std::uint32_t n, row_stride, out_width, stride, src_width, pad0, pad1, pad2;

  static constexpr auto uniform_fields() {
    using R = StrideSampleParams;
    return std::tuple(
        uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
        uniform_field("out_width", &R::out_width, "uint"), uniform_field("stride", &R::stride, "uint"),
        uniform_field("src_width", &R::src_width, "uint"), uniform_field("pad0", &R::pad0, "uint"),
        uniform_field("pad1", &R::pad1, "uint"), uniform_field("pad2", &R::pad2, "uint"));
  }
};

// Every stride-th pixel of every stride-th row, as a new frame of the same precision.
std::shared_ptr<DeviceFrame> stride_sample_gpu(GpuContext& ctx, const DeviceFrame& frame, std::size_t stride);
// The frame at the other precision ("precision convert"); needs half precision.
std::shared_ptr<DeviceFrame> convert_precision(GpuContext& ctx, const DeviceFrame& frame, bool half);
// RGBA bytes of the frame by the "quantise" kernel, read back.
Result<PictureBytes> quantise_gpu(GpuContext& ctx, const DeviceFrame& frame);

}  // namespace tintaver::gpu

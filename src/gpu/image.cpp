/*
 * Moves three-channel frames and float tables between host and device memory, and runs the small
 * passes that subsample, convert or quantise a frame. Uploads write a mapped staging buffer,
 * submit a copy and return without waiting for it. Read-backs go through read_back_into, which
 * drains the queue and waits for its own copy, so they block the caller. Half-precision frames are
 * padded to a multiple of four bytes, and the upload, size and read-back code must agree on that
 * padding.
 */
#include "gpu/image.hpp"

#include <algorithm>
#include <chrono>

#include "gpu/context.hpp"
#include "gpu/passes.hpp"
#include "util/half.hpp"
#include "util/log.hpp"

namespace tintaver::gpu {

namespace {

std::uint64_t micros_since(std::chrono::steady_clock::time_point t0) {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  // A negative count would become a huge number in the unsigned cast, so it is clamped to zero
  // first.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(us.count(), 0));
}

std::shared_ptr<DeviceFrame> make_frame(std::shared_ptr<GpuBuffer> buffer, std::size_t height,
                                        std::size_t width, bool half) {
  return std::make_shared<DeviceFrame>(DeviceFrame{std::move(buffer), height, width, half});
}

}  // namespace

std::optional<std::uint64_t> frame_buffer_bytes(std::uint64_t height, std::uint64_t width, bool half) {
  std::uint64_t pixels = 0, samples = 0;
  // Each product is checked as it is formed, so dimensions too large for 64 bits give no size
  // instead of a small wrapped one.
  if (__builtin_mul_overflow(height, width, &pixels) || __builtin_mul_overflow(pixels, 3, &samples))
    return std::nullopt;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(samples, half ? 2 : 4, &bytes)) return std::nullopt;
  // Rounds up to whole 32-bit words. One half pixel is 3 samples or 6 bytes, which becomes 8;
  // float sizes are multiples of four already and stay as they are.
  return (bytes + 3) / 4 * 4;
}

// Returns the reason a buffer cannot be used, or nothing when it can. The allocation limit holds
// in every case, while the binding limit counts only when the device lacks device addresses.
std::optional<std::string> buffer_refusal(std::uint64_t bytes, const Limits& limits, bool device_addresses) {
  if (bytes > limits.max_allocation_bytes)
    return fmt::format(
        "a buffer of {} bytes exceeds the device's {} byte allocation limit; this step runs on the CPU",
        bytes, limits.max_allocation_bytes);
  if (!device_addresses && bytes > limits.max_binding_bytes)
    return fmt::format(
        "a buffer of {} bytes exceeds the device's {} byte binding limit; this step runs on the CPU", bytes,
        limits.max_binding_bytes);
  return std::nullopt;
}

// Turns a refusal into false and logs its text, so callers need not report the exact limit
// themselves.
bool buffer_fits(const GpuContext& ctx, std::uint64_t bytes) {
  auto refusal = buffer_refusal(bytes, ctx.limits(), ctx.device_addresses());
  if (refusal) log::info(kGpuTarget, "{}", *refusal);
  return !refusal;
}

// Refuses a wrong channel count or an oversized frame with an error the caller can handle, but
// stops when the span's length disagrees with the dimensions.
Result<std::shared_ptr<DeviceFrame>> upload_frame(GpuContext& ctx, std::span<const float> samples,
                                                  std::size_t height, std::size_t width, std::size_t channels,
                                                  bool half) {
  if (channels != 3) return error("expected 3 channels, got {}", channels);
  const auto bytes = frame_buffer_bytes(height, width, half);
  if (!bytes || !buffer_fits(ctx, *bytes))
    return error("a {}x{} frame does not fit on the GPU", width, height);
  // Comes after the size check, which has already shown that this product does not overflow 64
  // bits.
  if (samples.size() != height * width * 3) stop("an uploaded frame holds height x width x 3 samples");
  const auto t0 = std::chrono::steady_clock::now();
  // The shared pointer takes over the buffer from its unique owner, and the deleter wraps it again
  // to return it to its context. Sharing is needed because the encoder holds a reference too.
  std::shared_ptr<GpuBuffer> staging(
      ctx.create_buffer(*bytes, kMapWrite, "upload").release(),
      [](GpuBuffer* b) { b->context->destroy_buffer(std::unique_ptr<GpuBuffer>(b)); });
  if (half) {
    auto* dst = static_cast<std::uint16_t*>(staging->mapped);
    // The chunks cover separate index ranges, so the workers never write the same sample.
    parallel_chunks(samples.size(), 1 << 16, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) dst[i] = half_bits(samples[i]);
    });
    // An odd sample count leaves one 16-bit gap in the last word. With 3 samples, index 3 is
    // cleared so that the copy does not carry stray bytes to the device.
    if (samples.size() % 2 != 0) dst[samples.size()] = 0;
  } else {
    copy_mapped(static_cast<float*>(staging->mapped), samples.data(), samples.size());
  }
  auto buffer = pooled_buffer(ctx, *bytes, kFrameUsage);
  Encoder encoder(ctx);
  const VkBufferCopy region{0, 0, *bytes};
  vkCmdCopyBuffer(encoder.cmd(), staging->buffer, buffer->buffer, 1, &region);
  // The function returns without waiting for the copy, so the encoder gets its own references to
  // both buffers.
  encoder.keep(staging);
  encoder.keep(buffer);
  encoder.submit();
  ctx.counters().uploads.fetch_add(1, std::memory_order_relaxed);
  // Covers filling the staging buffer and submitting; no wait for the device's copy is included.
  ctx.counters().upload_us.fetch_add(micros_since(t0), std::memory_order_relaxed);
  return make_frame(std::move(buffer), height, width, half);
}

std::shared_ptr<GpuBuffer> upload_floats(GpuContext& ctx, std::span<const float> values) {
  // Declared at function scope because `values` only views it and is read again further down.
  const std::vector<float> one{0.0f};
  if (values.empty()) values = one;  // a storage buffer is never empty
  const std::uint64_t bytes = values.size() * sizeof(float);
  std::shared_ptr<GpuBuffer> staging(
      ctx.create_buffer(bytes, kMapWrite, "upload").release(),
      [](GpuBuffer* b) { b->context->destroy_buffer(std::unique_ptr<GpuBuffer>(b)); });
  std::memcpy(staging->mapped, values.data(), bytes);
  auto buffer = pooled_buffer(ctx, bytes, kFrameUsage);
  Encoder encoder(ctx);
  const VkBufferCopy region{0, 0, bytes};
  vkCmdCopyBuffer(encoder.cmd(), staging->buffer, buffer->buffer, 1, &region);
  encoder.keep(staging);
  encoder.keep(buffer);
  encoder.submit();
  return buffer;
}

namespace {

// Copies `bytes` of a buffer into `dst`: drains the queue, copies into a staging
// buffer and copies the mapped range out.
void read_back_into(GpuContext& ctx, const std::shared_ptr<GpuBuffer>& buffer, std::uint64_t bytes,
                    std::uint8_t* dst) {
  // Zero is refused as well as too much, so callers that may have nothing to read must return
  // earlier, as read_back_floats does.
  if (bytes == 0 || bytes > buffer->size)
    stop("a read-back covers 1 to {} bytes of its buffer, not {}", buffer->size, bytes);
  const auto t0 = std::chrono::steady_clock::now();
  // Draining first keeps the wait for earlier work in drain_us, so that copy_us measures this copy
  // alone.
  ctx.drain();
  ctx.counters().drain_us.fetch_add(micros_since(t0), std::memory_order_relaxed);
  const auto t1 = std::chrono::steady_clock::now();
  // The staging size is rounded up to whole words, while the copied region keeps the exact byte
  // count.
  auto staging = pooled_buffer(ctx, (bytes + 3) / 4 * 4, kReadbackUsage);
  std::uint64_t done = 0;
  {
    Encoder encoder(ctx);
    const VkBufferCopy region{0, 0, bytes};
    vkCmdCopyBuffer(encoder.cmd(), buffer->buffer, staging->buffer, 1, &region);
    encoder.keep(buffer);
    encoder.keep(staging);
    done = encoder.submit();
  }
  // The mapped memory holds the result only once this submission has finished.
  ctx.wait_for(done);
  copy_mapped(dst, static_cast<const std::uint8_t*>(staging->mapped), bytes);
  ctx.counters().copy_us.fetch_add(micros_since(t1), std::memory_order_relaxed);
  ctx.counters().downloads.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

Result<PictureBytes> read_back_bytes(GpuContext& ctx, const std::shared_ptr<GpuBuffer>& buffer,
                                     std::uint64_t bytes) {
  PictureBytes out(bytes);  // the read-back writes every byte
  read_back_into(ctx, buffer, bytes, out.data());
  return out;
}

// The floats land straight in the result, without a byte copy between.
Result<std::vector<float>> read_back_floats(GpuContext& ctx, const std::shared_ptr<GpuBuffer>& buffer,
                                            std::uint64_t bytes) {
  // Trailing bytes that do not fill a float are dropped: 10 bytes give 2 floats and an 8-byte
  // copy.
  std::vector<float> out(bytes / 4);
  if (out.empty()) return out;
  read_back_into(ctx, buffer, out.size() * 4, reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

Result<std::vector<float>> read_back_frame(const DeviceFrame& frame) {
  GpuContext& ctx = frame_context(frame);
  const std::size_t samples = frame.height * frame.width * 3;
  if (!frame.half) {
    auto out = read_back_floats(ctx, frame.buffer, std::uint64_t{samples} * 4);
    if (!out) return out.error();
    if (out->size() < samples)
      return error("gpu output shape: {} values for {} samples", out->size(), samples);
    out->resize(samples);
    return out;
  }
  // Asks for the padded size that frame_buffer_bytes gives. A 1x1 frame reads 8 bytes, or 4
  // halves, of which the loop below converts the first 3.
  auto raw = read_back_bytes(ctx, frame.buffer, (std::uint64_t{samples} * 2 + 3) / 4 * 4);
  if (!raw) return raw.error();
  if (raw->size() / 2 < samples)
    return error("gpu output shape: {} values for {} samples", raw->size() / 2, samples);
  std::vector<float> out(samples);
  const auto* halves = reinterpret_cast<const std::uint16_t*>(raw->data());
  parallel_chunks(samples, 1 << 16, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) out[i] = half_to_float(halves[i]);
  });
  return out;
}

Result<std::vector<float>> read_back(const DeviceFrame& frame) {
  return read_back_frame(frame);
}

Result<std::vector<float>> read_back(const PendingChain& pending) {
  // The chain has to run before there is a frame to read; its error is passed on unchanged.
  auto frame = run_pending(pending);
  if (!frame) return frame.error();
  return read_back_frame(**frame);
}

std::shared_ptr<DeviceFrame> stride_sample_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                               std::size_t stride) {
  if (stride == 0) stop("a stride sample takes every stride-th pixel, stride at least 1");
  // Rounds up so that a partial last step still yields a pixel: width 10 at stride 4 gives 3
  // columns, enough for 0, 4 and 8. A stride of zero would divide by zero, hence the stop above.
  const std::size_t oh = (frame.height + stride - 1) / stride, ow = (frame.width + stride - 1) / stride;
  auto out = pooled_buffer(ctx, *frame_buffer_bytes(oh, ow, frame.half), kFrameUsage);
  const auto g = workgroups_1d(std::uint64_t{oh} * ow, ctx.limits().max_workgroups_per_dimension);
  StrideSampleParams record{static_cast<std::uint32_t>(oh * ow),
                            g.row_stride,
                            static_cast<std::uint32_t>(ow),
                            static_cast<std::uint32_t>(stride),
                            static_cast<std::uint32_t>(frame.width),
                            0,
                            0,
                            0};
  Bindings b;
  b.buffers = {frame.buffer, out};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("stride sample", frame.half), b, g.x, g.y, "stride sample");
  return make_frame(std::move(out), oh, ow, frame.half);
}

// The kernel is picked from the target precision alone, so the source frame must hold the other
// one. The result is a new frame and the source stays as it was.
std::shared_ptr<DeviceFrame> convert_precision(GpuContext& ctx, const DeviceFrame& frame, bool half) {
  if (!ctx.half_precision()) stop("a precision conversion needs a device with half precision");
  auto out = pooled_buffer(ctx, *frame_buffer_bytes(frame.height, frame.width, half), kFrameUsage);
  const auto g =
      workgroups_1d(std::uint64_t{frame.height} * frame.width, ctx.limits().max_workgroups_per_dimension);
  Bindings b;
  b.buffers = {frame.buffer, out};
  b.set_params(
      PlainElementParams{static_cast<std::uint32_t>(frame.height * frame.width), g.row_stride, 0, 0});
  run_compute_pass(ctx, ctx.kernel(half ? "precision f32 to f16" : "precision f16 to f32"), b, g.x, g.y,
                   "precision convert");
  return make_frame(std::move(out), frame.height, frame.width, half);
}

Result<PictureBytes> quantise_gpu(GpuContext& ctx, const DeviceFrame& frame) {
  const std::uint64_t n = std::uint64_t{frame.height} * frame.width;
  // One 32-bit word per pixel, so a 2x3 frame gives 24 bytes and needs no padding.
  auto out = pooled_buffer(ctx, n * 4, kFrameUsage);
  const auto g = workgroups_1d(n, ctx.limits().max_workgroups_per_dimension);
  Bindings b;
  b.buffers = {frame.buffer, out};
  b.set_params(PlainElementParams{static_cast<std::uint32_t>(n), g.row_stride, 0, 0});
  run_compute_pass(ctx, ctx.kernel("quantise", frame.half), b, g.x, g.y, "quantise");
  // Blocks until the pass and the copy are done, unlike the two passes above, which leave their
  // result on the device.
  return read_back_bytes(ctx, out, n * 4);
}

}  // namespace tintaver::gpu

/*
 * Counts a device frame into 256-bin planes on the GPU and hands the counts back without blocking.
 * histogram_gpu issues a zero fill, the counting pass and a copy to mapped memory, in that order,
 * and returns the copy's timeline value in a PendingHistogram. take_histogram compares that value
 * with the context's progress, and poll_histograms calls it for each slot of a pair that is still
 * empty.
 */
#include "gpu/histogram.hpp"

#include <cstring>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

std::pair<std::shared_ptr<GpuBuffer>, std::shared_ptr<GpuBuffer>> GpuContext::histogram_tables(
    std::span<const float> edges, std::span<const float> decoded) {
  // The first call to complete does the upload; later calls get the same two buffers and their
  // arguments are not read.
  std::call_once(histogram_once_, [&] {
    histogram_edges_ = upload_floats(*this, edges);
    histogram_decoded_ = upload_floats(*this, decoded);
  });
  return {histogram_edges_, histogram_decoded_};
}

PendingHistogram histogram_gpu(GpuContext& ctx, const DeviceFrame& frame, const HistogramTables& tables,
                               bool decode, bool rgb, float scale) {
  if (tables.edges.size() != 256 || tables.decoded.size() != 4096)
    stop("a histogram reads 256 bin edges and 4096 decode entries, not {} and {}", tables.edges.size(),
         tables.decoded.size());
  const std::uint64_t n = std::uint64_t{frame.height} * frame.width;
  // With rgb there are four planes of 256 words: luminance at 0, red at 256, green at 512, blue at
  // 768. take_histogram relies on this layout.
  const std::uint64_t words = rgb ? 1024 : 256;
  auto bins = pooled_buffer(ctx, words * 4, kFrameUsage);
  {
    Encoder encoder(ctx);
    // The kernel adds to what the bins already hold, so they must be zero before the pass.
    vkCmdFillBuffer(encoder.cmd(), bins->buffer, 0, words * 4, 0);
    encoder.keep(bins);
    encoder.submit();
  }
  const auto [edges, decoded] = ctx.histogram_tables(tables.edges, tables.decoded);
  const Workgroups g = workgroups_1d(n, ctx.limits().max_workgroups_per_dimension);
  Bindings b;
  b.buffers = {frame.buffer, bins, edges, decoded};
  b.set_params(HistogramRecord{static_cast<std::uint32_t>(n), g.row_stride, decode ? 1u : 0u, rgb ? 1u : 0u,
                               scale, 256, 0, 0});
  run_compute_pass(ctx, ctx.kernel("histogram", frame.half), b, g.x, g.y, "histogram");
  PendingHistogram pending{ctx.shared_from_this(), pooled_buffer(ctx, words * 4, kReadbackUsage), words, 0,
                           false};
  Encoder encoder(ctx);
  const VkBufferCopy region{0, 0, words * 4};
  vkCmdCopyBuffer(encoder.cmd(), bins->buffer, pending.staging->buffer, 1, &region);
  encoder.keep(bins);
  encoder.keep(pending.staging);
  pending.done = encoder.submit();
  return pending;
}

std::optional<HistogramResult> take_histogram(PendingHistogram& pending) {
  if (pending.taken || !pending.context) return std::nullopt;
  // Before this value is reached the mapped counts may be incomplete.
  if (pending.context->completed() < pending.done) return std::nullopt;
  if (pending.words != 256 && pending.words != 1024)
    stop("a histogram holds 256 or 1024 counts, not {}", pending.words);
  const auto* counts = static_cast<const std::uint32_t*>(pending.staging->mapped);
  HistogramResult out;
  std::memcpy(out.luma.data(), counts, 256 * 4);
  if (pending.words == 1024) {
    out.rgb.emplace();
    for (std::size_t c = 0; c < 3; ++c) std::memcpy((*out.rgb)[c].data(), counts + 256 * (c + 1), 256 * 4);
  }
  pending.taken = true;
  pending.staging.reset();
  return out;
}

std::optional<PolledHistograms> poll_histograms(HistogramPair& pair) {
  for (std::size_t k = 0; k < 2; ++k) {
    HistogramPair::Slot& slot = pair.slots[k];
    // A filled slot is left alone, since take_histogram gives its counts only once.
    if (slot.luma) continue;
    auto arrived = take_histogram(slot.pending);
    if (!arrived) continue;
    slot.luma = std::make_shared<const LumaCounts>(arrived->luma);
    // Channel counts come from the second slot only; those of the first are dropped.
    if (k == 1 && arrived->rgb) pair.rgb = std::make_shared<const ChannelCounts>(*arrived->rgb);
  }
  if (!pair.slots[0].luma || !pair.slots[1].luma) return std::nullopt;
  return PolledHistograms{pair.slots[0].luma, pair.slots[1].luma, pair.rgb};
}

}  // namespace tintaver::gpu

// The histogram of a device frame: 256 luminance bins and, when asked, 3 x 256 bins of
// the samples as given, counted by atomic adds on the device and read back without
// waiting, so a render never stalls on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "gpu/device_frame.hpp"
#include "gpu/uniform_block.hpp"

namespace tintaver::gpu {

class GpuContext;
struct GpuBuffer;

// The uniform record of "histogram" (the scanner stage's kernel).
struct HistogramRecord {
  std::uint32_t n, row_stride, decode, rgb;
  float scale;
  std::uint32_t bins, pad2, pad3;

  static constexpr auto uniform_fields() {
    using R = HistogramRecord;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("decode", &R::decode, "uint"), uniform_field("rgb", &R::rgb, "uint"),
                      uniform_field("scale", &R::scale, "float"), uniform_field("bins", &R::bins, "uint"),
                      uniform_field("pad2", &R::pad2, "uint"), uniform_field("pad3", &R::pad3, "uint"));
  }
};

// The host tables the kernel reads: the 256 lower edges of the luminance bins and the
// 4096-entry sRGB decode table, uploaded once per context.
struct HistogramTables {
  std::span<const float> edges;
  std::span<const float> decoded;
};

struct HistogramResult {
  std::array<std::uint32_t, 256> luma{};
  std::optional<std::array<std::array<std::uint32_t, 256>, 3>> rgb;  // red, green, blue
};

// A histogram on its way back: the staging buffer its counts are copied into, ready
// once the submission that fills it has finished.
struct PendingHistogram {
  std::shared_ptr<GpuContext> context;
  std::shared_ptr<GpuBuffer> staging;
  std::uint64_t words = 0;
  std::uint64_t done = 0;  // the timeline value of the copy
  bool taken = false;
};

// Counts every pixel of the frame: the luminance of its samples (decoded from sRGB
// first when `decode` is set) times `scale`, and with `rgb` the three channels as
// given. Submits the pass and the copy and returns at once. Runs the kernel
// "histogram", which the module that counts registers with the context.
PendingHistogram histogram_gpu(GpuContext& ctx, const DeviceFrame& frame, const HistogramTables& tables,
                               bool decode, bool rgb, float scale);
// The counts once they have arrived, once; nothing while pending and after they were
// taken.
std::optional<HistogramResult> take_histogram(PendingHistogram& pending);

// Two histograms on their way back, held by the caller: each slot pending or, once
// collected, its shared luminance counts; beside them the channel counts the second
// slot brought, if any.
using LumaCounts = std::array<std::uint32_t, 256>;
using ChannelCounts = std::array<std::array<std::uint32_t, 256>, 3>;
struct HistogramPair {
  struct Slot {
    PendingHistogram pending;
    std::shared_ptr<const LumaCounts> luma;
  };
  std::array<Slot, 2> slots;
  std::shared_ptr<const ChannelCounts> rgb;
};
struct PolledHistograms {
  std::shared_ptr<const LumaCounts> first, second;
  std::shared_ptr<const ChannelCounts> rgb;
};
// Collects whichever slot has arrived, never waiting; once both hold their counts,
// the first's and the second's luminance counts and the channel counts (the pair stays
// filled, so later polls give the same).
std::optional<PolledHistograms> poll_histograms(HistogramPair& pair);

}  // namespace tintaver::gpu

// The own Bayer decoder on the device: balance, highlight inpainting, RCD or bilinear
// demosaic, half-size cells, highlight blend, camera matrix, clamp, boost and
// orientation, recorded into one encoder and submitted once. The result stays
// resident. The host prepares every number the passes use with the CPU decoder's
// own code; this layer only moves them to the device.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gpu/device_frame.hpp"
#include "gpu/shaders.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {

class GpuContext;

// The constants the highlight kernels are printed with; the CPU decoder's own
// constants are checked against these where it is built.
inline constexpr int kHighlightHalo = 2;
inline constexpr float kHighlightDarkFloor = 0.1f;
inline constexpr std::uint32_t kHighlightMinCandidates = 50;
// The side both dimensions of a full-size decode need for RCD, and its bilinear ring.
inline constexpr std::uint32_t kDemosaicRcdMinSide = 25;
inline constexpr std::uint32_t kDemosaicRing = 6;

// What a decode does with the photosites the sensor clipped: leaves them clipped, blends
// the clipped channels, or inpaints them and rolls the lights off to a neutral.
enum class HighlightHandling : std::uint8_t { Clip = 0, Blend = 1, Inpaint = 2 };

// What a decode computes with, prepared on the host.
struct DecodeSetup {
  std::span<const std::uint16_t> samples;  // row-major, width x height
  std::uint32_t width = 0, height = 0;
  std::uint8_t packed_pattern = 0;  // the 2x2 colour table, two bits a site
  std::array<float, 3> black{}, white{}, gain{};
  std::array<std::array<float, 3>, 3> matrix{};  // rows of the output matrix
  bool half = false;
  HighlightHandling highlights = HighlightHandling::Clip;
  float blend_clip = 0;                            // the blend's clip with Blend
  std::array<float, 3> neutral{1.0f, 1.0f, 1.0f};  // what clipped lights roll off to with Inpaint
  float boost = 1;
  int flip = 0;
};

// The uniform record "demosaic params", 192 bytes.
struct DecodeParams {
  std::uint32_t width, height, cells_width, pattern;
  std::array<float, 4> black, white, gain, clip, m0, m1, m2;
  std::uint32_t border;
  float boost;
  std::uint32_t flip, grid_width, grid_height, out_width, out_height, cells_height, vote_groups;
  float blend_clip;
  std::uint32_t pad0, pad1;
  std::array<float, 4> neutral;  // w 1 when clipped lights roll off
};
static_assert(sizeof(DecodeParams) == 192);

DecodeParams decode_params(const DecodeSetup& setup);

// The bytes of the largest buffer a decode of this setup makes.
std::uint64_t decode_largest_buffer(const DecodeSetup& setup);

// The mosaic's samples two to a 32-bit word, sample i in the bits 16 x (i mod 2) of
// word i / 2; an odd count's last sample in the low half of a final word.
std::vector<std::uint32_t> pack_samples(std::span<const std::uint16_t> samples);

// The passes of one decode in recording order (their labels), and the decoded frame.
struct DecodedFrame {
  std::shared_ptr<DeviceFrame> frame;
  std::vector<std::string> passes;
  std::uint32_t partials = 0;  // values of the highlight vote partials
};

// Records and submits the decode; does not wait for it. A buffer the device cannot
// hold fails with the size line of `buffer_refusal`.
Result<DecodedFrame> decode_raw_gpu(GpuContext& ctx, const DecodeSetup& setup);

// The decode and highlight kernels, appended to the registry.
void add_demosaic_kernels(std::vector<KernelSource>& out, bool device_addresses);

}  // namespace tintaver::gpu

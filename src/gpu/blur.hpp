// Gaussian blurs of device frames: separable FIR passes (four outputs a lane,
// whole-sample symmetric edges, an optional coarser level folded in while writing),
// bilinear upsampling, the lens blur, and blur mixtures evaluated on a ladder of
// box-decimated rungs whose results are upsampled back and summed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/device_frame.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {

class GpuContext;
struct KernelSource;

// One Gaussian of a rung: a weight and a sigma (in the rung's pixels) per channel.
struct BlurTerm {
  std::array<float, 3> weights{};
  std::array<float, 3> sigmas{};
};
// A rung of the ladder: its terms and its decimation step from the rung before
// (1 for rung 0, at least 2 above).
struct BlurRung {
  std::vector<BlurTerm> terms;
  std::uint64_t step = 1;
};
using BlurLadder = std::vector<BlurRung>;

// 2r + 1 normalised taps of sigma (at least 1e-6), summed in index order, padded with
// zeros to a multiple of 4.
std::vector<float> blur_taps(std::int32_t radius, float sigma);
// Three values a tap on a common radius: each channel's own taps centred in it,
// multiplied by the channel's weight when weights are given.
std::vector<float> blur_taps_rgb(std::int32_t radius, const std::array<float, 3>& sigmas,
                                 const std::array<float, 3>* weights);

// The frame through one Gaussian of sigma pixels, or "a lens blur at sigma {}" for a
// sigma that is not positive.
Result<std::shared_ptr<DeviceFrame>> lens_blur_gpu(GpuContext& ctx, const DeviceFrame& frame, float sigma);

// The sum over the ladder's terms of weight x Gaussian(sigma) of the frame, or "a blur
// mixture with no live terms". `banded`, the frame's means over bands of the first
// decimation's rows (a fused chain's banded fork), stands for the rows' half of that
// decimation; one built for another ladder stops the program.
Result<std::shared_ptr<DeviceFrame>> blur_mixture_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                      const BlurLadder& ladder,
                                                      const DeviceFrame* banded = nullptr);

void add_blur_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses);

}  // namespace tintaver::gpu

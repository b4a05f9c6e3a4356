// Chroma denoise on the device: the per-tile noise statistics of green reduced in
// workgroup memory and read back, and the guided filter on the reduced grid
// (analyse, box means, solve, box means, apply) recorded into one encoder and
// submitted once, its result left resident. The plan, the stabiliser and the fit of
// the noise model are the CPU's; this layer runs what they decide.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/device_frame.hpp"
#include "gpu/shaders.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {

class GpuContext;

// The numbers the denoise kernels are printed with.
inline constexpr std::uint32_t kNoiseTile = 32;
inline constexpr std::uint32_t kNoiseTileStep = 4;  // a lane's block side
inline constexpr float kNoiseLaplacianGain = 20.0f;
inline constexpr std::array<float, 3> kDenoiseLuma{0.25f, 0.5f, 0.25f};
inline constexpr float kDenoiseLumaFloor = 1e-12f;

// Mean, variance and pixel count of each 32 x 32 tile, in row-major tile order.
using NoiseTile = std::array<float, 3>;
Result<std::vector<NoiseTile>> noise_tiles_gpu(GpuContext& ctx, const DeviceFrame& frame);
// The tile statistics as read back: tiles_y x tiles_x x 4 floats, or "field shape: {}".
Result<std::vector<NoiseTile>> tiles_from_readback(const std::vector<float>& values, std::uint32_t tiles_x,
                                                   std::uint32_t tiles_y);

struct DenoiseSetup {
  std::uint32_t subsample = 2;
  std::uint32_t radius = 1;
  float eps = 0;  // already scaled by the stabilised noise
  float wet = 0;
  std::array<float, 5> coefficients{};  // alpha, gain, offset, recover, floor
};

// The denoised frame, resident; the frame must hold f32 samples.
std::shared_ptr<DeviceFrame> chroma_denoise_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                const DenoiseSetup& setup);

void add_denoise_kernels(std::vector<KernelSource>& out, bool device_addresses);

}  // namespace tintaver::gpu

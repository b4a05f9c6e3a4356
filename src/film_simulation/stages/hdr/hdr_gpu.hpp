// The HDR stage's exposure fusion on the device: the picture's log luminance on the
// fusion grid, three synthetic exposures blended through Laplacian pyramids into a
// gain, the guided filter that turns the gain into a smoothed model (a slope and an
// offset per cell of a quarter grid), and the model applied to every pixel. The
// constants are the host fusion's own. The kernels are the files fusion_*.comp beside
// this module, with the shared fusion.glsl and fusion_resample.glsl.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gpu/device_frame.hpp"
#include "gpu/shaders.hpp"
#include "util/result.hpp"

namespace tintaver::film_simulation {

// The fusion's constants; the kernels have those they use as macros of these names
// without the k (kBinomial as BINOMIAL_TAPS).
namespace fusion {
inline constexpr std::uint32_t kExposures = 3;      // synthetic exposures a cell
inline constexpr std::uint32_t kMiddle = 1;         // the unchanged exposure
inline constexpr float kMidgrayLog2 = -2.4422224f;  // log2(0.184)
inline constexpr float kRangeStops = 16.0f;         // stops of the lightness scale
inline constexpr float kLuminanceFloor = 1e-6f;     // luminance taken before log2
inline constexpr float kGainLimit = 3.0f;           // gains in stops stay within +-3
inline constexpr float kMinSlope = -0.95f;          // the guided filter's lowest slope
inline constexpr float kWeightFloor = 1e-12f;       // a weight sum below it is no weight
inline constexpr float kGuideEps = 0.02f;           // the guided filter's regularisation
inline constexpr float kBinomial[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};  // pyramid reduction
inline constexpr std::uint32_t kGuideBlock = 4;   // grid cells a model cell spans
inline constexpr std::uint32_t kGuideRadius = 4;  // the box means' radius
}  // namespace fusion

// A fusion model on the device: width x height cells of (slope, offset), f32.
struct FusionField {
  std::shared_ptr<gpu::GpuBuffer> cells;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What one fusion computes with, derived on the host from the stage's settings.
struct FusionPlan {
  std::uint32_t grid_width = 0, grid_height = 0;  // the fusion grid
  std::uint32_t levels = 1;                       // pyramid levels, the grid counted
  std::array<float, 3> offsets{};                 // stops of the dark, unchanged and bright exposures
  float denom = 0;                                // 2 s^2 of the well-exposedness weight
  float anchor = 0;                               // the mid-grey offset of the gain
  float local_contrast = 0;                       // 0 .. 1: the slope is scaled by 1 minus it
};

// Where the frame sits in the picture a model covers.
struct FusionPlacement {
  std::uint32_t width = 0, height = 0;  // the whole picture
  std::uint32_t x0 = 0, y0 = 0;         // the frame's origin in it
};

// The smoothed model of the frame (passes "fusion reference" to the second "box mean"
// over the model); nothing is read back.
FusionField fuse_exposures_gpu(gpu::GpuContext& ctx, const gpu::DeviceFrame& frame, const FusionPlan& plan);

// The frame with the model's gain applied at its placement ("fusion apply"), in the
// frame's precision: rgb x (keep + amount x 2^gain), then the saturation exponent.
std::shared_ptr<gpu::DeviceFrame> fusion_resample_gpu(gpu::GpuContext& ctx, const gpu::DeviceFrame& frame,
                                                      const FusionField& model,
                                                      const FusionPlacement& placement, float keep,
                                                      float amount, float saturation);

// A host model's (slope, offset) pairs, row-major, brought to the device, and back.
FusionField upload_fusion_field(gpu::GpuContext& ctx, std::span<const float> pairs, std::uint32_t width,
                                std::uint32_t height);
Result<std::vector<float>> read_back_fusion_field(const FusionField& field);

// The fusion's kernel families, added to the stages' kernels.
void add_hdr_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses);

}  // namespace tintaver::film_simulation

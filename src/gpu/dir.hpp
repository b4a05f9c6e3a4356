// The DIR coupler passes of the film density stage: the inhibitor released by the
// densities an exposure develops into through the film's curves, and the receiving
// layers' saturation of the diffused inhibitor.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "gpu/device_frame.hpp"
#include "gpu/image_kernels.hpp"

namespace tintaver::gpu {

struct KernelSource;

// silver = offset + sign x density; released = Langmuir(silver; donor knee, donor
// reference); inhibitor[m] = the sum over donors k of released[k] x matrix[k][m].
// Reception is Langmuir(inhibitor; receiver knee, receiver reference).
struct DirParams {
  std::array<float, 3> silver_offset{};
  float silver_sign = 1.0f;
  std::array<float, 3> donor_knee{}, donor_reference{};
  std::array<float, 3> receiver_knee{}, receiver_reference{};
  std::array<std::array<float, 3>, 3> matrix{};  // donor row, receiver column
};

// The undiffused inhibitor of a frame of layer exposures ("dir release fused"):
// density = max(curve(log10 exposure), 0), -1e30 read for an exposure not above 0.
std::shared_ptr<DeviceFrame> dir_release_fused_gpu(GpuContext& ctx, const DeviceFrame& exposure,
                                                   const CurveTables& curves, const DirParams& params);
// The undiffused inhibitor of a frame of densities ("dir release").
std::shared_ptr<DeviceFrame> dir_release_gpu(GpuContext& ctx, const DeviceFrame& density, const DirParams& params);
// What the receiving layers make of a diffused inhibitor ("dir receive").
std::shared_ptr<DeviceFrame> dir_receive_gpu(GpuContext& ctx, const DeviceFrame& inhibitor, const DirParams& params);

// GLSL of `float langmuir(float x, float knee, float reference)` and of
// `vec3 dir_release(vec3 density, vec3 offset, float sign, vec3 knee, vec3 reference,
// vec4 matrix[3])`, the release above (the matrix a vec4 row per donor), shared by
// the release pass and the fused chain's fork so that both compute it alike.
std::string dir_release_glsl();

void add_dir_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses);

}  // namespace tintaver::gpu

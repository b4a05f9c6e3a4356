// The DIR coupler passes of the film density stage on the device: the inhibitor
// released by the densities an exposure develops into through the film's curves, and
// the receiving layers' saturation of the diffused inhibitor. The release is the one
// the fused chain's fork computes beside its frame (`gpu::DirParams`).
#pragma once

#include <memory>
#include <vector>

#include "gpu/chain.hpp"
#include "gpu/device_frame.hpp"
#include "gpu/image_kernels.hpp"

namespace tintaver::gpu {
struct KernelSource;
}

namespace tintaver::film_simulation {

// The undiffused inhibitor of a frame of layer exposures ("dir release fused"):
// density = max(curve(log10 exposure), 0), -1e30 read for an exposure not above 0.
std::shared_ptr<gpu::DeviceFrame> dir_release_fused_gpu(gpu::GpuContext& ctx,
                                                        const gpu::DeviceFrame& exposure,
                                                        const gpu::CurveTables& curves,
                                                        const gpu::DirParams& params);
// The undiffused inhibitor of a frame of densities ("dir release").
std::shared_ptr<gpu::DeviceFrame> dir_release_gpu(gpu::GpuContext& ctx, const gpu::DeviceFrame& density,
                                                  const gpu::DirParams& params);
// What the receiving layers make of a diffused inhibitor ("dir receive").
std::shared_ptr<gpu::DeviceFrame> dir_receive_gpu(gpu::GpuContext& ctx, const gpu::DeviceFrame& inhibitor,
                                                  const gpu::DirParams& params);

// The three passes' kernel families, of the files density_dir_*.comp.
void add_dir_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses);

}  // namespace tintaver::film_simulation

// What the stages' device paths share: the input frame on the device at the run's
// precision (or nothing, so that the CPU path runs, when the frame cannot live on the
// device), a device frame as a stage output, and baked host tables and sampled curves
// brought to the device.
#pragma once

#include <array>
#include <memory>

#include "film_simulation/blur_engine.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/lut.hpp"
#include "film_simulation/stage_cache.hpp"
#include "film_simulation/stage_trait.hpp"
#include "gpu/blur.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/steps.hpp"

namespace tintaver::film_simulation {

// The input on the device: a device frame as it is, a host frame uploaded at the
// run's precision; a null frame when its buffer would not fit the device.
Result<std::shared_ptr<gpu::DeviceFrame>> device_input(const RunContext& ctx, const StageFrame& input);

// A stage output held on the device.
StageOutput device_output(std::shared_ptr<gpu::DeviceFrame> frame);

// A stage output of one per-pixel step held, not yet run, with its device input.
StageOutput device_output_pending(gpu::Step step, std::shared_ptr<gpu::DeviceFrame> input);

// A GPU answer from a device result: its error, not handled for a null frame, or the output.
GpuAnswer device_answer(Result<std::shared_ptr<gpu::DeviceFrame>> frame);

// The device twin of a host table under the host table's key, from `tables` or
// uploaded and stored there.
std::shared_ptr<const gpu::GpuLut> device_table(gpu::GpuContext& ctx, std::uint64_t host_key,
                                                const Lut3D& table, LutCache<gpu::GpuLut>& tables);

// Every pixel through a host table's device twin, read as the host reads it.
Result<std::shared_ptr<gpu::DeviceFrame>> apply_table_on_device(const RunContext& ctx,
                                                                const StageFrame& input,
                                                                std::uint64_t host_key, const Lut3D& table,
                                                                bool tetrahedral,
                                                                LutCache<gpu::GpuLut>& tables);

// A host table's device twin as a chain step, keyed by the host key and the read.
gpu::Step table_step(gpu::GpuContext& ctx, std::uint64_t host_key, const std::shared_ptr<const Lut3D>& table,
                     bool tetrahedral, LutCache<gpu::GpuLut>& tables);

// A host input shaper on the device, its three channels' nodes one after another.
std::shared_ptr<const gpu::TableShaper> device_shaper(gpu::GpuContext& ctx, const InputShaper& shaper);

// Whether a stage's table is read by tetrahedral interpolation.
inline bool is_tetrahedral(const LutParams& lut) {
  return lut.interpolation == LutInterpolation::Tetrahedral;
}

// The three curves in the form the device's curve search reads.
std::array<gpu::CurveSamples, 3> device_curves(const std::array<Sampled, 3>& curves);

// The three curves uploaded, or nothing when one of them is not evenly sampled (the
// device's curve search seeds from the even step).
std::optional<gpu::CurveTables> uniform_device_curves(gpu::GpuContext& ctx,
                                                      const std::array<Sampled, 3>& curves);

// The ladder a mixture blurs on, each term the same on the three channels.
gpu::BlurLadder device_ladder(const std::vector<MixtureTerm>& terms);

// Every channel of the frame blurred by its own mixture on the device; a null frame
// when a term is wider than a pass takes (the CPU blur then runs).
Result<std::shared_ptr<gpu::DeviceFrame>> blur_channels_on_device(
    gpu::GpuContext& ctx, const gpu::DeviceFrame& frame,
    const std::array<std::vector<MixtureTerm>, 3>& terms);

}  // namespace tintaver::film_simulation

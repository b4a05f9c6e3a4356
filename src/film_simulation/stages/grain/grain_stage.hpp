// "Stage 7: Grain": gives the developed densities the grain of the film stock, drawn
// from a particle model per sub-layer, blurred to the particle size and blended
// with the clean densities.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "film_simulation/extent.hpp"
#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/grain/grain.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "film_simulation/stages/grain/granularity.hpp"
#include "gpu/device_frame.hpp"

namespace tintaver::gpu {
struct KernelSource;
}  // namespace tintaver::gpu

namespace tintaver::film_simulation {

// The grain model's parameters for the settings, the stock's grain record and the
// film's scale (micrometres per pixel), with the frame's place in the picture as the
// origin of the random numbers.
GrainParams grain_params(const GrainSettings& s, const StockGrainRecord& rec, float um_per_px,
                         const Extent& frame = {});

// Whether the device draws grain whose channels' dye clouds have these radii (pixels):
// radii from 8 px on are blurred on a coarser grid chosen by the radius, and the three
// channels share one grid, so wide clouds must be equal.
bool grain_radii_on_device(const std::array<float, 3>& radius);

// Each channel of the frame blurred by a Gaussian of its own radius (pixels; 0 leaves
// it), as a per-channel mixture of one term on the device's rung ladder; a null frame
// when a radius is wider than a pass takes.
Result<std::shared_ptr<gpu::DeviceFrame>> grain_blur_gpu(gpu::GpuContext& ctx, const gpu::DeviceFrame& frame,
                                                         const std::array<float, 3>& radius);

// The stage keeps a second cache of its own: the unmixed grained frames by a key of
// the input's content, the film, the settings other than `grain_mix` and the frame's
// scale and place, so that moving `grain_mix` alone draws no new grain. Its GPU path
// draws Gaussian grain only, with the CPU path's random numbers per picture pixel,
// and leaves the layered statistics and dye clouds it cannot blur to the CPU; it
// neither reads nor fills the content cache.
// What a run grains with: the stock's grain record of the run's film and the model's
// parameters at the film's scale and the frame's place.
struct GrainRun {
  StockGrainRecord record;
  GrainParams params;
};

class GrainStage : public StageBase<GrainSettings> {
 public:
  explicit GrainStage(std::size_t cache_entries);

  Status prepare(const RunContext& ctx) override;

 protected:
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) override;
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;

 private:
  std::shared_ptr<StageCache> content_cache_;
  PerRun<std::optional<GrainRun>> run_;  // none when the run carries no film
};

// The stage's kernel families ("grain draw" ... "grain defog").
void add_grain_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses);

}  // namespace tintaver::film_simulation

// "Stage 8: Enlarger Projection": projects the negative's dye densities through the
// enlarger lamp, the dichroic filtration and the preflash onto the paper's log
// exposures, per pixel or through a baked table, then applies the print diffusion.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "film_simulation/enlarger.hpp"
#include "film_simulation/lut.hpp"
#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/enlarger_settings.hpp"

namespace tintaver::gpu {
struct GpuLut;
struct DeviceFrame;
struct KernelSource;
class GpuContext;
}

namespace tintaver::film_simulation {

// The clamped sum of the settings' and the neutral filtration, yellow, magenta, cyan.
std::array<float, 3> effective_filtration(const EnlargerSettings& s, const RunContext& ctx);
EnlargerSetup enlarger_setup(const EnlargerSettings& s, const RunContext& ctx);
// The key of the baked table: everything its content depends on, and nothing else.
std::uint64_t enlarger_table_key(const RunContext& ctx, const EnlargerSettings& s,
                                 const std::array<float, 3>& filtration);

// The print diffusion of a frame of log exposures on the device: out of logarithms,
// each channel blurred by its mixture, mixed with the unblurred light and back into
// logarithms; a null frame when a term is wider than a device pass takes.
Result<std::shared_ptr<gpu::DeviceFrame>> print_diffusion_gpu(gpu::GpuContext& gpu, const gpu::DeviceFrame& frame,
                                                              const BlurMixture& mixture);

// The largest density on each axis of the baked table.
inline constexpr float kLargestDensity = 4.0f;

// Film offsets within this many EV leave the baked table's print exposure as it is.
inline constexpr float kFilmOffsetTolerance = 0.001f;

// What a run prints with, and the key of its baked table.
struct EnlargerRun {
  EnlargerSetup setup;
  std::uint64_t table_key = 0;
};

class EnlargerStage : public StageBase<EnlargerSettings> {
 public:
  explicit EnlargerStage(std::size_t cache_entries)
      : StageBase(cache_entries), tables_(cache_entries), device_tables_(cache_entries) {
    table_caches_.add(tables_);
    table_caches_.add(device_tables_);
  }

  std::optional<gpu::Step> pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const override;
  void prepare(const RunContext& ctx) override;

 protected:
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;

 private:
  Result<std::shared_ptr<const Lut3D>> host_table(const EnlargerRun& run) const;
  // The table baked on the device from the enlarger's spectra, kept under the host
  // table's key on this context.
  Result<std::shared_ptr<const gpu::GpuLut>> device_table(const EnlargerRun& run, gpu::GpuContext& gpu) const;
  // The line that announces a bake of a new table.
  void announce_bake(const EnlargerSetup& setup) const;
  ImageFrame print_diffusion_cpu(ImageFrame frame, const RunContext& ctx) const;

  // None when the run prints nothing: the film is scanned itself, or the run carries
  // no stocks to print with (a bare pipeline run).
  PerRun<std::optional<EnlargerRun>> run_;

  mutable LutCache<Lut3D> tables_;
  mutable LutCache<gpu::GpuLut> device_tables_;  // the same tables resident on the GPU
};

// The stage's kernel families: the spectral integral per pixel ("spectral integrate")
// and the table bake ("spectral bake").
void add_enlarger_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses);

}  // namespace tintaver::film_simulation

// "Stage 2: Spectral Upsampling": turns the exposed linear picture into the film's
// layer exposures through an 81-sample spectrum per pixel, directly or through a
// baked three-dimensional table.
#pragma once

#include <memory>
#include <string>

#include "film_simulation/lut.hpp"
#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/spectral/spectral_settings.hpp"
#include "film_simulation/upsample.hpp"

namespace tintaver::gpu {
struct GpuLut;
}

namespace tintaver::film_simulation {

// The illuminant the film is exposed under: the run's scene illuminant when it has
// one, else the film's reference illuminant.
std::string upsampling_illuminant(const RunContext& ctx, const film_data::Profile& film);

// What the conversion takes of the film and the settings: the window whenever the film
// has an adaptation block, its surface only when `adaptation_surface` is also set.
spectral::UpsampleInputs spectral_upsample_inputs(const film_data::Profile& film,
                                                  const std::string& illuminant, const SpectralSettings& s);

// The key of a baked table: the film, the input space, the illuminant and the settings
// with the table switched on and read tetrahedrally, so both reads share one bake.
std::uint64_t spectral_table_key(const film_data::Profile& film, const std::string& illuminant,
                                 const SpectralSettings& s);

// The illuminant a run exposes its film under, and the key of the table baked for it.
struct SpectralRun {
  std::string illuminant;
  std::uint64_t table_key = 0;
};
SpectralRun spectral_run(const film_data::Profile& film, const RunContext& ctx, const SpectralSettings& s);

// The host table of these settings for the film under the run's illuminant, from
// `tables` or baked and stored there.
Result<std::shared_ptr<const Lut3D>> spectral_host_table(const film_data::Profile& film,
                                                         const SpectralRun& run, const SpectralSettings& s,
                                                         LutCache<Lut3D>& tables);

// The layer exposures of a frame of linear ProPhoto RGB, through the baked table when
// it is enabled, else pixel by pixel.
Result<ImageFrame> spectral_upsampling_on_cpu(const film_data::Profile& film, const SpectralRun& run,
                                              const SpectralSettings& s, const ImageFrame& input,
                                              LutCache<Lut3D>& tables);

// The host tables of the stage, one cache for the process: every pipeline's stage reads
// and bakes into it, so that a table is baked once for its key.
LutCache<Lut3D>& spectral_host_tables();

class SpectralStage : public StageBase<SpectralSettings> {
 public:
  explicit SpectralStage(std::size_t cache_entries);

  std::optional<gpu::Step> pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const override;
  Status prepare(const RunContext& ctx) override;

  // The baked host tables the stage reads (the process's).
  LutCache<Lut3D>& host_tables() { return host_tables_; }

 protected:
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
  bool runs_in_place(const RunContext& ctx, const ImageFrame& input) const override;
  Status run_cpu_in_place(const RunContext& ctx, ImageFrame& frame) override;

 private:
  // The run's host table: the bake started ahead for it, else from the cache or baked.
  Result<std::shared_ptr<const Lut3D>> host_table(const RunContext& ctx, const SpectralRun& run) const;

  PerRun<std::optional<SpectralRun>> run_;       // none when the run carries no film
  LutCache<Lut3D>& host_tables_;                 // the process's, shared by every pipeline
  mutable LutCache<gpu::GpuLut> device_tables_;  // the same tables resident on the GPU
  mutable TableBake<Lut3D> ahead_;               // after the cache it writes to
};

}  // namespace tintaver::film_simulation

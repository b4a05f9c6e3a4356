// "Stage 8: Enlarger Projection": projects the negative's dye densities through the
// enlarger lamp, the dichroic filtration and the preflash onto the paper's log
// exposures, per pixel or through a baked table, then applies the print diffusion.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "film_simulation/enlarger.hpp"
#include "film_simulation/lut.hpp"
#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/scanner/scanner_settings.hpp"

namespace tintaver::gpu {
struct GpuLut;
struct DeviceFrame;
struct KernelSource;
class GpuContext;
}  // namespace tintaver::gpu

namespace tintaver::film_simulation {

using Filtration = std::array<float, 3>;  // yellow, magenta, cyan in CC

// The neutral filtration of the run's stocks under the enlarger's lamp: for a print lit
// by the scene light the run's scene-light balance, else the table's; none for a run
// that does not name both its stocks.
Filtration neutral_filtration(const EnlargerSettings& s, const RunContext& ctx);
// The clamped sum of the settings' and the neutral filtration, yellow, magenta, cyan.
Filtration effective_filtration(const EnlargerSettings& s, const Filtration& neutral);
EnlargerSetup enlarger_setup(const EnlargerSettings& s, const RunContext& ctx, const Filtration& neutral);
// The key of the baked table: everything its content depends on, and nothing else.
std::uint64_t enlarger_table_key(const RunContext& ctx, const EnlargerSettings& s,
                                 const std::array<float, 3>& filtration);

// The print diffusion of a frame of log exposures on the device: out of logarithms,
// each channel blurred by its mixture, mixed with the unblurred light and back into
// logarithms; a null frame when a term is wider than a device pass takes.
Result<std::shared_ptr<gpu::DeviceFrame>> print_diffusion_gpu(gpu::GpuContext& gpu,
                                                              const gpu::DeviceFrame& frame,
                                                              const BlurMixture& mixture);

// The largest density on each axis of the baked table.
inline constexpr float kLargestDensity = 4.0f;

// Film offsets within this many EV read the baked table as it is (and on the device).
inline constexpr float kFilmOffsetTolerance = 0.001f;

// The print's black and white points: the luminance remap (gain, offset) that lands
// the print's own black and white on the scanner's targets, and the factor on the print
// exposure that keeps mid grey in place.
struct PrintPoints {
  std::array<float, 2> luminance_remap{1.0f, 0.0f};
  float exposure_factor = 1.0f;
};

// Whether a run corrects the print's points: it prints, and the scanner corrects its
// black or its white.
bool corrects_print_points(const EnlargerSettings& enlarger, const ScannerSettings& scanner);
// The points of the print projected through `setup`, viewed under the viewing light of
// what is looked at: the film when it is positive, else the paper.
Result<PrintPoints> print_points(const EnlargerSetup& setup, const RunProfiles& profiles,
                                 const ScannerSettings& scanner);

// The luminances (CIE Y) of the print's black and white reference patches: the film's
// least density and its largest densities projected through the enlarger set-up,
// developed on the paper and scanned under the viewing light.
Result<std::array<float, 2>> print_reference_luminances(const EnlargerSetup& projection,
                                                        const std::string& viewing_illuminant);

// The factor the print exposure is multiplied by so that mid grey lands on the
// density a print gain `a` and offset `b` ask for.
float print_exposure_correction(const film_data::Profile& paper, float a, float b);

// What a run prints with (the print exposure moved by the print's points), and the key
// of its baked table, which is baked at that print exposure.
struct EnlargerRun {
  EnlargerSetup setup;
  std::uint64_t table_key = 0;
  float print_exposure = 1.0f;
};

// What the host path adds to the log exposures its table gives, the table being baked
// at film offset 0: for a film offset beyond the tolerance the shift of the mid grey it
// moves, log10(g1 / g0) with a failed factor taken as 1; else 0.
float film_offset_shift(const EnlargerRun& run, float film_offset_ev);

// The host tables of the stage, one cache for the process: every pipeline's stage reads
// and bakes into it, so that a table is baked once for its key.
LutCache<Lut3D>& enlarger_host_tables();

class EnlargerStage : public StageBase<EnlargerSettings> {
 public:
  explicit EnlargerStage(std::size_t cache_entries)
      : StageBase(cache_entries), tables_(enlarger_host_tables()), device_tables_(cache_entries) {
    table_caches_.add(ahead_);  // first: a bake under way is joined before its cache is emptied
    table_caches_.add(tables_);
    table_caches_.add(device_tables_);
    // The process's tables take the room of the stage made last, as its output cache does.
    tables_.resize(std::max<std::size_t>(cache_entries, 1));
  }

  // The output is keyed by the print exposure the run prints with: the print's points
  // move it (read after the run's prepare step).
  std::uint64_t chain_key(std::uint64_t upstream) const override;
  std::optional<gpu::Step> pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const override;
  Status prepare(const RunContext& ctx) override;

 protected:
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
  // The table's read and the offset after it are pointwise: a frame that only the run
  // holds takes them in place.
  bool runs_in_place(const RunContext& ctx, const ImageFrame& input) const override;
  Status run_cpu_in_place(const RunContext& ctx, ImageFrame& frame) override;

 private:
  // The run's host table: the bake started ahead for it, else from the process's
  // tables, else baked once, announced, and kept there.
  Result<std::shared_ptr<const Lut3D>> host_table(const EnlargerRun& run) const;
  // The run's table baked on the device from the enlarger's spectra ("spectral bake"),
  // kept under the table key on this context.
  Result<std::shared_ptr<const gpu::GpuLut>> enlarger_table_gpu(const EnlargerRun& run,
                                                                gpu::GpuContext& gpu) const;
  // The device table as a chain step, read as the stage's settings say.
  gpu::Step device_step(const EnlargerRun& run, std::shared_ptr<const gpu::GpuLut> table,
                        gpu::GpuContext& gpu) const;
  ImageFrame print_diffusion_cpu(ImageFrame frame, const RunContext& ctx) const;

  // None when the run prints nothing: the film is scanned itself, or the run carries
  // no stocks to print with (a bare pipeline run).
  PerRun<std::optional<EnlargerRun>> run_;

  LutCache<Lut3D>& tables_;                      // the process's, shared by every pipeline
  mutable LutCache<gpu::GpuLut> device_tables_;  // the tables baked on the GPU
  mutable TableBake<Lut3D> ahead_;               // after the cache it writes to
};

// The stage's kernel families: the spectral integral per pixel ("spectral integrate")
// and the table bake ("spectral bake").
void add_enlarger_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses);

}  // namespace tintaver::film_simulation

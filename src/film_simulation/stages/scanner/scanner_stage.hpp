// "Stage 10: Scanner Conversion": scans the dye densities of the print, or of the film
// itself, to the finished sRGB picture, through the conversion or its baked table,
// and publishes the scan analysis when the render asks for it.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "film_simulation/lut.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "film_simulation/scanner.hpp"
#include "film_simulation/stage_trait.hpp"
#include "film_simulation/stages/scanner/scanner_settings.hpp"

namespace tintaver::gpu {
struct GpuLut;
}

namespace tintaver::film_simulation {

// The stock the scanner scans and the parameters of its conversion.
struct ScanSetup {
  film_data::SharedProfile stock;
  ScanParams params;
};
// What the scanner reads its stock back through for a run: a negative scanned and
// inverted goes through an inversion calibrated on the film; a slide shot under another
// light than its own has its channels balanced by the mid grey read under both lights;
// a print whose black and white points are corrected has its luminance remapped.
struct ScanCalibration {
  std::shared_ptr<const NegativeInversion> inversion;
  std::optional<std::array<float, 3>> channel_gains;
  std::optional<std::array<float, 2>> luminance_remap;  // gain, offset
};
// The calibration of a run from its film, its scene light and the settings it was
// handed; none for a run handed no settings or no film.
Result<ScanCalibration> scan_calibration(const RunContext& ctx, const ScannerSettings& settings);

// None when the run carries no stock to scan (a bare pipeline run).
std::optional<ScanSetup> build_scan_params(const RunContext& ctx, const ScannerSettings& settings,
                                           ScanCalibration calibration = {});

// The tone curve the settings ask for: the pivot decoded from sRGB, and the level it is
// moved to held within [0.002, 0.9]. The stage applies it and the panel plots it.
ToneCurve tone_curve_of(const ScannerSettings& s);
// The key of the Stage 10 table: the scanned stock, its light and every input of the
// table's content.
std::uint64_t stage10_table_key(const ScannerSettings& settings, const ScanSetup& setup);
// The key of the linear-scan table and of the analyses made with it.
std::uint64_t scan_analysis_key(const ScanSetup& setup);

// What a run scans with, and the key of its Stage 10 table.
struct ScanRun {
  ScanSetup setup;
  std::uint64_t table_key = 0;
};

// The stage's two caches of host tables (the Stage 10 tables and the linear-scan tables
// of the scan analysis), one each for the process: every pipeline's stage reads and
// bakes into them, so that a table is baked once for its key.
LutCache<Lut3D>& scanner_host_tables();
LutCache<Lut3D>& scanner_linear_tables();

class ScannerStage : public StageBase<ScannerSettings> {
 public:
  explicit ScannerStage(std::size_t cache_entries);

  bool publishes_scan_analysis() const override { return true; }
  bool ends_fused_run() const override { return true; }
  Result<StageOutput> process(const RunContext& ctx, const StageFrame& input, std::uint64_t upstream,
                              Carry carry) override;
  std::optional<gpu::Step> pointwise_op(const RunContext& ctx, gpu::GpuContext& gpu) const override;
  std::optional<HostStep> host_step(const RunContext& ctx) const override;
  Status prepare(const RunContext& ctx) override;

 protected:
  GpuAnswer run_gpu(const RunContext& ctx, const StageFrame& input, Carry& carry) override;
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
  // The table's read of a film that needs no inversion is pointwise: a frame that only
  // the run holds takes it in place, unless the run asks for the scan analysis, which
  // reads the stage's input.
  bool runs_in_place(const RunContext& ctx, const ImageFrame& input) const override;
  Status run_cpu_in_place(const RunContext& ctx, ImageFrame& frame) override;

 private:
  // The run's table: the bake started ahead for it, else from the process's tables,
  // else baked once, announced, and kept there.
  Result<std::shared_ptr<const Lut3D>> stage10_table(const ScanRun& run) const;
  std::shared_ptr<const Lut3D> linear_scan_table(std::uint64_t key, const ScanSetup& setup);
  void publish_scan_analysis(const RunContext& ctx, const StageFrame& input, const StageOutput& output,
                             std::uint64_t upstream);
  // Counts strided samples of the device input, through the linear-scan table, and of
  // the device output on the device, and publishes the counts as pending.
  void publish_analysis_on_device(const RunContext& ctx, const ScanSetup& setup, const StageFrame& input,
                                  const StageFrame& output);

  PerRun<std::optional<ScanRun>> run_;  // none when the run carries no stock to scan
  LutCache<Lut3D>& tables_;             // the process's, shared by every pipeline
  LutCache<Lut3D>& linear_tables_;      // the process's, shared by every pipeline
  KeyedCache<const Histogram> input_analyses_;
  KeyedCache<const OutputAnalysis> output_analyses_;
  mutable LutCache<gpu::GpuLut> device_tables_;  // the Stage 10 tables resident on the GPU
  LutCache<gpu::GpuLut> linear_device_tables_;   // the linear-scan tables resident on the GPU
  mutable TableBake<Lut3D> ahead_;               // after the caches it writes to
};

// The stage's kernel family ("histogram").
void add_scanner_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses);

}  // namespace tintaver::film_simulation

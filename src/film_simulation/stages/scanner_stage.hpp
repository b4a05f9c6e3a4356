// "Stage 10: Scanner Conversion": scans the dye densities of the print, or of the film
// itself, to the finished sRGB picture, through the conversion or its baked table,
// and publishes the scan analysis when the render asks for it.
#pragma once

#include <optional>

#include "film_simulation/lut.hpp"
#include "film_simulation/lut_params.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "film_simulation/scanner.hpp"
#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct ScannerSettings : SettingsBase<ScannerSettings> {
  static constexpr std::string_view kName = "Stage 10: Scanner Conversion";

  float slide_exposure_ev = 0.0f;     // push of a slide film scanned directly
  float tone_pivot_source = 0.46f;    // the tone curve's pivot, sRGB-encoded
  float tone_pivot_offset_ev = 0.0f;  // where the pivot lands, in stops
  float tone_contrast = 1.0f;         // slope at the pivot
  float tone_shoulder = 1.0f;         // power of the shoulder; 1 or less: plain power
  float tone_toe = 1.0f;              // power of the toe; 1 or less: plain power
  bool correct_black = false;
  bool correct_white = false;
  float reference_black = 0.01f;  // sRGB-encoded target black
  float reference_white = 0.98f;  // sRGB-encoded target white
  GamutCompression gamut;
  float negative_contrast = 1.5f;
  float negative_exposure_ev = 0.0f;
  bool negative_shadow_ramp = true;
  float negative_flare = 0.0f;
  LutParams lut;

  bool is_noop() const { return false; }
  void set_approximate(bool on) override { lut.enabled = on; }
  void hash_fields(HashStream& h) const;
};

// The stock the scanner scans and the parameters of its conversion.
struct ScanSetup {
  film_data::SharedProfile stock;
  ScanParams params;
};
// None when the run carries no stock to scan (a bare pipeline run).
std::optional<ScanSetup> build_scan_params(const RunContext& ctx, const ScannerSettings& settings);
// The key of the Stage 10 table: the scanned stock, its light and every input of the
// table's content.
std::uint64_t stage10_table_key(const ScannerSettings& settings, const ScanSetup& setup);
// The key of the linear-scan table and of the analyses made with it.
std::uint64_t scan_analysis_key(const ScanSetup& setup);

class ScannerStage : public StageBase<ScannerSettings> {
 public:
  explicit ScannerStage(std::size_t cache_entries);

  bool publishes_scan_analysis() const override { return true; }
  bool ends_fused_run() const override { return true; }
  Result<StageOutput> process(const RunContext& ctx, const StageFrame& input, std::uint64_t upstream,
                              Carry carry) override;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;

 private:
  Result<std::shared_ptr<const Lut3D>> stage10_table(const ScanSetup& setup);
  std::shared_ptr<const Lut3D> linear_scan_table(std::uint64_t key, const ScanSetup& setup);
  void publish_scan_analysis(const RunContext& ctx, const StageFrame& input, const StageOutput& output,
                             std::uint64_t upstream);

  LutCache<Lut3D> tables_;
  LutCache<Lut3D> linear_tables_;
  KeyedCache<const Histogram> input_analyses_;
  KeyedCache<const OutputAnalysis> output_analyses_;
};

}  // namespace tintaver::film_simulation

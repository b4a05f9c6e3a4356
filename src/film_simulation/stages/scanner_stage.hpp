// "Stage 10: Scanner Conversion": scans the dye densities of the print, or of the film
// itself, to the finished sRGB picture, through the conversion or its baked table,
// and publishes the scan analysis when the render asks for it.
#pragma once

#include "film_simulation/lut_params.hpp"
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

class ScannerStage : public StageBase<ScannerSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation

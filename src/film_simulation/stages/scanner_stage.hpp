// "Stage 10: Scanner Conversion": its settings record and stage object. The stage passes its input
// through until its own processing lands.
#pragma once

#include "film_simulation/lut_params.hpp"
#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

enum class PerceptualSpace : std::uint8_t { Oklab, Cam16Ucs };

// Gamut compression of the scanner.
struct GamutCompression {
  bool enabled = true;
  PerceptualSpace space = PerceptualSpace::Oklab;
  bool roll_off_highlights = false;

  bool operator==(const GamutCompression&) const = default;
};

struct ScannerSettings : SettingsBase<ScannerSettings> {
  static constexpr std::string_view kName = "Stage 10: Scanner Conversion";

  float slide_exposure_ev = 0.0f;
  float tone_pivot_source = 0.46f;
  float tone_pivot_offset_ev = 0.0f;
  float tone_contrast = 1.0f;
  float tone_shoulder = 1.0f;
  float tone_toe = 1.0f;
  bool correct_black = false;
  bool correct_white = false;
  float reference_black = 0.01f;
  float reference_white = 0.98f;
  GamutCompression gamut;
  float negative_contrast = 1.5f;
  float negative_exposure_ev = 0.0f;
  bool negative_shadow_ramp = true;
  float negative_flare = 0.0f;
  LutParams lut;

  bool is_noop() const { return false; }
  void hash_fields(HashStream& h) const {
    h.f32(slide_exposure_ev).f32(tone_pivot_source).f32(tone_pivot_offset_ev);
    h.f32(tone_contrast).f32(tone_shoulder).f32(tone_toe);
    h.boolean(correct_black).boolean(correct_white).f32(reference_black).f32(reference_white);
    h.boolean(gamut.enabled).enumeration(gamut.space).boolean(gamut.roll_off_highlights);
    h.f32(negative_contrast).f32(negative_exposure_ev).boolean(negative_shadow_ramp).f32(negative_flare);
    lut.hash_fields(h);
  }
};

class ScannerStage : public StageBase<ScannerSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation

// The settings record of "Stage 10: Scanner Conversion": the slide push, the tone
// curve, the print's black and white references, gamut compression, the negative
// conversion and the baked-table approximation.
#pragma once

#include <string_view>
#include <tuple>

#include "film_simulation/lut_params.hpp"
#include "film_simulation/scanner.hpp"
#include "film_simulation/stage_settings.hpp"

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

  static constexpr auto fields() {
    using S = ScannerSettings;
    return std::tuple{
        field("slide_exposure_ev", &S::slide_exposure_ev)
            .within(-2.0f, 3.0f)
            .label("Exposure")
            .unit(" EV")
            .decimals(2)
            .control("slide_exposure"),
        field("tone_pivot_source", &S::tone_pivot_source)
            .within(0.05f, 0.8f)
            .label("Pivot source")
            .decimals(2)
            .control("tone_pivot_source"),
        field("tone_pivot_offset_ev", &S::tone_pivot_offset_ev)
            .within(-1.5f, 1.5f)
            .label("Pivot offset")
            .unit(" EV")
            .decimals(2)
            .control("tone_pivot_offset"),
        field("tone_contrast", &S::tone_contrast)
            .within(0.25f, 2.0f)
            .label("Contrast")
            .decimals(2)
            .control("tone_contrast"),
        field("tone_shoulder", &S::tone_shoulder)
            .within(1.0f, 6.0f)
            .label("Shoulder")
            .decimals(2)
            .control("tone_shoulder"),
        field("tone_toe", &S::tone_toe).within(1.0f, 6.0f).label("Toe").decimals(2).control("tone_toe"),
        field("correct_black", &S::correct_black).control("correct_print_black"),
        field("correct_white", &S::correct_white).control("correct_print_white"),
        field("reference_black", &S::reference_black)
            .within(0.0f, 0.2f)
            .label("Black")
            .decimals(3)
            .control("print_black_level"),
        field("reference_white", &S::reference_white)
            .within(0.8f, 1.0f)
            .label("White")
            .decimals(3)
            .control("print_white_level"),
        field("gamut", &S::gamut),
        field("negative_contrast", &S::negative_contrast)
            .within(0.5f, 2.0f)
            .label("Contrast")
            .decimals(2)
            .control("negative_conversion_contrast"),
        field("negative_exposure_ev", &S::negative_exposure_ev)
            .within(-2.0f, 2.0f)
            .label("Exposure")
            .decimals(2)
            .control("negative_conversion_exposure"),
        field("negative_shadow_ramp", &S::negative_shadow_ramp).control("negative_conversion_shadow_ramp"),
        field("negative_flare", &S::negative_flare)
            .within(0.0f, 0.01f)
            .label("Flare")
            .unit(" ‰")
            .decimals(1)
            .control("negative_conversion_flare"),
        field("lut", &S::lut).control_prefix("scanner_"),
    };
  }

  bool is_noop() const { return false; }
  void set_approximate(bool on) override { lut.enabled = on; }
};

}  // namespace tintaver::film_simulation

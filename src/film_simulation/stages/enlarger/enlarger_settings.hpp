// The settings record of "Stage 8: Enlarger Projection": the route of the negative,
// the enlarger's lamp and dichroic filtration, the print exposure and its mid-grey
// normalisation, the preflash, the print diffusion and the baked-table approximation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "film_simulation/diffusion_filter.hpp"
#include "film_simulation/lut_params.hpp"
#include "film_simulation/stage_settings.hpp"

namespace tintaver::film_simulation {

// How the film reaches the output: printed, or scanned itself (inverted or raw).
enum class NegativeOutput : std::uint8_t { Print, ScanInverted, ScanRaw };

inline constexpr std::array<std::string_view, 3> kNegativeOutputNames{"Print", "ScanInverted", "ScanRaw"};

// The switches of the mid-grey normalisation of the print exposure.
struct PrintExposureFactor {
  bool normalize = true;   // a mid-grey patch lands at paper exposure 1
  bool compensate = true;  // the film's exposure offset does not move the print's mid grey

  static constexpr auto fields() {
    return std::tuple{
        field("normalize", &PrintExposureFactor::normalize).control("print_exposure_normalization"),
        field("compensate", &PrintExposureFactor::compensate).control("print_exposure_compensation")};
  }
  bool operator==(const PrintExposureFactor&) const = default;
};

struct EnlargerSettings : SettingsBase<EnlargerSettings> {
  static constexpr std::string_view kName = "Stage 8: Enlarger Projection";

  NegativeOutput route = NegativeOutput::Print;
  std::string enlarger_illuminant = "TH-KG3-L";
  float dichroic_y = 0.0f;  // CC, added to the neutral filtration
  float dichroic_m = 0.0f;
  float dichroic_c = 0.0f;
  float print_exposure = 1.0f;     // multiplier, 1 = nominal
  float preflash_exposure = 0.0f;  // the preflash is on above 0
  float preflash_dichroic_y = 0.0f;
  float preflash_dichroic_m = 0.0f;
  DiffusionSettings diffusion;
  PrintExposureFactor print_exposure_factor;
  LutParams lut;

  static constexpr auto fields() {
    using S = EnlargerSettings;
    return std::tuple{
        field("route", &S::route),
        field("enlarger_illuminant", &S::enlarger_illuminant),
        field("dichroic_y", &S::dichroic_y)
            .within(-20.0f, 20.0f)
            .label("Yellow")
            .unit(" CC")
            .decimals(1)
            .control("dichroic_yellow"),
        field("dichroic_m", &S::dichroic_m)
            .within(-20.0f, 20.0f)
            .label("Magenta")
            .unit(" CC")
            .decimals(1)
            .control("dichroic_magenta"),
        field("dichroic_c", &S::dichroic_c)
            .within(-20.0f, 20.0f)
            .label("Cyan")
            .unit(" CC")
            .decimals(1)
            .control("dichroic_cyan"),
        field("print_exposure", &S::print_exposure)
            .within(0.1f, 3.0f)
            .label("Exposure")
            .decimals(2)
            .control("print_exposure"),
        field("preflash_exposure", &S::preflash_exposure)
            .within(0.0f, 0.05f)
            .label("Exposure")
            .decimals(3)
            .control("preflash_exposure"),
        field("preflash_dichroic_y", &S::preflash_dichroic_y)
            .within(-20.0f, 20.0f)
            .label("Yellow")
            .unit(" CC")
            .decimals(1)
            .control("preflash_yellow"),
        field("preflash_dichroic_m", &S::preflash_dichroic_m)
            .within(-20.0f, 20.0f)
            .label("Magenta")
            .unit(" CC")
            .decimals(1)
            .control("preflash_magenta"),
        field("diffusion", &S::diffusion).control_prefix("print_"),
        field("print_exposure_factor", &S::print_exposure_factor),
        field("lut", &S::lut).control_prefix("enlarger_"),
    };
  }

  bool is_noop() const { return route != NegativeOutput::Print; }
  void set_approximate(bool on) override { lut.enabled = on; }
  float roi_margin(const RoiContext& roi) const override;
  std::uint32_t roi_grid(const RoiContext& roi) const override;
};

}  // namespace tintaver::film_simulation

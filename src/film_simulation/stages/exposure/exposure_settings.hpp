// The settings record of "Stage 1: Exposure Adjustment": the user's exposure, the film
// offset and the automatic exposure compensation with its metering method.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "film_simulation/stage_settings.hpp"

namespace tintaver::film_simulation {

enum class AutoExposureMethod : std::uint8_t { Median, CenterWeighted };

struct ExposureSettings : SettingsBase<ExposureSettings> {
  static constexpr std::string_view kName = "Stage 1: Exposure Adjustment";

  float input_ev = 0.0f;        // exposure change of the input in stops
  float film_offset_ev = 0.0f;  // further stops, the film exposure offset
  bool enable_auto = true;      // add the automatic exposure compensation
  AutoExposureMethod auto_method = AutoExposureMethod::CenterWeighted;

  static constexpr auto fields() {
    using S = ExposureSettings;
    return std::tuple{
        field("input_ev", &S::input_ev)
            .within(-5.0f, 5.0f)
            .label("Input EV")
            .unit(" EV")
            .decimals(1)
            .control("input_ev"),
        field("film_offset_ev", &S::film_offset_ev)
            .within(-3.0f, 6.0f)
            .label("Film Exposure Offset")
            .unit(" EV")
            .decimals(1)
            .control("film_ev"),
        field("enable_auto", &S::enable_auto).control("auto_exposure"),
        field("auto_method", &S::auto_method).control("auto_exposure_mode"),
    };
  }

  bool is_noop() const { return false; }
};

}  // namespace tintaver::film_simulation

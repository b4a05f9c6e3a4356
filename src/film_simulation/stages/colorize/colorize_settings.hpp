// The settings record of "Stage 1.6: Colorize": bands that push the colours they
// claim a given distance in the Oklab a-b plane toward a target hue.
#pragma once

#include <string_view>
#include <tuple>
#include <vector>

#include "film_simulation/stage_settings.hpp"
#include "film_simulation/stages/bands/qualifier.hpp"

namespace tintaver::film_simulation {

namespace colorize {

// One tint.
struct Band {
  bool enabled = true;
  Qualifier qualifier = default_qualifier();
  float target_hue_deg = 250.0f;                           // Oklab hue the colours are pushed toward
  Wire amount{Axis::Lightness, 0.0f, 0.05f, 1.0f, 0.05f};  // push length in Oklab a-b units

  static constexpr auto fields() {
    return std::tuple{
        field("enabled", &Band::enabled),
        field("qualifier", &Band::qualifier),
        field("target_hue_deg", &Band::target_hue_deg).within(0.0f, 360.0f),
        field("amount", &Band::amount).read_check(ramp_read_check),
    };
  }
  // Band records hash their floats as raw bits.
  static constexpr HashForm kHashForm = HashForm::RawBits;

  static Qualifier default_qualifier();
  bool is_live() const;
  bool operator==(const Band&) const = default;
};

}  // namespace colorize

struct ColorizeSettings : SettingsBase<ColorizeSettings> {
  static constexpr std::string_view kName = "Stage 1.6: Colorize";

  bool enabled = false;
  std::vector<colorize::Band> bands;

  static constexpr auto fields() {
    return std::tuple{field("enabled", &ColorizeSettings::enabled).control("colorize_enabled"),
                      field("bands", &ColorizeSettings::bands)};
  }

  bool has_live_band() const;
  bool is_noop() const { return !enabled || !has_live_band(); }
};

}  // namespace tintaver::film_simulation

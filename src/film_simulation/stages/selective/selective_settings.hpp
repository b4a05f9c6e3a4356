// The settings record of "Stage 1.5: Selective": bands that pick out ranges of colour
// with a qualifier and rotate their hue, scale their chroma and shift their lightness.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <vector>

#include "film_simulation/stage_settings.hpp"
#include "film_simulation/stages/bands/qualifier.hpp"

namespace tintaver::film_simulation {

namespace selective {

// One hue-selective adjustment.
struct Band {
  bool enabled = true;
  Qualifier qualifier = default_qualifier();
  Wire hue{Axis::Hue, 0.0f, 0.0f, 360.0f, 0.0f};            // hue rotation in degrees
  Wire chroma{Axis::Chroma, 0.0f, 0.0f, kChromaTop, 0.0f};  // chroma gain: C x (1 + gain)
  Wire lightness{Axis::Lightness, 0.0f, 0.0f, 1.0f, 0.0f};  // added to Oklab L

  static constexpr auto fields() {
    return std::tuple{
        field("enabled", &Band::enabled),
        field("qualifier", &Band::qualifier),
        field("hue", &Band::hue).read_check(ramp_read_check),
        field("chroma", &Band::chroma).read_check(ramp_read_check),
        field("lightness", &Band::lightness).read_check(ramp_read_check),
    };
  }
  // Band records hash their floats as raw bits, and a selective band its ramps from
  // lightness to hue.
  static constexpr HashForm kHashForm = HashForm::RawBits;
  static constexpr std::array<std::size_t, 5> kHashOrder{0, 1, 4, 3, 2};

  static Qualifier default_qualifier();
  // Enabled, with some opacity and a ramp that is not all zero.
  bool is_live() const;
  bool operator==(const Band&) const = default;
};

}  // namespace selective

struct SelectiveSettings : SettingsBase<SelectiveSettings> {
  static constexpr std::string_view kName = "Stage 1.5: Selective";

  bool enabled = false;
  std::vector<selective::Band> bands;

  static constexpr auto fields() {
    return std::tuple{field("enabled", &SelectiveSettings::enabled).control("selective_enabled"),
                      field("bands", &SelectiveSettings::bands)};
  }

  bool has_live_band() const;
  bool is_noop() const { return !enabled || !has_live_band(); }
};

}  // namespace tintaver::film_simulation

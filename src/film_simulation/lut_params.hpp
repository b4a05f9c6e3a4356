// Whether a stage is approximated by a baked three-dimensional table, how fine the
// table is and how it is read; held by the spectral, enlarger and scanner settings.
#pragma once

#include <cstdint>
#include <tuple>

#include "film_simulation/field_table.hpp"

namespace tintaver::film_simulation {

enum class LutResolution : std::uint8_t { Small, Medium, Large, Huge };
enum class LutInterpolation : std::uint8_t { Trilinear, Tetrahedral };

// Grid points per axis of a table of this resolution.
constexpr std::uint32_t lut_points(LutResolution r) {
  switch (r) {
    case LutResolution::Small:
      return 16;
    case LutResolution::Medium:
      return 36;
    case LutResolution::Large:
      return 64;
    case LutResolution::Huge:
      return 121;
  }
  return 36;
}

struct LutParams {
  bool enabled = true;
  LutResolution resolution = LutResolution::Medium;
  LutInterpolation interpolation = LutInterpolation::Tetrahedral;

  static constexpr auto fields() {
    return std::tuple{field("enabled", &LutParams::enabled).control("lut"),
                      field("resolution", &LutParams::resolution).control("lut_resolution"),
                      field("interpolation", &LutParams::interpolation).control("lut_interpolation")};
  }
  bool operator==(const LutParams&) const = default;
};

}  // namespace tintaver::film_simulation

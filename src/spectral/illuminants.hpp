// The fixed 81-sample wavelength grid (380-780 nm in 5 nm steps), the CIE 1931 colour
// matching functions on it, and the light sources named by short strings: parsing a
// name, building its spectral power distribution and its CIE xy chromaticity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace tintaver::spectral {

// Sample i stands for the wavelength 380 + 5 i nm.
inline constexpr std::size_t SPECTRAL_SAMPLES = 81;

inline constexpr float wavelength_nm(std::size_t i) {
  return 380.0f + 5.0f * static_cast<float>(i);
}

// A spectral power distribution on the grid, in relative units.
using Spd = std::array<float, SPECTRAL_SAMPLES>;

// One row per wavelength, columns x-bar, y-bar, z-bar.
using Cmfs = std::array<std::array<float, 3>, SPECTRAL_SAMPLES>;

// Which light source; the cases keep this order.
struct IlluminantSpec {
  enum class Kind : std::uint8_t { D55, D50, D65, T, ThKg3L, K75P, D75, Blackbody, Daylight };
  Kind kind = Kind::D65;
  std::uint32_t kelvin = 0;  // for Blackbody and Daylight

  bool operator==(const IlluminantSpec&) const = default;
};

// The CIE 1931 2 degree observer at 5 nm, as a new array.
Cmfs cie1931_cmfs();

// Parses "D50", "D55", "D65", "D75", "T", "TH-KG3-L", "K75P", "BB<kelvin>" (1000-25000)
// or "D<kelvin>" (4000-25000); exact and case-sensitive.
Result<IlluminantSpec> parse_illuminant(std::string_view name);

Spd illuminant_spd(const IlluminantSpec& spec);

// The CIE daylight series at a correlated colour temperature, not normalised.
Spd daylight_spd(float kelvin);

// CIE 1931 (x, y): fixed for the named sources, computed for temperatures.
std::pair<float, float> illuminant_chromaticity(const IlluminantSpec& spec);

// Plain sums of an SPD against the colour matching functions (no step factor).
std::array<float, 3> spd_to_xyz(const Spd& spd, const Cmfs& cmfs);

}  // namespace tintaver::spectral

/*
 * Hands observer and illuminant requests to the spectral module; a name is parsed first, and one
 * the parser refuses comes back as its error before a spectrum or chromaticity is looked up.
 */
#include "profile_generator/spectral_inputs.hpp"

#include "spectral/illuminants.hpp"

namespace tintaver::profile_generator {

SpectralTable cie_cmfs() {
  return spectral::cie1931_cmfs();
}

Result<Spectrum> illuminant_spectrum(std::string_view name) {
  auto spec = spectral::parse_illuminant(name);
  if (!spec) return spec.error();
  return spectral::illuminant_spd(*spec);
}

Result<std::array<float, 2>> illuminant_xy(std::string_view name) {
  auto spec = spectral::parse_illuminant(name);
  if (!spec) return spec.error();
  const auto [x, y] = spectral::illuminant_chromaticity(*spec);
  return std::array<float, 2>{x, y};
}

}  // namespace tintaver::profile_generator

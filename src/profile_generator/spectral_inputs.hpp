// The colour-science inputs of the profile generator: the CIE 1931 colour matching
// functions and the named illuminants (spectra and chromaticities) on the 81-sample
// grid, as the spectral module defines them.
#pragma once

#include <array>
#include <string_view>

#include "util/result.hpp"

namespace tintaver::profile_generator {

using Spectrum = std::array<float, 81>;
using SpectralTable = std::array<std::array<float, 3>, 81>;

// CIE 1931 2-degree observer x, y, z on the grid.
SpectralTable cie_cmfs();

// The spectrum of an illuminant name, or the name parser's error.
Result<Spectrum> illuminant_spectrum(std::string_view name);

// The CIE 1931 chromaticity (x, y) of an illuminant name, or the parser's error.
Result<std::array<float, 2>> illuminant_xy(std::string_view name);

}  // namespace tintaver::profile_generator

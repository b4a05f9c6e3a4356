// Spectral shapes of the enlarger's yellow, magenta and cyan dichroic filters at full
// strength on the 81-sample grid (380 to 780 nm in 5 nm steps): the measured curves
// of the built-in digital-light head, read from its CSV files, or analytic edges.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "spectral/illuminants.hpp"
#include "util/result.hpp"

namespace tintaver::film_simulation {

inline constexpr std::size_t kFilterSamples = spectral::SPECTRAL_SAMPLES;
inline constexpr float kFilterFirstWavelength = 380.0f;
inline constexpr float kFilterWavelengthStep = 5.0f;

// The fraction of light one filter passes at each grid wavelength.
using FilterCurve = std::array<float, kFilterSamples>;

// Row i is 380 + 5 i nm; columns are yellow (0), magenta (1) and cyan (2).
using DichroicFilterSet = std::array<std::array<float, 3>, kFilterSamples>;

inline constexpr std::string_view kFilterGroup = "filters";

// The measured set (from the three built-in CSV files) or the analytic one.
Result<DichroicFilterSet> dichroic_filters(bool analytic);

// The built-in readings of filter "y", "m" or "c", resampled to the grid.
Result<FilterCurve> read_filter_csv(std::string_view letter);

// Readings "wavelength, percent" one per line, resampled to the grid by linear
// interpolation with constant extrapolation at both ends.
Result<FilterCurve> resample_filter_readings(std::string_view text);

// Error-function edges: yellow rising at 516 nm, magenta stopping between 500 and
// 610 nm, cyan falling at 607 nm.
DichroicFilterSet analytic_dichroic_filters();

// Whether a set name chooses the analytic set ("analytic", "custom") rather than the
// measured one ("durst", "durst_digital_light"); any other name is refused.
Result<bool> dichroic_set_is_analytic(std::string_view name);

}  // namespace tintaver::film_simulation

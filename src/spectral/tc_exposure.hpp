// The per-film exposure table: the three layer exposures of every spectrum of the
// upsampling table, bent by the film's optional adaptation window and gain surface,
// optionally re-gridded to compress saturated inputs, kept in a small shared cache.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "spectral/illuminants.hpp"
#include "spectral/spectral_lut.hpp"

namespace tintaver::spectral {

// 81 rows (wavelengths) x 3 columns (layers), row-major.
using Sensitivity = std::array<std::array<float, 3>, SPECTRAL_SAMPLES>;

// The hanatos2025 adaptation: a window (rising edge p0/p1, falling edge p2/p3, nm) and
// per layer 15 polynomial coefficients over the offset from the white.
using AdaptationWindow = std::array<float, 4>;
using AdaptationSurface = std::array<std::array<float, 15>, 3>;

struct TcExposureTable {
  std::size_t n = 0;
  GridTable exposures;  // n x n x 3
  float g = 0;          // green-layer exposure of the reference-grey spectrum
};

using SharedTcExposureTable = std::shared_ptr<const TcExposureTable>;

inline constexpr std::size_t kTcCacheEntries = 8;

float adaptation_window_weight(float wavelength, const AdaptationWindow& window);

// 10^log sensitivity (NaN to 0), reshaped by the window so that each layer's response
// to the reference grey is kept.
Sensitivity windowed_sensitivity(std::span<const float> log_sensitivity, std::span<const float> wavelengths,
                                 const std::optional<AdaptationWindow>& window, const Spd& reference_grey);

SharedTcExposureTable tc_exposure_table(const Sensitivity& sensitivity, std::string_view colour_space,
                                        std::string_view illuminant, const Spd& reference_grey,
                                        const std::optional<AdaptationSurface>& surface,
                                        bool input_compression, std::pair<float, float> white);

// N^2 pairs (axis-0 index, axis-1 index): each grid point's chromaticity compressed
// toward D65 against the smoothed locus, as fractional table indices.
std::vector<std::array<float, 2>> compressed_tc_coordinates(std::size_t n);

}  // namespace tintaver::spectral

// The spectral upsampling table: one plausible irradiance spectrum per cell of a
// 192 x 192 grid over triangular chromaticity coordinates, loaded once from the
// embedded "irradiance_xy_tc.npy"; and the interpolated reads of such grid tables.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "util/frame_memory.hpp"
#include "util/result.hpp"

namespace tintaver::spectral {

// An N x N x C single-precision table, row-major: axis 0, axis 1, then C values per cell.
struct GridTable {
  std::size_t n = 0;
  std::size_t channels = 0;
  FrameSamples values;

  const float* cell(std::size_t i, std::size_t j) const { return values.data() + (i * n + j) * channels; }
};

inline constexpr std::size_t kSpectralLutSize = 192;

// Triangular coordinates of a chromaticity: u = min((1 - x)^2, 1),
// v = clamp(y / max(1 - x, 1e-10), 0, 1); and back: x = 1 - sqrt(u), y = v sqrt(u).
std::pair<float, float> triangular_from_xy(float x, float y);
std::pair<float, float> xy_from_triangular(float u, float v);

// Builds the table from .npy bytes: exactly 192 x 192 x 81 half floats.
Result<GridTable> spectral_lut_from_npy(std::span<const std::uint8_t> bytes);

// Builds the table from the embedded asset.
Result<GridTable> load_spectral_lut();

// The process-wide table, built on first use; a damaged program stops here.
const GridTable& spectral_lut();

// Reads at fractional indices x (axis 0) and y (axis 1): Catmull-Rom bicubic inside
// [1, N - 2) on both axes when N > 3, bilinear elsewhere; coordinates are clamped.
void lut_read(const GridTable& table, std::span<float> out, float x, float y);
void lut_read_bilinear(const GridTable& table, std::span<float> out, float x, float y);

}  // namespace tintaver::spectral

/*
 * Loads a square grid of spectra and interpolates it channel by channel. On first use spectral_lut
 * takes the embedded bytes through the .npy reader and a shape check; the loaders return errors,
 * and spectral_lut turns one into a stop. lut_read is cubic inside the grid and hands positions
 * near the border to lut_read_bilinear. Both readers take x and y in cell units from 0 to n - 1,
 * not in the unit square that triangular_from_xy returns.
 */
#include "spectral/spectral_lut.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "spectral/illuminants.hpp"
#include "spectral/npy.hpp"
#include "util/embedded_assets.hpp"
#include "util/float_cast.hpp"

namespace tintaver::spectral {
namespace {

// The readers write table.channels values through out, so a shorter span would be overrun.
void check_output(const GridTable& table, std::span<float> out) {
  if (out.size() != table.channels)
    stop("output slice must match LUT channels ({} vs {})", out.size(), table.channels);
}

// Gives p0 at t = 0 and p1 at t = 1. It can overshoot: 0, 1, 1, 0 at t = 0.5 gives 1.125, so a
// cubic read may leave the range of its cells, even below zero.
[[gnu::always_inline]] inline float catmull_rom(float pm1, float p0, float p1, float p2, float t) {
  return 0.5f * (2.0f * p0 + t * (p1 - pm1) + t * t * (2.0f * pm1 - 5.0f * p0 + 4.0f * p1 - p2) +
                 t * t * t * (-pm1 + 3.0f * p0 - 3.0f * p1 + p2));
}

}  // namespace

std::pair<float, float> triangular_from_xy(float x, float y) {
  // Stretches the triangle x, y >= 0, x + y <= 1 over the unit square: (0.36, 0.32) gives u =
  // 0.4096 and v = 0.5. Points outside the triangle are clamped and do not come back through the
  // inverse.
  const float u = std::min((1.0f - x) * (1.0f - x), 1.0f);
  const float v = std::clamp(y / std::max(1.0f - x, 1e-10f), 0.0f, 1.0f);
  return {u, v};
}

std::pair<float, float> xy_from_triangular(float u, float v) {
  // u must not be negative. At u = 0 each finite v gives (1, 0), the corner where the triangle's
  // edge collapses.
  const float e = std::sqrt(u);
  return {1.0f - e, v * e};
}

Result<GridTable> spectral_lut_from_npy(std::span<const std::uint8_t> bytes) {
  auto array = parse_npy(bytes);
  if (!array) return error("Failed to parse embedded NPY file: {}", array.message());
  const std::vector<std::size_t> expected = {kSpectralLutSize, kSpectralLutSize, SPECTRAL_SAMPLES};
  // Checked before the conversion, because GridTable keeps a single side length and so needs both
  // axes equal.
  if (array->shape != expected) return error("Unexpected LUT shape: {}", shape_text(array->shape));
  auto values = read_npy_halves(*array);
  if (!values) return error("Failed to read LUT data: {}", values.message());
  const std::size_t count = kSpectralLutSize * kSpectralLutSize * SPECTRAL_SAMPLES;
  if (values->size() != count)
    return error("Failed to create array: {} values for {} cells", values->size(), count);
  return GridTable{kSpectralLutSize, SPECTRAL_SAMPLES, std::move(*values)};
}

Result<GridTable> load_spectral_lut() {
  const auto bytes = assets::file("spectral", "irradiance_xy_tc.npy");
  if (!bytes) return error("LUT file not found in embedded assets");
  return spectral_lut_from_npy(*bytes);
}

const GridTable& spectral_lut() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait for the load.
  static const GridTable table = [] {
    auto loaded = load_spectral_lut();
    if (!loaded) stop("Failed to load Hanatos2025 spectral LUT: {}", loaded.message());
    return std::move(*loaded);
  }();
  return table;
}

void lut_read_bilinear(const GridTable& table, std::span<float> out, float x, float y) {
  check_output(table, out);
  const std::size_t n = table.n;
  const float top = static_cast<float>(n - 1);
  x = std::clamp(x, 0.0f, top);
  y = std::clamp(y, 0.0f, top);
  const std::size_t i = std::min(saturating_cast<std::size_t>(std::floor(x)), n - 1);
  const std::size_t j = std::min(saturating_cast<std::size_t>(std::floor(y)), n - 1);
  // At the far edge i1 equals i and fx is 0, so the repeated cell adds nothing.
  const std::size_t i1 = std::min(i + 1, n - 1), j1 = std::min(j + 1, n - 1);
  const float fx = x - static_cast<float>(i), fy = y - static_cast<float>(j);
  // The weights sum to 1: fx = 0.25 and fy = 0.5 give 0.375, 0.125, 0.375 and 0.125.
  const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
  const float *c00 = table.cell(i, j), *c10 = table.cell(i1, j), *c01 = table.cell(i, j1),
              *c11 = table.cell(i1, j1);
  for (std::size_t c = 0; c < table.channels; ++c) {
    out[c] = c00[c] * w00 + c10[c] * w10 + c01[c] * w01 + c11[c] * w11;
  }
}

void lut_read(const GridTable& table, std::span<float> out, float x, float y) {
  check_output(table, out);
  const std::size_t n = table.n;
  const float top = static_cast<float>(n - 1);
  x = std::clamp(x, 0.0f, top);
  y = std::clamp(y, 0.0f, top);
  const float inner = static_cast<float>(n) - 2.0f;
  // The cubic needs cells i - 1 to i + 2. With n = 192, x stays below 190, so i is at most 189 and
  // i + 2 is the last cell. The negated form also sends NaN to the bilinear path.
  if (!(n > 3 && x >= 1.0f && x < inner && y >= 1.0f && y < inner)) {
    lut_read_bilinear(table, out, x, y);
    return;
  }
  const std::size_t i = saturating_cast<std::size_t>(std::floor(x));
  const std::size_t j = saturating_cast<std::size_t>(std::floor(y));
  const float tx = x - static_cast<float>(i), ty = y - static_cast<float>(j);
  const float* cells[4][4];  // [axis-1 offset][axis-0 offset]
  for (std::size_t b = 0; b < 4; ++b) {
    // Index 1 on each axis is the cell at the floor. The pointers serve all channels, so they are
    // gathered once.
    for (std::size_t a = 0; a < 4; ++a) cells[b][a] = table.cell(i - 1 + a, j - 1 + b);
  }
  for (std::size_t c = 0; c < table.channels; ++c) {
    // Four passes along axis 0 with tx, then one across their results with ty.
    float along_x[4];
    for (std::size_t b = 0; b < 4; ++b) {
      along_x[b] = catmull_rom(cells[b][0][c], cells[b][1][c], cells[b][2][c], cells[b][3][c], tx);
    }
    out[c] = catmull_rom(along_x[0], along_x[1], along_x[2], along_x[3], ty);
  }
}

}  // namespace tintaver::spectral

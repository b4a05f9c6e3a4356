// The enlarger stage's spectral passes on the device: dye densities integrated over the
// 81-sample grid against a light and three responses, per pixel ("spectral
// integrate") or over every node of a 3-D table whose entries are log10 paper
// exposures ("spectral bake"). The numbers come from the host; the sums run in
// ascending wavelength order, as the host's do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include "gpu/device_frame.hpp"
#include "gpu/uniform_block.hpp"
#include "spectral/illuminants.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {
class GpuContext;
struct GpuLut;
}  // namespace tintaver::gpu

namespace tintaver::film_simulation {

// The uniform record of "spectral bake" ("bake params").
struct SpectralBakeParams {
  std::uint32_t n, row_stride;
  float base_factor, scale;
  std::uint32_t resolution;
  float exposure;
  std::uint32_t pad0, pad1;
  std::array<float, 4> preflash;

  static constexpr auto uniform_fields() {
    using R = SpectralBakeParams;
    using gpu::uniform_field;
    return std::tuple(
        uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
        uniform_field("base_factor", &R::base_factor, "float"), uniform_field("scale", &R::scale, "float"),
        uniform_field("resolution", &R::resolution, "uint"), uniform_field("exposure", &R::exposure, "float"),
        uniform_field("pad0", &R::pad0, "uint"), uniform_field("pad1", &R::pad1, "uint"),
        uniform_field("preflash", &R::preflash, "vec4"));
  }
};

// The uniform record of "spectral integrate".
struct SpectralIntegrateParams {
  std::uint32_t n, row_stride;
  float base_factor, scale;

  static constexpr auto uniform_fields() {
    using R = SpectralIntegrateParams;
    using gpu::uniform_field;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("base_factor", &R::base_factor, "float"),
                      uniform_field("scale", &R::scale, "float"));
  }
};

// Samples of the spectral grid: 380 nm to 780 nm in 5 nm steps.
inline constexpr std::size_t kSpectralBands = spectral::SPECTRAL_SAMPLES;

// A two-dimensional array of floats, row-major, with its shape.
struct Spectra2 {
  std::size_t rows = 0, cols = 0;
  std::span<const float> values;
};

// What the integral reads: the dyes' densities per band (cyan, magenta, yellow
// columns) and the base's with its factor, the light and the responses per band, the
// transmittance table (entry k = 10^(-k/1024), k = 0 ... 4096), and the factor the
// sums are scaled by. Bands without a measurement are neutralised by the caller: the
// kernels have no NaN test.
struct SpectralData {
  Spectra2 channel_density;  // 81 x 3
  std::span<const float> base_density;
  float base_factor = 1.0f;
  std::span<const float> light;
  Spectra2 response;  // 81 x 3
  std::span<const float> transmittance;
  float scale = 1.0f;
};

// The table a bake fills: its points an axis and the input mapping of its look-up.
struct TableDescription {
  std::uint32_t resolution = 0;
  std::span<const float> pq;  // the input warp, 65,536 grid coordinates
  bool uniform_grid = false;
  std::array<float, 3> input_min{}, inv_range{};
};

// Added to every sum before the exposure multiplies it.
struct BakeParameters {
  std::array<float, 3> preflash{};
  float exposure = 1.0f;
};

// The table "lut3d (baked)" of log10((integral + preflash) x exposure) at every node
// (grid[r], grid[g], grid[b]), r fastest, -10 where that is not above 0; or "{} must be
// [{}, 3], got [{}, {}]", "a spectrum must have {} bands" or "a {}-point grid for a
// {}-wide table", before anything is made on the device.
Result<std::shared_ptr<const gpu::GpuLut>> bake_spectral_lut_gpu(
    gpu::GpuContext& ctx, const TableDescription& table, std::span<const float> grid, std::size_t grid_size,
    const SpectralData& data, const BakeParameters& bake);

// The integral of every pixel of a 32-bit frame of dye densities, a 32-bit frame; or
// the shape errors above.
Result<std::shared_ptr<gpu::DeviceFrame>> integrate_spectra_gpu(gpu::GpuContext& ctx,
                                                                const gpu::DeviceFrame& cmy,
                                                                const SpectralData& data);

}  // namespace tintaver::film_simulation

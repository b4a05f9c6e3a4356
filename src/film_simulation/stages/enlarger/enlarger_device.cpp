/*
 * Integrates dye densities over the spectral bands on the device, either at each node of a 3-D
 * table or at each pixel of a frame. Both entry points check the host's arrays before they create
 * anything on the device, then fill a parameter record, bind their own buffers followed by the
 * same five spectral arrays, and dispatch one compute pass. The binding order is a contract with
 * the kernel declarations in add_enlarger_kernels. Nothing is cached here, so a caller that wants
 * to reuse a baked table has to keep it.
 */
#include "film_simulation/stages/enlarger/enlarger_device.hpp"

#include <string>
#include <string_view>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/passes.hpp"

namespace tintaver::film_simulation {
namespace {

// The element count is tested beside the shape because a span can be shorter than its rows and
// columns claim: 81 x 3 needs 243 values.
Status check_shapes(const SpectralData& d) {
  for (const auto& [name, a] : {std::pair<const char*, const Spectra2&>{"channel density", d.channel_density},
                                std::pair<const char*, const Spectra2&>{"response", d.response}})
    if (a.rows != kSpectralBands || a.cols != 3 || a.values.size() != a.rows * a.cols)
      return error("{} must be [{}, 3], got [{}, {}]", name, kSpectralBands, a.rows, a.cols);
  if (d.base_density.size() != kSpectralBands || d.light.size() != kSpectralBands)
    return error("a spectrum must have {} bands", kSpectralBands);
  return success();
}

// The five arrays on the device, copied from the host's.
std::vector<std::shared_ptr<gpu::GpuBuffer>> upload_spectra(gpu::GpuContext& ctx, const SpectralData& d) {
  return {gpu::upload_floats(ctx, d.channel_density.values), gpu::upload_floats(ctx, d.base_density),
          gpu::upload_floats(ctx, d.light), gpu::upload_floats(ctx, d.response.values),
          gpu::upload_floats(ctx, d.transmittance)};
}

}  // namespace

Result<std::shared_ptr<const gpu::GpuLut>> bake_spectral_lut_gpu(
    gpu::GpuContext& ctx, const TableDescription& table, std::span<const float> grid, std::size_t grid_size,
    const SpectralData& data, const BakeParameters& bake) {
  if (Status ok = check_shapes(data); !ok) return ok.error();
  if (grid_size != table.resolution || grid.size() != grid_size)
    return error("a {}-point grid for a {}-wide table", grid_size, table.resolution);
  const std::uint32_t n = table.resolution;
  const std::shared_ptr<gpu::GpuLut> lut =
      gpu::adopt_table_image(ctx, gpu::create_table_image(ctx, n, true), n, table.pq);
  lut->uniform_grid = table.uniform_grid;
  lut->input_min = table.input_min;
  lut->inv_range = table.inv_range;

  // An axis of 33 points gives 33 x 33 x 33 = 35,937 nodes. The groups are spread over x and y
  // because one dimension has a device limit.
  const std::uint64_t nodes = std::uint64_t{n} * n * n;
  const gpu::Workgroups g = gpu::workgroups_1d(nodes, ctx.limits().max_workgroups_per_dimension);
  SpectralBakeParams record{static_cast<std::uint32_t>(nodes),
                            g.row_stride,
                            data.base_factor,
                            data.scale,
                            n,
                            bake.exposure,
                            0,
                            0,
                            {bake.preflash[0], bake.preflash[1], bake.preflash[2], 0.0f}};
  // Eight four-byte scalars and one vec4 make 32 + 16 = 48 bytes. The two zero pads put the
  // preflash at byte 32, on the 16-byte boundary that a vec4 needs in a uniform block.
  static_assert(sizeof(record) == 48);
  gpu::Bindings b;
  b.buffers = {gpu::upload_floats(ctx, grid)};
  for (auto& buffer : upload_spectra(ctx, data)) b.buffers.push_back(std::move(buffer));
  // The table is written as a storage image, which takes no sampler, hence the null handle.
  b.images = {{lut->view, VK_NULL_HANDLE}};
  b.resources = {lut};
  b.set_params(record);
  gpu::run_compute_pass(ctx, ctx.kernel("spectral bake"), b, g.x, g.y, "spectral bake");
  return std::shared_ptr<const gpu::GpuLut>(lut);
}

Result<std::shared_ptr<gpu::DeviceFrame>> integrate_spectra_gpu(gpu::GpuContext& ctx,
                                                                const gpu::DeviceFrame& cmy,
                                                                const SpectralData& data) {
  if (Status ok = check_shapes(data); !ok) return ok.error();
  if (cmy.half) return error("the spectral integral reads dye densities of 32-bit floats");
  auto out = gpu::frame_like(ctx, cmy.height, cmy.width, false);
  const std::uint64_t pixels = std::uint64_t{cmy.height} * cmy.width;
  const gpu::Workgroups g = gpu::workgroups_1d(pixels, ctx.limits().max_workgroups_per_dimension);
  SpectralIntegrateParams record{static_cast<std::uint32_t>(pixels), g.row_stride, data.base_factor,
                                 data.scale};
  gpu::Bindings b;
  // Source, destination, then the spectral arrays: the kernel declares cmy and dst first, so this
  // order must change together with that declaration.
  b.buffers = {cmy.buffer, out->buffer};
  for (auto& buffer : upload_spectra(ctx, data)) b.buffers.push_back(std::move(buffer));
  b.set_params(record);
  gpu::run_compute_pass(ctx, ctx.kernel("spectral integrate"), b, g.x, g.y, "spectral integrate");
  return out;
}

}  // namespace tintaver::film_simulation

/*
 * Integrates light through three dye densities over the spectral bands on the device, giving three
 * response sums per input. One entry does this for each pixel of a density frame; the other does
 * it for each node of a 3D table and stores the base-10 logarithm of the exposed result. Both
 * splice the same integral text into their kernel and append the same five spectral arrays after
 * their own buffers. The host checks the array shapes before it uploads anything, since the shader
 * loops over a fixed number of bands.
 */
#include "gpu/spectral.hpp"

#include <string>
#include <string_view>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/passes.hpp"
#include "gpu/shaders.hpp"

namespace tintaver::gpu {
namespace {

// The integral both entries share, over the arrays channel (81 x 3, cyan, magenta,
// yellow), base, light, response (81 x 3) and trans (the transmittance table). The
// density adds its terms in the host's order; the transmittance is the host's table
// blend between 0 and 4 and 10^-d above; the sum runs in ascending wavelength order.
constexpr std::string_view kIntegrate = R"(
float transmittance(float d) {
  if (d <= 0.0) return 1.0;
  if (d >= {LUT_MAX}) return pow(10.0, -d);
  precise float x = d * {LUT_SCALE};
  uint k = min(uint(x), {LAST_BLEND}u);
  precise float f = x - float(k);
  precise float t = trans[k] + (trans[k + 1u] - trans[k]) * f;
  return t;
}
vec3 integrate(float c, float m, float y) {
  precise vec3 acc = vec3(0.0);
  for (uint w = 0u; w < {BANDS}u; ++w) {
    precise float density = c * channel[3u * w] + m * channel[3u * w + 1u] + y * channel[3u * w + 2u] +
                            base[w] * params.base_factor;
    precise float lit = transmittance(density) * light[w];
    acc.x += lit * response[3u * w];
    acc.y += lit * response[3u * w + 1u];
    acc.z += lit * response[3u * w + 2u];
  }
  precise vec3 scaled = acc * params.scale;
  return scaled;
}
)";

constexpr std::string_view kIntegrateBody = R"(
  vec3 v = integrate(cmy[3u * i], cmy[3u * i + 1u], cmy[3u * i + 2u]);
  dst[3u * i] = v.x;
  dst[3u * i + 1u] = v.y;
  dst[3u * i + 2u] = v.z;
)";

// Node i of the table, red index fastest; log10 as ln x 0.4342944819032518, -10 where
// the exposure is not above 0.
constexpr std::string_view kBakeBody = R"(
  uint r = params.resolution;
  uint ri = i % r, gi = (i / r) % r, bi = i / (r * r);
  vec3 v = integrate(grid[ri], grid[gi], grid[bi]);
  precise vec3 exposed = (v + params.preflash.xyz) * params.exposure;
  vec3 logged;
  for (uint c = 0u; c < 3u; ++c) {
    precise float l = log(exposed[c]) * 0.4342944819032518;
    logged[c] = exposed[c] > 0.0 ? l : -10.0;
  }
  imageStore(dst, ivec3(ri, gi, bi), vec4(logged, 0.0));
)";

// The three table constants belong together: 4 x 1024 = 4096, so a density just under 4 blends
// samples 4095 and 4096, and the last blend index has to be one less than the product. A density
// of 1.5 gives x = 1536 and reads that sample exactly. Changing one of them means changing the
// others and the table's length.
std::string integrate_text() {
  std::string text = replace_all(std::string(kIntegrate), "{LUT_MAX}", print_f32(4.0f));
  text = replace_all(std::move(text), "{LUT_SCALE}", print_f32(1024.0f));
  text = replace_all(std::move(text), "{LAST_BLEND}", "4095");
  return replace_all(std::move(text), "{BANDS}", std::to_string(kSpectralBands));
}

// The arrays of the integral after each entry's own first ones.
std::vector<BufferDecl> spectral_arrays() {
  // The order here is the order in which upload_spectra returns the buffers; a change in one needs
  // the same change in the other, or the shader reads one spectrum as another.
  return {input_array("channel"), input_array("base"), input_array("light"), input_array("response"),
          input_array("trans")};
}

// The value count is compared with rows x cols as well, because the stated shape alone does not
// prove that the storage behind it is that long.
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
std::vector<std::shared_ptr<GpuBuffer>> upload_spectra(GpuContext& ctx, const SpectralData& d) {
  return {upload_floats(ctx, d.channel_density.values), upload_floats(ctx, d.base_density),
          upload_floats(ctx, d.light), upload_floats(ctx, d.response.values), upload_floats(ctx, d.transmittance)};
}

}  // namespace

// Checks the inputs, creates the table image, runs one invocation per node and returns the image
// wrapped as a table. The same grid supplies the node densities of all three axes.
Result<std::shared_ptr<const GpuLut>> bake_spectral_lut_gpu(GpuContext& ctx, const TableDescription& table,
                                                            std::span<const float> grid, std::size_t grid_size,
                                                            const SpectralData& data, const BakeParameters& bake) {
  if (Status ok = check_shapes(data); !ok) return ok.error();
  // The shader reads the grid at indices up to resolution - 1, so the grid, its stated size and
  // the table's width must agree.
  if (grid_size != table.resolution || grid.size() != grid_size)
    return error("a {}-point grid for a {}-wide table", grid_size, table.resolution);
  const std::uint32_t n = table.resolution;
  const std::shared_ptr<GpuLut> lut = adopt_table_image(ctx, create_table_image(ctx, n, true), n, table.pq);
  // These fields travel with the finished table and do not affect the bake, which takes its node
  // positions from the grid.
  lut->uniform_grid = table.uniform_grid;
  lut->input_min = table.input_min;
  lut->inv_range = table.inv_range;

  // A 33-wide table has 35937 nodes. Node 1123 = 1 + 33 + 1089 unpacks in the shader to red 1,
  // green 1, blue 1.
  const std::uint64_t nodes = std::uint64_t{n} * n * n;
  const Workgroups g = workgroups_1d(nodes, ctx.limits().max_workgroups_per_dimension);
  // Mirrors the field list given to the bake kernel, after the leading n and row_stride. Six words
  // take 24 bytes, and the two pads move preflash to byte 32, since a vec4 in a uniform block
  // starts on a multiple of 16.
  struct {
    std::uint32_t n, row_stride;
    float base_factor, scale;
    std::uint32_t resolution;
    float exposure;
    std::uint32_t pad0, pad1;
    std::array<float, 4> preflash;
  } record{static_cast<std::uint32_t>(nodes), g.row_stride, data.base_factor, data.scale, n, bake.exposure, 0, 0,
           {bake.preflash[0], bake.preflash[1], bake.preflash[2], 0.0f}};
  static_assert(sizeof(record) == 48);
  Bindings b;
  b.buffers = {upload_floats(ctx, grid)};
  // The grid stays in front and the spectra follow it, as in the kernel's declarations.
  for (auto& buffer : upload_spectra(ctx, data)) b.buffers.push_back(std::move(buffer));
  b.images = {{lut->view, VK_NULL_HANDLE}};
  // The pass holds the table as well as its view, so the image cannot be destroyed while the pass
  // still needs it.
  b.resources = {lut};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("spectral bake"), b, g.x, g.y, "spectral bake");
  return std::shared_ptr<const GpuLut>(lut);
}

// Writes the scaled sums as they are: the preflash, the exposure and the logarithm belong to the
// bake alone.
Result<std::shared_ptr<DeviceFrame>> integrate_spectra_gpu(GpuContext& ctx, const DeviceFrame& cmy,
                                                           const SpectralData& data) {
  if (Status ok = check_shapes(data); !ok) return ok.error();
  // The kernel is assembled in one precision and declares its input as plain floats, so texels of
  // half the size would be misread.
  if (cmy.half) return error("the spectral integral reads dye densities of 32-bit floats");
  auto out = frame_like(ctx, cmy.height, cmy.width, false);
  const std::uint64_t pixels = std::uint64_t{cmy.height} * cmy.width;
  const Workgroups g = workgroups_1d(pixels, ctx.limits().max_workgroups_per_dimension);
  // Four words, 16 bytes, so this record needs no padding.
  struct {
    std::uint32_t n, row_stride;
    float base_factor, scale;
  } record{static_cast<std::uint32_t>(pixels), g.row_stride, data.base_factor, data.scale};
  Bindings b;
  b.buffers = {cmy.buffer, out->buffer};
  for (auto& buffer : upload_spectra(ctx, data)) b.buffers.push_back(std::move(buffer));
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("spectral integrate"), b, g.x, g.y, "spectral integrate");
  return out;
}

// The kernel names are the ones the two functions above ask the context for, and each field string
// lists the record's members from the third one on, in the same order.
void add_spectral_kernels(std::vector<KernelSource>& out, bool device_addresses) {
  std::vector<BufferDecl> integrate{input_array("cmy"), output_array("dst")};
  for (auto& a : spectral_arrays()) integrate.push_back(std::move(a));
  out.push_back(assemble("spectral integrate", false, "",
                         element_kernel("float base_factor; float scale;", integrate_text(), kIntegrateBody),
                         {std::move(integrate), {}}, device_addresses));
  std::vector<BufferDecl> bake{input_array("grid")};
  for (auto& a : spectral_arrays()) bake.push_back(std::move(a));
  // The output image is declared by hand in the shader text, while the storage image type in the
  // assembled kernel's second list tells the host side of it. The two have to stay in step.
  const std::string declarations =
      "layout(set = 0, binding = 1, rgba32f) uniform writeonly image3D dst;\n" + integrate_text();
  out.push_back(assemble("spectral bake", false, "",
                         element_kernel("float base_factor; float scale; uint resolution; float exposure; "
                                        "uint pad0; uint pad1; vec4 preflash;",
                                        declarations, kBakeBody),
                         {std::move(bake), {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}}, device_addresses));
}

}  // namespace tintaver::gpu

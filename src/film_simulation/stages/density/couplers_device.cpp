/*
 * Runs the DIR coupler passes on the device, each reading one frame and writing a new one of the
 * same size and precision. The three public functions differ only in kernel name and in whether
 * curve tables are bound; dir_pass does the shared work of allocating the output, sizing the
 * dispatch, filling the uniform record and running the kernel. A pass finds its kernel by name, so
 * the families add_dir_kernels lists must carry the names the public functions ask for.
 */
#include "film_simulation/stages/density/couplers_device.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/shaders.hpp"
#include "gpu/uniform_block.hpp"

namespace tintaver::film_simulation {
namespace {

// The uniform record of the three passes (density_dir.glsl).
struct DirRecord {
  // These four 4-byte scalars fill the first 16 bytes, so the vec4 members after them start on a
  // 16-byte boundary; pad0 is there only to complete that row.
  std::uint32_t n, row_stride;
  float silver_sign;
  std::uint32_t pad0;
  std::array<float, 4> silver_offset, donor_knee, donor_reference, receiver_knee, receiver_reference;
  std::array<std::array<float, 4>, 3> matrix;
  std::array<std::uint32_t, 4> offset, count;
  std::array<float, 4> first, inv_step;

  // Lists the members in declaration order with the GLSL type of one element, which is why the
  // three-row matrix appears as a plain vec4. A member added, moved or retyped above has to be
  // changed here as well.
  static constexpr auto uniform_fields() {
    using R = DirRecord;
    using gpu::uniform_field;
    return std::tuple(
        uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
        uniform_field("silver_sign", &R::silver_sign, "float"), uniform_field("pad0", &R::pad0, "uint"),
        uniform_field("silver_offset", &R::silver_offset, "vec4"),
        uniform_field("donor_knee", &R::donor_knee, "vec4"),
        uniform_field("donor_reference", &R::donor_reference, "vec4"),
        uniform_field("receiver_knee", &R::receiver_knee, "vec4"),
        uniform_field("receiver_reference", &R::receiver_reference, "vec4"),
        uniform_field("matrix", &R::matrix, "vec4"), uniform_field("offset", &R::offset, "uvec4"),
        uniform_field("count", &R::count, "uvec4"), uniform_field("first", &R::first, "vec4"),
        uniform_field("inv_step", &R::inv_step, "vec4"));
  }
};
// 16 bytes of scalars, 80 for the five vec4s, 48 for the matrix, 32 for offset and count and 32
// for first and inv_step make 208, so padding slipped in by the compiler stops the build.
static_assert(sizeof(DirRecord) == 208);

// Three channel values take a whole vec4 in the record; the fourth component is filler and stays
// zero.
std::array<float, 4> widen(const std::array<float, 3>& v) {
  return {v[0], v[1], v[2], 0.0f};
}
std::array<std::uint32_t, 4> widen(const std::array<std::uint32_t, 3>& v) {
  return {v[0], v[1], v[2], 0u};
}

// The workgroup split must be the one the pass is dispatched with, since row_stride is taken from
// it.
DirRecord record_of(const gpu::DeviceFrame& frame, const gpu::DirParams& p, const gpu::CurveTables* curves,
                    const gpu::Workgroups& g) {
  // Value initialisation leaves offset, count, first and inv_step at zero for the passes that get
  // no curves.
  DirRecord r{};
  // Counts pixels, not floats: a frame of 4000 by 6000 gives 24,000,000.
  r.n = static_cast<std::uint32_t>(std::uint64_t{frame.height} * frame.width);
  r.row_stride = g.row_stride;
  r.silver_sign = p.silver_sign;
  r.silver_offset = widen(p.silver_offset);
  r.donor_knee = widen(p.donor_knee);
  r.donor_reference = widen(p.donor_reference);
  r.receiver_knee = widen(p.receiver_knee);
  r.receiver_reference = widen(p.receiver_reference);
  for (std::size_t k = 0; k < 3; ++k) r.matrix[k] = widen(p.matrix[k]);
  if (curves) {
    r.offset = widen(curves->offset);
    r.count = widen(curves->count);
    r.first = widen(curves->first);
    r.inv_step = widen(curves->inv_step);
  }
  return r;
}

// The input frame is left as it was and the result goes to a fresh one. A null curves pointer
// means the kernel takes just the two frame buffers.
std::shared_ptr<gpu::DeviceFrame> dir_pass(gpu::GpuContext& ctx, const gpu::DeviceFrame& frame,
                                           const gpu::DirParams& p, const gpu::CurveTables* curves,
                                           std::string_view kernel, std::string_view label) {
  auto out = gpu::frame_like(ctx, frame.height, frame.width, frame.half);
  // The pixels are treated as one flat run, which is split over x and y to keep within the
  // device's limit on workgroups per dimension.
  const gpu::Workgroups g = gpu::workgroups_1d(std::uint64_t{frame.height} * frame.width,
                                               ctx.limits().max_workgroups_per_dimension);
  gpu::Bindings b;
  // Buffers go in the order the kernel interface declares them: src, dst, then curve_x and curve_y
  // for the fused release.
  b.buffers = {frame.buffer, out->buffer};
  if (curves) {
    b.buffers.push_back(curves->x);
    b.buffers.push_back(curves->y);
  }
  b.set_params(record_of(frame, p, curves, g));
  // The kernel variant follows the input's precision, which the output shares, so both texel
  // arrays are read and written in the right format.
  gpu::run_compute_pass(ctx, ctx.kernel(kernel, frame.half), b, g.x, g.y, label);
  return out;
}

}  // namespace

std::shared_ptr<gpu::DeviceFrame> dir_release_fused_gpu(gpu::GpuContext& ctx,
                                                        const gpu::DeviceFrame& exposure,
                                                        const gpu::CurveTables& curves,
                                                        const gpu::DirParams& params) {
  // Takes exposures, so the curves go along for the kernel to develop them before the release.
  return dir_pass(ctx, exposure, params, &curves, "dir release fused", "dir release fused");
}

std::shared_ptr<gpu::DeviceFrame> dir_release_gpu(gpu::GpuContext& ctx, const gpu::DeviceFrame& density,
                                                  const gpu::DirParams& params) {
  return dir_pass(ctx, density, params, nullptr, "dir release", "dir release");
}

std::shared_ptr<gpu::DeviceFrame> dir_receive_gpu(gpu::GpuContext& ctx, const gpu::DeviceFrame& inhibitor,
                                                  const gpu::DirParams& params) {
  return dir_pass(ctx, inhibitor, params, nullptr, "dir receive", "dir receive");
}

// The release and the receive share one interface of source and destination; only the fused
// release adds the curve arrays. A change to the bindings in dir_pass has to be matched here.
void add_dir_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses) {
  using gpu::input_array, gpu::output_array;
  const gpu::KernelInterface frame_to_frame{{input_array("src", "texel"), output_array("dst", "texel")}, {}};
  // All three families get the same field list, because record_of fills one record type for each
  // of them.
  const std::vector<gpu::KernelMacro> fields = {gpu::element_fields<DirRecord>()};
  gpu::add_file_family(out, "dir release", "density_dir_release.comp", frame_to_frame, half_precision,
                       device_addresses, fields);
  gpu::add_file_family(out, "dir release fused", "density_dir_release_fused.comp",
                       {{input_array("src", "texel"), output_array("dst", "texel"), input_array("curve_x"),
                         input_array("curve_y")},
                        {}},
                       half_precision, device_addresses, fields);
  gpu::add_file_family(out, "dir receive", "density_dir_receive.comp", frame_to_frame, half_precision,
                       device_addresses, fields);
}

}  // namespace tintaver::film_simulation

/*
 * Shrinks a frame on the device, either into a new frame or into a small float image for the host.
 * Both decimations go through `decimate_pass`, which sizes the output, fills the parameter record,
 * binds source and destination and runs the kernel that matches the frame's precision. The
 * thumbnail takes the same steps with its own record, then copies the values back and checks their
 * count. The labels used to look up kernels must equal those registered in `add_resample_kernels`.
 */
#include "gpu/resample.hpp"

#include <tuple>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/uniform_block.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

namespace {

// `decimate_pass` fills this record by position, so a change in member order must be made there
// and in `uniform_fields` as well.
struct DecimateParams {
  std::uint32_t n, row_stride, dst_w, dst_h, src_w, src_h, factor, clamp_unit;

  static constexpr auto uniform_fields() {
    using R = DecimateParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("dst_w", &R::dst_w, "uint"), uniform_field("dst_h", &R::dst_h, "uint"),
                      uniform_field("src_w", &R::src_w, "uint"), uniform_field("src_h", &R::src_h, "uint"),
                      uniform_field("factor", &R::factor, "uint"),
                      uniform_field("clamp_unit", &R::clamp_unit, "uint"));
  }
};

// "decimate x" reads the record of "decimate" with its clamp word as padding.
struct DecimateXParams : DecimateParams {
  // Hides the base's list and adds no member, so the DecimateParams record that `decimate_pass`
  // fills fits both kernels; only the name of the last word differs.
  static constexpr auto uniform_fields() {
    using R = DecimateXParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("dst_w", &R::dst_w, "uint"), uniform_field("dst_h", &R::dst_h, "uint"),
                      uniform_field("src_w", &R::src_w, "uint"), uniform_field("src_h", &R::src_h, "uint"),
                      uniform_field("factor", &R::factor, "uint"),
                      uniform_field("pad0", &R::clamp_unit, "uint"));
  }
};

// The two padding words bring the record to eight 32-bit words, 32 bytes, and are written as zero.
struct MeteringParams {
  std::uint32_t n, row_stride, dst_w, dst_h, src_w, src_h, pad0, pad1;

  static constexpr auto uniform_fields() {
    using R = MeteringParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("dst_w", &R::dst_w, "uint"), uniform_field("dst_h", &R::dst_h, "uint"),
                      uniform_field("src_w", &R::src_w, "uint"), uniform_field("src_h", &R::src_h, "uint"),
                      uniform_field("pad0", &R::pad0, "uint"), uniform_field("pad1", &R::pad1, "uint"));
  }
};

}  // namespace

void add_resample_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses) {
  add_file_family(out, "decimate", "resample_decimate.comp",
                  {{{"src", "texel", true}, {"dst", "texel", false}}, {}}, half_precision, device_addresses,
                  {element_fields<DecimateParams>()});
  add_file_family(out, "decimate x", "resample_decimate_x.comp",
                  {{{"src", "texel", true}, {"dst", "texel", false}}, {}}, half_precision, device_addresses,
                  {element_fields<DecimateXParams>()});
  // The destination is float in both variants, so the host reads 32-bit values whatever the
  // frame's precision.
  add_file_family(out, "metering", "resample_metering.comp",
                  {{{"src", "texel", true}, {"dst", "float", false}}, {}}, half_precision, device_addresses,
                  {element_fields<MeteringParams>()});
}

namespace {

// One decimation pass of `factor` across columns, and down rows when `rows` holds.
std::shared_ptr<DeviceFrame> decimate_pass(GpuContext& ctx, const DeviceFrame& frame, std::uint32_t factor,
                                           bool rows, bool clamp_unit) {
  // The sizes below divide by the factor, so zero has to be turned away first.
  if (factor == 0) stop("a decimation factor is at least 1");
  // Rounds up so that a partial block still gets an output row: 10 rows by a factor of 4 give (10
  // + 3) / 4 = 3. Without `rows` the height stays as it is.
  const std::size_t oh = rows ? (frame.height + factor - 1) / factor : frame.height;
  const std::size_t ow = (frame.width + factor - 1) / factor;
  auto out = pooled_buffer(ctx, *frame_buffer_bytes(oh, ow, frame.half), kFrameUsage);
  // The group counts and the row stride come from one call and belong together: the counts go to
  // the dispatch, the stride to the shader through the record.
  const auto g = workgroups_1d(std::uint64_t{oh} * ow, ctx.limits().max_workgroups_per_dimension);
  DecimateParams record{static_cast<std::uint32_t>(oh * ow),
                        g.row_stride,
                        static_cast<std::uint32_t>(ow),
                        static_cast<std::uint32_t>(oh),
                        static_cast<std::uint32_t>(frame.width),
                        static_cast<std::uint32_t>(frame.height),
                        factor,
                        clamp_unit ? 1u : 0u};
  Bindings b;
  // Source first, then destination, in the order of the arrays in the kernel's registered
  // interface.
  b.buffers = {frame.buffer, out};
  b.set_params(record);
  // The label picks the kernel family and also names the pass; `frame.half` then picks the variant
  // within that family.
  const char* label = rows ? "decimate" : "decimate x";
  run_compute_pass(ctx, ctx.kernel(label, frame.half), b, g.x, g.y, label);
  // The output keeps the source's precision flag, which its byte size was computed from.
  return std::make_shared<DeviceFrame>(DeviceFrame{std::move(out), oh, ow, frame.half});
}

}  // namespace

std::shared_ptr<DeviceFrame> resample_gpu(GpuContext& ctx, const DeviceFrame& frame, std::uint32_t factor,
                                          bool clamp_unit) {
  return decimate_pass(ctx, frame, factor, true, clamp_unit);
}

std::shared_ptr<DeviceFrame> decimate_x_gpu(GpuContext& ctx, const DeviceFrame& banded,
                                            std::uint32_t factor) {
  // Only the width shrinks: a frame 6 wide and 10 high with factor 4 becomes 2 wide and 10 high.
  // The clamp argument is false because this kernel's record treats that word as padding.
  return decimate_pass(ctx, banded, factor, false, false);
}

Result<std::vector<float>> meter_thumbnail_gpu(GpuContext& ctx, const DeviceFrame& frame, std::size_t width,
                                               std::size_t height) {
  // The upper limits keep the pixel count at 4096 x 4096 = 16,777,216 or less, so it fits the
  // record's 32-bit `n`. Empty frames are refused here too, before a buffer is taken.
  if (width == 0 || height == 0 || width > 4096 || height > 4096 || frame.width == 0 || frame.height == 0)
    return error("the thumbnail did not fill its shape: {}x{} from a {}x{} frame", width, height, frame.width,
                 frame.height);
  const std::uint64_t n = std::uint64_t{width} * height;
  // Twelve bytes a pixel are three 4-byte floats: a 64 x 48 thumbnail has 3,072 pixels and takes
  // 36,864 bytes.
  auto out = pooled_buffer(ctx, n * 12, kFrameUsage);
  const auto g = workgroups_1d(n, ctx.limits().max_workgroups_per_dimension);
  MeteringParams record{static_cast<std::uint32_t>(n),
                        g.row_stride,
                        static_cast<std::uint32_t>(width),
                        static_cast<std::uint32_t>(height),
                        static_cast<std::uint32_t>(frame.width),
                        static_cast<std::uint32_t>(frame.height),
                        0,
                        0};
  Bindings b;
  b.buffers = {frame.buffer, out};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("metering", frame.half), b, g.x, g.y, "metering");
  auto values = read_back_floats(ctx, out, n * 12);
  if (!values) return values.error();
  // Three floats a pixel must have arrived, 9,216 for 64 x 48, so a caller can index the result by
  // height, width and channel.
  if (values->size() != n * 3)
    return error("the thumbnail did not fill its shape: {} values for {}x{}x3", values->size(), height,
                 width);
  return values;
}

}  // namespace tintaver::gpu

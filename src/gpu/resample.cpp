#include "gpu/resample.hpp"

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

namespace {

const std::string kDecimate = element_kernel(
    "uint dst_w; uint dst_h; uint src_w; uint src_h; uint factor; uint clamp_unit;", "", R"(
  uint x = i % params.dst_w, y = i / params.dst_w;
  uint x0 = x * params.factor, y0 = y * params.factor;
  uint x1 = min(x0 + params.factor, params.src_w), y1 = min(y0 + params.factor, params.src_h);
  precise vec3 sum = vec3(0.0);
  for (uint sy = y0; sy < y1; ++sy)
    for (uint sx = x0; sx < x1; ++sx) {
      uint p = 3u * (sy * params.src_w + sx);
      sum += vec3(float(src[p]), float(src[p + 1u]), float(src[p + 2u]));
    }
  precise vec3 mean = sum / float((x1 - x0) * (y1 - y0));
  if (params.clamp_unit == 1u) mean = clamp(mean, vec3(0.0), vec3(1.0));
  dst[3u * i] = texel(mean.x);
  dst[3u * i + 1u] = texel(mean.y);
  dst[3u * i + 2u] = texel(mean.z);
)");

// The same box means over columns alone: each source row already is a mean over a
// band of rows.
const std::string kDecimateX = element_kernel(
    "uint dst_w; uint dst_h; uint src_w; uint src_h; uint factor; uint pad0;", "", R"(
  uint x = i % params.dst_w, y = i / params.dst_w;
  uint x0 = x * params.factor;
  uint x1 = min(x0 + params.factor, params.src_w);
  precise vec3 sum = vec3(0.0);
  for (uint sx = x0; sx < x1; ++sx) {
    uint p = 3u * (y * params.src_w + sx);
    sum += vec3(float(src[p]), float(src[p + 1u]), float(src[p + 2u]));
  }
  precise vec3 mean = sum / float(x1 - x0);
  dst[3u * i] = texel(mean.x);
  dst[3u * i + 1u] = texel(mean.y);
  dst[3u * i + 2u] = texel(mean.z);
)");

// The source index is computed in whole numbers, floor((2o + 1) x source / (2 x
// output)), which is the host's floor((o + 0.5) x source / output) exactly; a
// thumbnail side is at most 256, so the product stays far inside 32 bits.
const std::string kMetering = element_kernel(
    "uint dst_w; uint dst_h; uint src_w; uint src_h; uint pad0; uint pad1;", R"(
uint source_index(uint o, uint source, uint out_side) {
  uint s = ((2u * o + 1u) * source) / (2u * out_side);
  return min(s, source - 1u);
}
)", R"(
  uint x = i % params.dst_w, y = i / params.dst_w;
  uint p = 3u * (source_index(y, params.src_h, params.dst_h) * params.src_w + source_index(x, params.src_w, params.dst_w));
  dst[3u * i] = clamp(float(src[p]), 0.0, 1.0);
  dst[3u * i + 1u] = clamp(float(src[p + 1u]), 0.0, 1.0);
  dst[3u * i + 2u] = clamp(float(src[p + 2u]), 0.0, 1.0);
)");

}  // namespace

void add_resample_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses) {
  add_family(out, "decimate", kDecimate, {{{"src", "texel", true}, {"dst", "texel", false}}, {}},
             half_precision, device_addresses);
  add_family(out, "decimate x", kDecimateX, {{{"src", "texel", true}, {"dst", "texel", false}}, {}},
             half_precision, device_addresses);
  add_family(out, "metering", kMetering, {{{"src", "texel", true}, {"dst", "float", false}}, {}}, half_precision,
             device_addresses);
}

namespace {

// One decimation pass of `factor` across columns, and down rows when `rows` holds.
std::shared_ptr<DeviceFrame> decimate_pass(GpuContext& ctx, const DeviceFrame& frame, std::uint32_t factor,
                                           bool rows, bool clamp_unit) {
  if (factor == 0) stop("a decimation factor is at least 1");
  const std::size_t oh = rows ? (frame.height + factor - 1) / factor : frame.height;
  const std::size_t ow = (frame.width + factor - 1) / factor;
  auto out = pooled_buffer(ctx, *frame_buffer_bytes(oh, ow, frame.half), kFrameUsage);
  const auto g = workgroups_1d(std::uint64_t{oh} * ow, ctx.limits().max_workgroups_per_dimension);
  struct {
    std::uint32_t n, row_stride, dst_w, dst_h, src_w, src_h, factor, clamp_unit;
  } record{static_cast<std::uint32_t>(oh * ow),
           g.row_stride,
           static_cast<std::uint32_t>(ow),
           static_cast<std::uint32_t>(oh),
           static_cast<std::uint32_t>(frame.width),
           static_cast<std::uint32_t>(frame.height),
           factor,
           clamp_unit ? 1u : 0u};
  Bindings b;
  b.buffers = {frame.buffer, out};
  b.set_params(record);
  const char* label = rows ? "decimate" : "decimate x";
  run_compute_pass(ctx, ctx.kernel(label, frame.half), b, g.x, g.y, label);
  return std::make_shared<DeviceFrame>(DeviceFrame{std::move(out), oh, ow, frame.half});
}

}  // namespace

std::shared_ptr<DeviceFrame> resample_gpu(GpuContext& ctx, const DeviceFrame& frame, std::uint32_t factor,
                                          bool clamp_unit) {
  return decimate_pass(ctx, frame, factor, true, clamp_unit);
}

std::shared_ptr<DeviceFrame> decimate_x_gpu(GpuContext& ctx, const DeviceFrame& banded, std::uint32_t factor) {
  return decimate_pass(ctx, banded, factor, false, false);
}

Result<std::vector<float>> meter_thumbnail_gpu(GpuContext& ctx, const DeviceFrame& frame, std::size_t width,
                                               std::size_t height) {
  if (width == 0 || height == 0 || width > 4096 || height > 4096 || frame.width == 0 || frame.height == 0)
    return error("the thumbnail did not fill its shape: {}x{} from a {}x{} frame", width, height, frame.width,
                 frame.height);
  const std::uint64_t n = std::uint64_t{width} * height;
  auto out = pooled_buffer(ctx, n * 12, kFrameUsage);
  const auto g = workgroups_1d(n, ctx.limits().max_workgroups_per_dimension);
  struct {
    std::uint32_t n, row_stride, dst_w, dst_h, src_w, src_h, pad0, pad1;
  } record{static_cast<std::uint32_t>(n),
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
  if (values->size() != n * 3)
    return error("the thumbnail did not fill its shape: {} values for {}x{}x3", values->size(), height,
                 width);
  return values;
}

}  // namespace tintaver::gpu

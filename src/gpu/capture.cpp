#include "gpu/capture.hpp"

#include <fmt/format.h>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

namespace {

constexpr std::string_view kPrelude = R"(
float luminance(vec3 v) { precise float y = (LUM_R * v.x + LUM_G * v.y) + LUM_B * v.z; return y; }
float lightness(float y) {
  precise float f = y > 0.008856452 ? pow(y, 1.0 / 3.0) : y / 0.12841856 + 0.13793103;
  precise float l = 116.0 * f - 16.0;
  return l;
}
float blend_factor(float contrast, float threshold) {
  precise float x = -16.0 + (16.0 / threshold) * contrast;
  precise float b = 0.5 * (1.0 + x / sqrt(1.0 + x * x));
  return b;
}
)";

const std::string kLuma = element_kernel("uint pad0; uint pad1;", "", R"(
  float v = luminance(vec3(src[3u * i], src[3u * i + 1u], src[3u * i + 2u]));
  luma_y[i] = v;
  lstar[i] = lightness(v);
  estimate[i] = v;
)");

constexpr std::string_view kMask = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Params {
  uint width; uint height; float threshold; float clip; uint has_clip; uint pad0; uint pad1; uint pad2;
} params;
{BUFFERS}
void main() {
  uint x = gl_GlobalInvocationID.x, row = gl_GlobalInvocationID.y;
  uint w = params.width;
  if (x >= w || row >= params.height) return;
  uint i = row * w + x;
  if (row < 2u || row + 2u >= params.height || x < 2u || x + 2u >= w) { mask[i] = 0.0; return; }
  if (params.has_clip == 1u)
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        uint p = uint(int(i) + dy * int(w) + dx) * 3u;
        if (src[p] >= params.clip || src[p + 1u] >= params.clip || src[p + 2u] >= params.clip) { mask[i] = 0.0; return; }
      }
  precise float d1x = lstar[i + 1u] - lstar[i - 1u];
  precise float d1y = lstar[i + w] - lstar[i - w];
  precise float d2x = lstar[i + 2u] - lstar[i - 2u];
  precise float d2y = lstar[i + 2u * w] - lstar[i - 2u * w];
  precise float contrast = 0.0625 * sqrt(((d1x * d1x + d1y * d1y) + d2x * d2x) + d2y * d2y);
  mask[i] = params.threshold > 0.0 ? blend_factor(contrast, params.threshold) : 1.0;
}
)";

// Four outputs a lane along one axis from a window that refills one sample a tap;
// {{STORE}} is the variant's store function.
constexpr std::string_view kBlur = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Params {
  uint width; uint height; int radius; uint axis; int tap_count; uint pad0; uint pad1; uint pad2;
} params;
{BUFFERS}
{{STORE}}
uint p0; uint stride; int n; int major0;
float fetch(int k) { return src[p0 + uint(clamp(major0 + k, 0, n - 1) - major0) * stride]; }
float tap(int t) { return taps[t]; }
void main() {
  uint gx = gl_GlobalInvocationID.x, gy = gl_GlobalInvocationID.y;
  if (params.axis == 0u) {
    uint x0 = gx * 4u;
    if (gy >= params.height || x0 >= params.width) return;
    p0 = gy * params.width + x0; stride = 1u; n = int(params.width); major0 = int(x0);
  } else {
    uint y0 = gy * 4u;
    if (gx >= params.width || y0 >= params.height) return;
    p0 = y0 * params.width + gx; stride = params.width; n = int(params.height); major0 = int(y0);
  }
  int r = params.radius;
{WINDOW}  int left = n - major0;
  store(p0, a0);
  if (left > 1) store(p0 + stride, a1);
  if (left > 2) store(p0 + 2u * stride, a2);
  if (left > 3) store(p0 + 3u * stride, a3);
}
)";

const std::string kApply = element_kernel("uint pad0; uint pad1;", "", R"(
  precise float factor = 1.0 + mask[i] * (estimate[i] / max(luma_y[i], 1e-9) - 1.0);
  for (uint c = 0u; c < 3u; ++c) { precise float v = src[3u * i + c] * factor; dst[3u * i + c] = max(v, 0.0); }
)");

std::string constants() {
  return fmt::format("#define LUM_R {}\n#define LUM_G {}\n#define LUM_B {}\n",
                     print_f32(kCaptureLuminance[0]), print_f32(kCaptureLuminance[1]),
                     print_f32(kCaptureLuminance[2]));
}

struct Record4 {
  std::uint32_t n, row_stride, pad0, pad1;
};

struct BlurRecord {
  std::uint32_t width, height;
  std::int32_t radius;
  std::uint32_t axis;
  std::int32_t taps;
  std::uint32_t pad0, pad1, pad2;
};

}  // namespace

void add_capture_kernels(std::vector<KernelSource>& out, bool device_addresses) {
  const std::string head = constants() + std::string(kPrelude);
  // The prelude's functions use no arrays, so they may precede the declarations.
  out.push_back(assemble(
      "capture luma", false, head, kLuma,
      {{input_array("src"), output_array("luma_y"), output_array("lstar"), output_array("estimate")}, {}},
      device_addresses));
  out.push_back(assemble("capture mask", false, head, kMask,
                         {{input_array("lstar"), input_array("src"), output_array("mask")}, {}},
                         device_addresses));
  const std::vector<BufferDecl> blur{input_array("src"), output_array("dst"), input_array("taps")};
  const std::string body =
      replace_all(std::string(kBlur), "{WINDOW}", fir_window("float", "-r", "params.tap_count"));
  out.push_back(
      assemble("capture blur", false, "",
               replace_all(body, "{{STORE}}", "void store(uint i, float v) { dst[i] = v; }"),
               {blur, {}}, device_addresses));
  auto ratio = blur;
  ratio.push_back(input_array("other"));
  out.push_back(assemble("capture blur ratio", false, "",
                         replace_all(body, "{{STORE}}",
                                     "void store(uint i, float v) { dst[i] = other[i] / max(v, 1e-9); }"),
                         {ratio, {}}, device_addresses));
  out.push_back(
      assemble("capture blur multiply", false, "",
               replace_all(body, "{{STORE}}",
                           "void store(uint i, float v) { precise float m = dst[i] * v; dst[i] = m; }"),
               {blur, {}}, device_addresses));
  out.push_back(assemble("capture apply", false, head, kApply,
                         {{input_array("src"), input_array("luma_y"), input_array("estimate"),
                           input_array("mask"), output_array("dst")},
                          {}},
                         device_addresses));
}

SharpenedFrame capture_sharpen_gpu(GpuContext& ctx, const DeviceFrame& frame, const CaptureSetup& s) {
  if (frame.half) stop("capture sharpening reads the decode itself, which is f32");
  const auto w = static_cast<std::uint32_t>(frame.width), h = static_cast<std::uint32_t>(frame.height);
  const std::uint64_t n = std::uint64_t{w} * h;
  auto plane = [&] { return pooled_buffer(ctx, std::max<std::uint64_t>(n, 1) * 4, kFrameUsage); };
  auto y = plane(), lstar = plane(), estimate = plane(), mask = plane(), scratch_a = plane(),
       scratch_b = plane();
  auto out = pooled_buffer(ctx, n * 12, kFrameUsage);
  std::vector<float> taps = s.taps;
  const auto half = static_cast<std::int32_t>(taps.size() / 2);
  taps.resize((taps.size() + 3) / 4 * 4, 0.0f);
  auto taps_buffer = upload_floats(ctx, taps);
  const std::uint32_t most = ctx.limits().max_workgroups_per_dimension;
  const Workgroups g = workgroups_1d(n, most);
  SharpenedFrame result;

  Encoder encoder(ctx);
  auto pass = [&](std::string_view kernel, auto record, std::vector<std::shared_ptr<GpuBuffer>> buffers,
                  std::uint32_t x, std::uint32_t gy, std::string_view label) {
    Bindings b;
    b.buffers = std::move(buffers);
    b.set_params(record);
    dispatch_compute(encoder, ctx.kernel(kernel), b, x, gy, label);
    ++result.passes;
  };
  const Record4 per_pixel{static_cast<std::uint32_t>(n), g.row_stride, 0, 0};
  pass("capture luma", per_pixel, {frame.buffer, y, lstar, estimate}, g.x, g.y, "capture luma");
  struct {
    std::uint32_t width, height;
    float threshold, clip;
    std::uint32_t has_clip, pad0, pad1, pad2;
  } mask_record{
      w, h, s.contrast / 100.0f, s.clip_level ? 0.97f * *s.clip_level : 0.0f, s.clip_level ? 1u : 0u, 0,
      0, 0};
  auto groups = [](std::uint32_t v, std::uint32_t per) {
    return std::max<std::uint32_t>((v + per - 1) / per, 1);
  };
  pass("capture mask", mask_record, {lstar, frame.buffer, mask}, groups(w, 8), groups(h, 8), "capture mask");
  const auto padded = static_cast<std::int32_t>(taps.size());
  const BlurRecord along_x{w, h, half, 0, padded, 0, 0, 0}, along_y{w, h, half, 1, padded, 0, 0, 0};
  const std::uint32_t hx = groups(groups(w, 4), 8), hy = groups(h, 8);
  const std::uint32_t vx = groups(w, 8), vy = groups(groups(h, 4), 8);
  for (std::uint64_t k = 0; k < s.iterations; ++k) {
    pass("capture blur", along_x, {estimate, scratch_a, taps_buffer}, hx, hy, "capture blur h");
    pass("capture blur ratio", along_y, {scratch_a, scratch_b, taps_buffer, y}, vx, vy, "capture blur v");
    pass("capture blur", along_x, {scratch_b, scratch_a, taps_buffer}, hx, hy, "capture blur h");
    pass("capture blur multiply", along_y, {scratch_a, estimate, taps_buffer}, vx, vy, "capture blur v");
  }
  pass("capture apply", per_pixel, {frame.buffer, y, estimate, mask, out}, g.x, g.y, "capture apply");
  encoder.submit();
  ctx.counters().submissions.fetch_add(1, std::memory_order_relaxed);
  result.frame = std::make_shared<DeviceFrame>(DeviceFrame{std::move(out), frame.height, frame.width, false});
  return result;
}

}  // namespace tintaver::gpu

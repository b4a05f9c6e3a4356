/*
 * Sharpens luminance in a chain of compute passes over one-float planes. The luma pass fills y,
 * lstar and the starting estimate, and the mask pass reads lstar and the frame. Each iteration
 * then refines the estimate in place through two scratch planes, and the apply pass combines
 * frame, y, estimate and mask into a new frame. Passes must be recorded in this order, since the
 * later ones read what the earlier ones wrote.
 */
#include "gpu/capture.hpp"

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/uniform_block.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

namespace {

// The luminance weights of the luma, mask and apply kernels, printed from the CPU's.
std::vector<KernelMacro> constants() {
  return {{"LUM_R", print_f32(kCaptureLuminance[0])},
          {"LUM_G", print_f32(kCaptureLuminance[1])},
          {"LUM_B", print_f32(kCaptureLuminance[2])}};
}

// Eight 4-byte words. It carries both the true radius and the padded tap count, because neither
// can be derived from the other alone.
struct BlurRecord {
  std::uint32_t width, height;
  std::int32_t radius;
  std::uint32_t axis;
  std::int32_t taps;
  std::uint32_t pad0, pad1, pad2;
};

}  // namespace

void add_capture_kernels(std::vector<KernelSource>& out, bool device_addresses) {
  const std::vector<KernelMacro> head = constants();
  out.push_back(kernel_file(
      "capture luma", false, "capture_luma.comp",
      {{input_array("src"), output_array("luma_y"), output_array("lstar"), output_array("estimate")}, {}},
      device_addresses, with_element_fields<PlainElementParams>(head)));
  out.push_back(kernel_file("capture mask", false, "capture_mask.comp",
                            {{input_array("lstar"), input_array("src"), output_array("mask")}, {}},
                            device_addresses, head));
  const std::vector<BufferDecl> blur{input_array("src"), output_array("dst"), input_array("taps")};
  out.push_back(kernel_file("capture blur", false, "capture_blur.comp", {blur, {}}, device_addresses));
  // The ratio form needs a fourth buffer, appended last, so the passes bind y after the taps. All
  // three blur kernels come from one file and differ only in how the result is stored.
  auto ratio = blur;
  ratio.push_back(input_array("other"));
  out.push_back(kernel_file("capture blur ratio", false, "capture_blur.comp", {ratio, {}}, device_addresses,
                            {{"STORE_RATIO", "1"}}));
  out.push_back(kernel_file("capture blur multiply", false, "capture_blur.comp", {blur, {}}, device_addresses,
                            {{"STORE_MULTIPLY", "1"}}));
  out.push_back(kernel_file("capture apply", false, "capture_apply.comp",
                            {{input_array("src"), input_array("luma_y"), input_array("estimate"),
                              input_array("mask"), output_array("dst")},
                             {}},
                            device_addresses, with_element_fields<PlainElementParams>(head)));
}

SharpenedFrame capture_sharpen_gpu(GpuContext& ctx, const DeviceFrame& frame, const CaptureSetup& s) {
  if (frame.half) stop("capture sharpening reads the decode itself, which is f32");
  const auto w = static_cast<std::uint32_t>(frame.width), h = static_cast<std::uint32_t>(frame.height);
  const std::uint64_t n = std::uint64_t{w} * h;
  // One f32 a pixel, with room for at least one so that an empty frame does not ask for a
  // zero-sized buffer.
  auto plane = [&] { return pooled_buffer(ctx, std::max<std::uint64_t>(n, 1) * 4, kFrameUsage); };
  auto y = plane(), lstar = plane(), estimate = plane(), mask = plane(), scratch_a = plane(),
       scratch_b = plane();
  auto out = pooled_buffer(ctx, n * 12, kFrameUsage);
  std::vector<float> taps = s.taps;
  // The radius has to be taken before the padding: 9 taps give 4, but the padded 12 would give 6.
  const auto half = static_cast<std::int32_t>(taps.size() / 2);
  taps.resize((taps.size() + 3) / 4 * 4, 0.0f);
  auto taps_buffer = upload_floats(ctx, taps);
  const std::uint32_t most = ctx.limits().max_workgroups_per_dimension;
  const Workgroups g = workgroups_1d(n, most);
  SharpenedFrame result;

  Encoder encoder(ctx);
  // Counts what it records, so a run reports 3 + 4 x iterations passes: 10 iterations make 43.
  auto pass = [&](std::string_view kernel, auto record, std::vector<std::shared_ptr<GpuBuffer>> buffers,
                  std::uint32_t x, std::uint32_t gy, std::string_view label) {
    Bindings b;
    b.buffers = std::move(buffers);
    b.set_params(record);
    dispatch_compute(encoder, ctx.kernel(kernel), b, x, gy, label);
    ++result.passes;
  };
  const PlainElementParams per_pixel{static_cast<std::uint32_t>(n), g.row_stride, 0, 0};
  pass("capture luma", per_pixel, {frame.buffer, y, lstar, estimate}, g.x, g.y, "capture luma");
  // The contrast arrives in percent, so 10 becomes 0.1. The clip threshold sits at 0.97 of the
  // clip level, and has_clip tells a missing level apart from a threshold of 0.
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
  // Lanes of four along the blurred axis, then groups of 8: a width of 4000 takes 125 groups
  // across in the horizontal pass and 500 in the vertical one.
  const std::uint32_t hx = groups(groups(w, 4), 8), hy = groups(h, 8);
  const std::uint32_t vx = groups(w, 8), vy = groups(groups(h, 4), 8);
  // One round blurs the estimate, stores its ratio with y, blurs that ratio and multiplies it into
  // the estimate. scratch_a can be reused for the second blur because scratch_b already holds the
  // ratio. With no iterations the estimate stays as the luma pass wrote it.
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

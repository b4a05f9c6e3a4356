/*
 * Measures noise tile by tile and removes colour noise from a decoded frame, both with compute
 * passes on 32-bit float RGB. The measurement runs one pass and waits for its values to come back
 * to the host. The removal works on a coarse grid: it gathers moments, averages them, solves for a
 * small model in each cell, averages that, and applies it at full resolution, all in one
 * submission that is not waited for. The uniform records describe their own fields, and the
 * kernels are built from those descriptions, so host and shader share one layout.
 */
#include "gpu/denoise.hpp"

#include <limits>
#include <tuple>

#include "gpu/boxmean.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/uniform_block.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

namespace {

// The macros every denoise kernel is built with, printed from the CPU code's constants.
std::vector<KernelMacro> constants() {
  // TILE is the same constant that `noise_tiles_gpu` divides the frame by, so the kernel and the
  // dispatch agree on the tile grid. BIG is the largest finite float.
  return {{"LUMA_R", print_f32(kDenoiseLuma[0])},
          {"LUMA_G", print_f32(kDenoiseLuma[1])},
          {"LUMA_B", print_f32(kDenoiseLuma[2])},
          {"LUMA_FLOOR", print_f32(kDenoiseLumaFloor)},
          {"BIG", print_f32(std::numeric_limits<float>::max())},
          {"LAPLACIAN_GAIN", print_f32(kNoiseLaplacianGain)},
          {"TILE", print_u32(kNoiseTile)},
          {"SUB", print_u32(kNoiseTileStep)}};
}

// Shared by the analyse and apply passes. `n` and `row_stride` describe the dispatch at hand,
// cells for the first and pixels for the second; the other values stay the same.
struct FrameRecord {
  std::uint32_t n, row_stride, lo_w, lo_h, full_w, full_h, subsample;
  float wet, alpha, gain, offset, recover, floor;
  std::uint32_t pad0, pad1, pad2;

  // The list must name the members in declaration order with their shader types, as the kernel's
  // declaration is made from it. `floor` appears as `floor_` because GLSL has a built-in function
  // of that name.
  static constexpr auto uniform_fields() {
    using R = FrameRecord;
    return std::tuple(
        uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
        uniform_field("lo_w", &R::lo_w, "uint"), uniform_field("lo_h", &R::lo_h, "uint"),
        uniform_field("full_w", &R::full_w, "uint"), uniform_field("full_h", &R::full_h, "uint"),
        uniform_field("subsample", &R::subsample, "uint"), uniform_field("wet", &R::wet, "float"),
        uniform_field("alpha", &R::alpha, "float"), uniform_field("gain", &R::gain, "float"),
        uniform_field("offset", &R::offset, "float"), uniform_field("recover", &R::recover, "float"),
        uniform_field("floor_", &R::floor, "float"), uniform_field("pad0", &R::pad0, "uint"),
        uniform_field("pad1", &R::pad1, "uint"), uniform_field("pad2", &R::pad2, "uint"));
  }
};
// Thirteen values and three pads of 4 bytes each; the pads bring the record to a multiple of 16
// bytes.
static_assert(sizeof(FrameRecord) == 64);

struct EstimateRecord {
  std::uint32_t width, height, tiles_x, pad0;

  static constexpr auto uniform_fields() {
    using R = EstimateRecord;
    return std::tuple(uniform_field("width", &R::width, "uint"), uniform_field("height", &R::height, "uint"),
                      uniform_field("tiles_x", &R::tiles_x, "uint"), uniform_field("pad0", &R::pad0, "uint"));
  }
};

// Here `n`, `w` and `h` refer to the coarse grid, not to the frame. Five values and three pads
// make 32 bytes.
struct SolveRecord {
  std::uint32_t n, row_stride, w, h;
  float eps;
  std::uint32_t pad0, pad1, pad2;

  static constexpr auto uniform_fields() {
    using R = SolveRecord;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("w", &R::w, "uint"), uniform_field("h", &R::h, "uint"),
                      uniform_field("eps", &R::eps, "float"), uniform_field("pad0", &R::pad0, "uint"),
                      uniform_field("pad1", &R::pad1, "uint"), uniform_field("pad2", &R::pad2, "uint"));
  }
};

// The kernels here are built for 32-bit floats only, so a half-precision frame would be misread;
// it is refused before anything is recorded.
void require_f32(const DeviceFrame& frame) {
  if (frame.half) stop("the denoiser reads the decode itself, which is f32");
}

}  // namespace

// The record type named with each kernel must be the one its dispatch passes to `set_params`, and
// the buffer order must match that dispatch too.
void add_denoise_kernels(std::vector<KernelSource>& out, bool device_addresses) {
  const std::vector<KernelMacro> head = constants();
  out.push_back(kernel_file("denoise estimate", false, "denoise_estimate.comp",
                            {{input_array("src"), output_array("stats")}, {}}, device_addresses,
                            with_block_fields<EstimateRecord>(head)));
  out.push_back(kernel_file("denoise analyse", false, "denoise_analyse.comp",
                            {{input_array("src"), output_array("moments"), output_array("hull")}, {}},
                            device_addresses, with_element_fields<FrameRecord>(head)));
  out.push_back(kernel_file(
      "denoise solve", false, "denoise_solve.comp",
      {{input_array("means"), input_array("hull"), output_array("model"), output_array("wide_hull")}, {}},
      device_addresses, with_element_fields<SolveRecord>(head)));
  // `model` and `wide_hull` are read as vec4 although the solve pass writes them as plain floats.
  // This works because both hold exactly four floats a cell, tightly packed.
  out.push_back(kernel_file("denoise apply", false, "denoise_apply.comp",
                            {{input_array("src"), input_array("model", "vec4"),
                              input_array("wide_hull", "vec4"), output_array("dst")},
                             {}},
                            device_addresses, with_element_fields<FrameRecord>(head)));
}

// Expects four floats a tile, so 3 x 2 tiles need 24 values; any other count is an error. The
// fourth float of each tile is dropped.
Result<std::vector<NoiseTile>> tiles_from_readback(const std::vector<float>& values, std::uint32_t tiles_x,
                                                   std::uint32_t tiles_y) {
  const std::size_t tiles = std::size_t{tiles_x} * tiles_y;
  if (values.size() != tiles * 4)
    return error("field shape: {} values do not make {}x{}x4", values.size(), tiles_y, tiles_x);
  std::vector<NoiseTile> out(tiles);
  for (std::size_t t = 0; t < tiles; ++t) out[t] = {values[4 * t], values[4 * t + 1], values[4 * t + 2]};
  return out;
}

// Blocks the calling thread until the pass has run, because the tile statistics are needed on the
// host. A failed read-back is passed on as the error.
Result<std::vector<NoiseTile>> noise_tiles_gpu(GpuContext& ctx, const DeviceFrame& frame) {
  require_f32(frame);
  const auto w = static_cast<std::uint32_t>(frame.width), h = static_cast<std::uint32_t>(frame.height);
  // Rounded up, so tiles at the right and bottom edges may be only partly covered by the frame.
  // The dispatch below uses one workgroup a tile.
  const std::uint32_t tx = (w + kNoiseTile - 1) / kNoiseTile, ty = (h + kNoiseTile - 1) / kNoiseTile;
  const std::uint64_t bytes = std::uint64_t{tx} * ty * 16;
  auto stats = pooled_buffer(ctx, bytes, kFrameUsage);
  EstimateRecord record{w, h, tx, 0};
  Bindings b;
  b.buffers = {frame.buffer, stats};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("denoise estimate"), b, tx, ty, "denoise estimate");
  auto values = read_back_floats(ctx, stats, bytes);
  if (!values) return values.error();
  return tiles_from_readback(*values, tx, ty);
}

// Leaves `frame` untouched and returns a new frame of the same size. `subsample` must not be 0,
// since it divides both sides.
std::shared_ptr<DeviceFrame> chroma_denoise_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                const DenoiseSetup& s) {
  require_f32(frame);
  const auto w = static_cast<std::uint32_t>(frame.width), h = static_cast<std::uint32_t>(frame.height);
  // The coarse grid rounds up so that edge pixels have a cell: 101 pixels at a subsample of 4 give
  // 26 cells.
  const std::uint32_t lo_w = (w + s.subsample - 1) / s.subsample, lo_h = (h + s.subsample - 1) / s.subsample;
  const std::uint64_t cells = std::uint64_t{lo_w} * lo_h, pixels = std::uint64_t{w} * h;
  const std::uint32_t most = ctx.limits().max_workgroups_per_dimension;
  auto grid = [&](std::uint64_t floats) { return pooled_buffer(ctx, floats * 4, kFrameUsage); };
  // Averaging runs along one axis at a time from one buffer into another, hence two more buffers
  // beside the source: `box_a` takes the pass along x and `box_b` the finished mean.
  auto moments = grid(cells * 6), box_a = grid(cells * 6), box_b = grid(cells * 6);
  auto hull = grid(cells * 4), model = grid(cells * 4), wide_hull = grid(cells * 4),
       model_a = grid(cells * 4), model_b = grid(cells * 4);
  auto out = pooled_buffer(ctx, pixels * 12, kFrameUsage);

  Encoder encoder(ctx);
  // The cells are numbered in one run, which can need more groups than the device allows in one
  // direction. The run is therefore spread over x and y, and `row_stride` goes to the kernel with
  // it.
  const Workgroups gc = workgroups_1d(cells, most);
  // The five coefficients fill `alpha`, `gain`, `offset`, `recover` and `floor` in that order.
  FrameRecord frame_record{static_cast<std::uint32_t>(cells),
                           gc.row_stride,
                           lo_w,
                           lo_h,
                           w,
                           h,
                           s.subsample,
                           s.wet,
                           s.coefficients[0],
                           s.coefficients[1],
                           s.coefficients[2],
                           s.coefficients[3],
                           s.coefficients[4],
                           0,
                           0,
                           0};
  Bindings analyse;
  analyse.buffers = {frame.buffer, moments, hull};
  analyse.set_params(frame_record);
  dispatch_compute(encoder, ctx.kernel("denoise analyse"), analyse, gc.x, gc.y, "denoise analyse");
  // Two one-axis means in a row give the mean over a square window at far less cost. The radius
  // counts coarse cells, so its reach in pixels grows with `subsample`.
  box_mean_gpu(encoder, 6, moments, box_a, lo_w, lo_h, s.radius, BoxAxis::X);
  box_mean_gpu(encoder, 6, box_a, box_b, lo_w, lo_h, s.radius, BoxAxis::Y);
  Bindings solve;
  // `hull` comes straight from the analyse pass without averaging, and `wide_hull` likewise goes
  // unaveraged to the apply pass; only the moments and the model are smoothed.
  solve.buffers = {box_b, hull, model, wide_hull};
  solve.set_params(SolveRecord{static_cast<std::uint32_t>(cells), gc.row_stride, lo_w, lo_h, s.eps, 0, 0, 0});
  dispatch_compute(encoder, ctx.kernel("denoise solve"), solve, gc.x, gc.y, "denoise solve");
  box_mean_gpu(encoder, 4, model, model_a, lo_w, lo_h, s.radius, BoxAxis::X);
  box_mean_gpu(encoder, 4, model_a, model_b, lo_w, lo_h, s.radius, BoxAxis::Y);
  const Workgroups gp = workgroups_1d(pixels, most);
  // The apply pass runs once a pixel, so the count and the stride have to be replaced before the
  // record is bound again; with the old values it would cover only as many pixels as there are
  // cells.
  frame_record.n = static_cast<std::uint32_t>(pixels);
  frame_record.row_stride = gp.row_stride;
  Bindings apply;
  apply.buffers = {frame.buffer, model_b, wide_hull, out};
  apply.set_params(frame_record);
  dispatch_compute(encoder, ctx.kernel("denoise apply"), apply, gp.x, gp.y, "denoise apply");
  encoder.submit();
  ctx.counters().submissions.fetch_add(1, std::memory_order_relaxed);
  // The device may still be writing the new frame when it is returned. Later submissions can read
  // it, as the queue runs work in submission order.
  return std::make_shared<DeviceFrame>(DeviceFrame{std::move(out), frame.height, frame.width, false});
}

}  // namespace tintaver::gpu

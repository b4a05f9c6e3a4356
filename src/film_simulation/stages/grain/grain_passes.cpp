/*
 * Records the grain's compute passes for one frame size. The constructor works out the dispatch,
 * fills one parameter block and uploads the curves; the frame-producing methods then share them
 * through run, which puts each result in a new frame. A caller starts with draw, whose optional
 * base later feeds luma, extract and recombine, and ends with recombine, sharpen_whole_field or
 * defog, the passes that take off the film's minimum.
 */
#include "film_simulation/stages/grain/grain_passes.hpp"

#include <cstddef>

#include "film_simulation/stages/grain/grain.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/passes.hpp"

namespace tintaver::film_simulation {
// Eight scalars take 32 bytes and the fourteen four-component vectors 224. A field added or
// resized must be matched by what the kernels read.
static_assert(gpu::kStd140Size<GrainPassParams> == 256);

GrainPasses::GrainPasses(gpu::GpuContext& ctx, const GrainGpuTables& t, const GrainParams& s,
                         std::size_t height, std::size_t width)
    : ctx_(ctx), height_(height), width_(width) {
  const std::uint64_t n = std::uint64_t{height} * width;
  const gpu::Workgroups g = gpu::workgroups_1d(n, ctx.limits().max_workgroups_per_dimension);
  groups_x_ = g.x;
  groups_y_ = g.y;
  GrainPassParams& p = params_;
  p.n = static_cast<std::uint32_t>(n);
  p.row_stride = g.row_stride;
  p.width = static_cast<std::uint32_t>(width);
  p.points = t.points;
  p.sublayers = t.sublayers;
  p.sign = t.sign;
  p.luma = s.luma;
  p.stream = {t.stream[0], t.stream[1], t.stream[2], 0u};
  p.uniformity = {t.uniformity[0], t.uniformity[1], t.uniformity[2], 0.0f};
  p.density_min = {t.density_min[0], t.density_min[1], t.density_min[2], 0.0f};
  const bool acutance = s.acutance_on != 0;
  // With acutance off both values are 0, so the sharpening term of recombine vanishes.
  p.acutance = {acutance ? s.acutance_px : 0.0f, acutance ? s.acutance : 0.0f, 0.0f, 0.0f};
  p.floor = t.floor;
  p.ceiling = t.ceiling;
  p.inv_particles = t.inv_particles;
  p.origin = {s.origin_x, s.origin_y, 0u, 0u};
  xs_ = gpu::upload_floats(ctx, t.xs);
  ys_ = gpu::upload_floats(ctx, t.ys);
}

std::shared_ptr<gpu::DeviceFrame> GrainPasses::run(std::string_view pass, const gpu::DeviceFrame& source,
                                                   std::vector<std::shared_ptr<gpu::GpuBuffer>> extra,
                                                   std::uint32_t write_base) {
  auto out = gpu::frame_like(ctx_, height_, width_, source.half);
  // Working on a copy keeps write_base to this one pass; params_ itself holds 0 there.
  GrainPassParams record = params_;
  record.write_base = write_base;
  gpu::Bindings b;
  // The order is the binding order and must match the buffer lists in add_grain_kernels: source,
  // output, then the extras as the caller lists them.
  b.buffers = {source.buffer, out->buffer};
  for (auto& buffer : extra) b.buffers.push_back(std::move(buffer));
  b.set_params(record);
  // The kernel variant follows the source's precision, as the output frame does, so both arrays
  // hold the element type it expects.
  gpu::run_compute_pass(ctx_, ctx_.kernel(pass, source.half), b, groups_x_, groups_y_, pass);
  return out;
}

std::shared_ptr<gpu::DeviceFrame> GrainPasses::draw(const gpu::DeviceFrame& input,
                                                    std::shared_ptr<gpu::DeviceFrame>* base) {
  // Without a base the kernel writes none: a four-byte stand-in fills its binding.
  std::shared_ptr<gpu::GpuBuffer> base_buffer;
  if (base) {
    *base = gpu::frame_like(ctx_, height_, width_, input.half);
    base_buffer = (*base)->buffer;
  } else {
    base_buffer = gpu::pooled_buffer(ctx_, 4, gpu::kFrameUsage);
  }
  return run("grain draw", input, {xs_, ys_, std::move(base_buffer)}, base ? 1u : 0u);
}

std::shared_ptr<gpu::DeviceFrame> GrainPasses::luma(const gpu::DeviceFrame& grained,
                                                    const gpu::DeviceFrame& base,
                                                    const gpu::DeviceFrame& clean) {
  return run("grain luma", grained, {xs_, ys_, base.buffer, clean.buffer});
}

std::shared_ptr<gpu::DeviceFrame> GrainPasses::extract(const gpu::DeviceFrame& grained,
                                                       const gpu::DeviceFrame& base) {
  return run("grain extract", grained, {base.buffer});
}

std::shared_ptr<gpu::DeviceFrame> GrainPasses::recombine(const gpu::DeviceFrame& grain,
                                                         const gpu::DeviceFrame& local,
                                                         const gpu::DeviceFrame& base) {
  return run("grain recombine", grain, {local.buffer, base.buffer});
}

std::shared_ptr<gpu::DeviceFrame> GrainPasses::sharpen_whole_field(const gpu::DeviceFrame& field,
                                                                   const gpu::DeviceFrame& local) {
  const std::uint64_t groups = std::uint64_t{groups_x_} * groups_y_;
  // Six floats for each workgroup of the dispatch: 100 groups need 600 floats, or 2400 bytes.
  auto sums = gpu::pooled_buffer(ctx_, groups * 6 * sizeof(float), gpu::kFrameUsage);
  auto masked = run("grain mask", field, {local.buffer, sums});
  GrainPassParams totals = params_;
  // The totals pass runs over the groups' sums, not over pixels, so n becomes the group count. It
  // is a single workgroup that has sums as its only array and must run between mask, which fills
  // them, and finish, which reads them.
  totals.n = static_cast<std::uint32_t>(groups);
  gpu::Bindings b;
  b.buffers = {sums};
  b.set_params(totals);
  gpu::run_compute_pass(ctx_, ctx_.kernel("grain totals"), b, 1, 1, "grain totals");
  return run("grain finish", *masked, {sums});
}

// Ends the whole-field texture when acutance is off; the minimum comes from the parameter block,
// so no extra array is bound.
std::shared_ptr<gpu::DeviceFrame> GrainPasses::defog(const gpu::DeviceFrame& field) {
  return run("grain defog", field, {});
}

}  // namespace tintaver::film_simulation

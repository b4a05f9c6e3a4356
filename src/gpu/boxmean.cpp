/*
 * Records one pass along one axis into the caller's encoder and leaves submission to the caller,
 * so a mean over both axes takes two calls, the second reading what the first wrote.
 */
#include "gpu/boxmean.hpp"

#include <fmt/format.h>

#include "gpu/context.hpp"
#include "gpu/passes.hpp"

namespace tintaver::gpu {

void box_mean_gpu(Encoder& encoder, unsigned bands, const std::shared_ptr<GpuBuffer>& src,
                  const std::shared_ptr<GpuBuffer>& dst, std::uint32_t w, std::uint32_t h,
                  std::uint32_t radius, BoxAxis axis) {
  GpuContext& ctx = encoder.context();
  const std::uint64_t n = std::uint64_t{w} * h;
  const Workgroups g = workgroups_1d(n, ctx.limits().max_workgroups_per_dimension);
  // Here n counts cells, not floats; the band count reaches the kernel only through its name
  // below.
  BoxMeanParams record{static_cast<std::uint32_t>(n),
                       g.row_stride,
                       w,
                       h,
                       static_cast<std::int32_t>(radius),
                       static_cast<std::uint32_t>(axis),
                       0,
                       0};
  Bindings b;
  b.buffers = {src, dst};
  b.set_params(record);
  dispatch_compute(encoder, ctx.kernel(fmt::format("box mean {}", bands)), b, g.x, g.y, "box mean");
}

}  // namespace tintaver::gpu

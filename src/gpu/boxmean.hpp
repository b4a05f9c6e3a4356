// The separable box mean of a grid of float cells ("box mean {bands}"): each cell
// the mean of the 2 x radius + 1 cells along one axis, positions clamped to the grid.
#pragma once

#include <cstdint>
#include <memory>
#include <tuple>

#include "gpu/uniform_block.hpp"

namespace tintaver::gpu {

class Encoder;
struct GpuBuffer;

enum class BoxAxis : std::uint32_t { X = 0, Y = 1 };

// The uniform record of "box mean {bands}".
struct BoxMeanParams {
  std::uint32_t n, row_stride, w, h;
  std::int32_t radius;
  std::uint32_t axis, pad0, pad1;

  static constexpr auto uniform_fields() {
    using R = BoxMeanParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("w", &R::w, "uint"), uniform_field("h", &R::h, "uint"),
                      uniform_field("radius", &R::radius, "int"), uniform_field("axis", &R::axis, "uint"),
                      uniform_field("pad0", &R::pad0, "uint"), uniform_field("pad1", &R::pad1, "uint"));
  }
};

// Records one pass of the box mean over a w x h grid of `bands` floats a cell
// (2, 4 or 6) from src into dst, labelled "box mean".
void box_mean_gpu(Encoder& encoder, unsigned bands, const std::shared_ptr<GpuBuffer>& src,
                  const std::shared_ptr<GpuBuffer>& dst, std::uint32_t w, std::uint32_t h,
                  std::uint32_t radius, BoxAxis axis);

}  // namespace tintaver::gpu

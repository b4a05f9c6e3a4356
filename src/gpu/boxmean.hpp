// The separable box mean of a grid of float cells ("box mean {bands}"): each cell
// the mean of the 2 x radius + 1 cells along one axis, positions clamped to the grid.
#pragma once

#include <cstdint>
#include <memory>

namespace tintaver::gpu {

class Encoder;
struct GpuBuffer;

enum class BoxAxis : std::uint32_t { X = 0, Y = 1 };

// Records one pass of the box mean over a w x h grid of `bands` floats a cell
// (2, 4 or 6) from src into dst, labelled "box mean".
void box_mean_gpu(Encoder& encoder, unsigned bands, const std::shared_ptr<GpuBuffer>& src,
                  const std::shared_ptr<GpuBuffer>& dst, std::uint32_t w, std::uint32_t h,
                  std::uint32_t radius, BoxAxis axis);

}  // namespace tintaver::gpu

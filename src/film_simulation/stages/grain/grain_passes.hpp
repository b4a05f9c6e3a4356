// The grain stage's passes on the device: the Gaussian moment draw of developed grain from
// a film's curve tables with the hashed normal of the CPU synthesis, the shared-noise
// blend, the grain's extraction and recombination, the whole-field adjacency mask with
// its per-channel normalisation reduced on the device, and the defog.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "gpu/device_frame.hpp"
#include "gpu/uniform_block.hpp"

namespace tintaver::gpu {
class GpuContext;
struct GpuBuffer;
}  // namespace tintaver::gpu

namespace tintaver::film_simulation {

struct GrainParams;

// What the grain kernels read of the film: per channel its total curve (times the
// curve sign) and each sub-layer's curve at the same `points` samples, and per channel
// and sub-layer (at most 4; unused entries 0) the density floor, the ceiling and one
// over the particle count; the channels' random streams and dye-cloud radii in pixels
// (0 where a channel is not blurred).
struct GrainGpuTables {
  std::vector<float> xs;  // [c * points + i]
  std::vector<float> ys;  // [(c * sublayers + s) * points + i]
  std::uint32_t points = 0;
  std::uint32_t sublayers = 0;
  std::array<std::array<float, 4>, 3> floor{}, ceiling{}, inv_particles{};
  float sign = 1.0f;
  std::array<float, 3> uniformity{};
  std::array<std::uint32_t, 3> stream{};
  std::array<float, 3> radius{};
  std::array<float, 3> density_min{};
};

// The uniform block of every grain pass: the draw's tables and the stage's parameters
// as the kernels read them, then the frame's origin in the picture; the kernels'
// ELEMENT_FIELDS are printed from its field list. The origin places
// the frame in the whole picture: the random numbers follow picture coordinates, so
// that a region draws the grain of the whole render.
struct GrainPassParams {
  std::uint32_t n, row_stride, width, points, sublayers;
  float sign;
  std::uint32_t write_base;
  float luma;
  std::array<std::uint32_t, 4> stream;
  std::array<float, 4> uniformity, density_min, acutance;
  std::array<std::array<float, 4>, 3> floor, ceiling, inv_particles;
  std::array<std::uint32_t, 4> origin;

  static constexpr auto uniform_fields() {
    using P = GrainPassParams;
    using gpu::uniform_field;
    return std::tuple(
        uniform_field("n", &P::n, "uint"), uniform_field("row_stride", &P::row_stride, "uint"),
        uniform_field("width", &P::width, "uint"), uniform_field("points", &P::points, "uint"),
        uniform_field("sublayers", &P::sublayers, "uint"), uniform_field("sign", &P::sign, "float"),
        uniform_field("write_base", &P::write_base, "uint"), uniform_field("luma", &P::luma, "float"),
        uniform_field("stream", &P::stream, "uvec4"), uniform_field("uniformity", &P::uniformity, "vec4"),
        uniform_field("density_min", &P::density_min, "vec4"),
        uniform_field("acutance", &P::acutance, "vec4"), uniform_field("floors", &P::floor, "vec4"),
        uniform_field("ceiling", &P::ceiling, "vec4"),
        uniform_field("inv_particles", &P::inv_particles, "vec4"),
        uniform_field("origin", &P::origin, "uvec4"));
  }
};

// The tables uploaded ("grain curve x", "grain curve y") and the dispatch of one frame
// size: every grain pass of a run records through it.
class GrainPasses {
 public:
  // Reads the share of common noise, the acutance (none while it is off) and the
  // frame's origin from `p`.
  GrainPasses(gpu::GpuContext& ctx, const GrainGpuTables& tables, const GrainParams& p, std::size_t height,
              std::size_t width);

  // "grain draw": the drawn densities, and with `base` also the clean densities plus
  // the film's minimum into *base.
  std::shared_ptr<gpu::DeviceFrame> draw(const gpu::DeviceFrame& input,
                                         std::shared_ptr<gpu::DeviceFrame>* base);
  // "grain luma": a share of the three channels' normalised noise made common.
  std::shared_ptr<gpu::DeviceFrame> luma(const gpu::DeviceFrame& grained, const gpu::DeviceFrame& base,
                                         const gpu::DeviceFrame& clean);
  // "grain extract": grained - base.
  std::shared_ptr<gpu::DeviceFrame> extract(const gpu::DeviceFrame& grained, const gpu::DeviceFrame& base);
  // "grain recombine": grain + acutance (grain - local) + base - the film's minimum.
  std::shared_ptr<gpu::DeviceFrame> recombine(const gpu::DeviceFrame& grain, const gpu::DeviceFrame& local,
                                              const gpu::DeviceFrame& base);
  // "grain mask", "grain totals", "grain finish": the adjacency mask of the field
  // against its local mean, each channel rescaled to keep the sum of its clipped
  // densities, less the film's minimum.
  std::shared_ptr<gpu::DeviceFrame> sharpen_whole_field(const gpu::DeviceFrame& field,
                                                        const gpu::DeviceFrame& local);
  // "grain defog": field - the film's minimum.
  std::shared_ptr<gpu::DeviceFrame> defog(const gpu::DeviceFrame& field);

  const GrainPassParams& params() const { return params_; }

 private:
  // One pass of a grain kernel: source at binding 0 of the arrays, a new frame at 1,
  // then the extra arrays; its own uniform block.
  std::shared_ptr<gpu::DeviceFrame> run(std::string_view pass, const gpu::DeviceFrame& source,
                                        std::vector<std::shared_ptr<gpu::GpuBuffer>> extra,
                                        std::uint32_t write_base = 0);

  gpu::GpuContext& ctx_;
  GrainPassParams params_{};
  std::uint32_t groups_x_ = 0, groups_y_ = 0;
  std::size_t height_ = 0, width_ = 0;
  std::shared_ptr<gpu::GpuBuffer> xs_, ys_;
};

}  // namespace tintaver::film_simulation

// The fused per-pixel chain: up to five steps evaluated in one pass that reads its
// input once and writes one output: a device frame, packed 8-bit pixels or the
// display texture; a frame may have the film density stage's inhibitor release
// forked beside it. And the pending chain, one step held with its input until a
// reader needs its result.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/device_frame.hpp"
#include "gpu/steps.hpp"
#include "util/frame_memory.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {

class GpuContext;
struct RenderTarget;
struct KernelSource;

inline constexpr std::size_t kMaxChainSteps = 5;

// The release and reception of the film's DIR couplers: silver = offset + sign x
// density; released = Langmuir(silver; donor knee, donor reference); inhibitor[m] =
// the sum over donors k of released[k] x matrix[k][m]. Reception is
// Langmuir(inhibitor; receiver knee, receiver reference). The release is the kernel
// include file "dir_release.glsl", which the fork below and the film density stage's
// passes share.
struct DirParams {
  std::array<float, 3> silver_offset{};
  float silver_sign = 1.0f;
  std::array<float, 3> donor_knee{}, donor_reference{};
  std::array<float, 3> receiver_knee{}, receiver_reference{};
  std::array<std::array<float, 3>, 3> matrix{};  // donor row, receiver column
};

// What the stage after a chain asks it to write beside its result: the inhibitor the
// film's DIR couplers release from the chain's final values, read in log10 through
// the film's own curves and clamped at 0 (the release of `DirParams`; its receiving
// side is not read). With `rows` of 2 or more the release is also averaged down
// bands of that many rows of each column, the first decimation of its blur.
struct Fork {
  std::uint32_t rows = 1;
  std::shared_ptr<const CurveTables> curves;
  DirParams release;
};

// "a chain of {} steps does not fit" unless the list keeps to five steps, two
// tables (at most one of them read through a shaper, which takes the second table
// slot), two curves (one beside a fork, whose curves take the second slot), and
// one each of gain, boost, selective and colorize.
Status check_chain(const std::vector<Step>& steps, bool forked = false);

// The steps over every pixel of the frame, into a new frame of its shape and
// precision ("pointwise chain").
Result<std::shared_ptr<DeviceFrame>> run_pointwise_chain(GpuContext& ctx, const DeviceFrame& input,
                                                         const std::vector<Step>& steps);
// The chain's frame with its fork: the release per pixel and, for a banded fork,
// its band means (ceil(height / rows) x width).
struct ForkedFrames {
  std::shared_ptr<DeviceFrame> frame, release, band_means;
};
// The steps and the fork's release over every pixel: "pointwise chain", or with
// bands "pointwise chain (banded)", one lane a column of a band.
Result<ForkedFrames> run_pointwise_chain_output(GpuContext& ctx, const DeviceFrame& input,
                                                const std::vector<Step>& steps, const Fork& fork);
// The steps into RGBA bytes, each channel by the byte finish's rule and alpha 255
// ("pointwise chain (bytes)"), read back.
Result<PictureBytes> run_pointwise_chain_bytes(GpuContext& ctx, const DeviceFrame& input,
                                               const std::vector<Step>& steps);
// The steps into the display texture of the frame's size, its levels reduced
// ("pointwise chain (texture)"); the texture holds the bytes of the byte finish.
Result<std::shared_ptr<RenderTarget>> run_pointwise_chain_texture(GpuContext& ctx, const DeviceFrame& input,
                                                                  const std::vector<Step>& steps);
// The steps at every point of a `resolution`^3 lattice into the RGBA32F storage view
// `table` ("chain bake"): point (x, y, z) takes its input from `axes`, the three axes'
// 32-bit values one after another, and stores its result with alpha 0. `keep` holds
// the table until the pass has run.
Status bake_chain(GpuContext& ctx, const std::shared_ptr<GpuBuffer>& axes, std::uint32_t resolution,
                  VkImageView table, const std::shared_ptr<const void>& keep, const std::vector<Step>& steps);
// One step held with its input; its result is made once, on first need.
std::shared_ptr<PendingChain> make_pending(Step step, std::shared_ptr<DeviceFrame> input);
const Step& pending_step(const PendingChain& pending);
const std::shared_ptr<DeviceFrame>& pending_input(const PendingChain& pending);

// The chain kernel's families, of the kernel file "chain.comp": the frame, banded,
// byte and texture outputs in 32-bit and, with half precision, 16-bit form, and the
// bake in 32-bit form.
void add_chain_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses);

}  // namespace tintaver::gpu

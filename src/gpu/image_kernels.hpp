// Shared per-pixel kernels the stages dispatch on device frames: the crop of a
// rectangle, a weighted combination of two frames, a per-channel scale (which keeps
// pixels at a sensor ceiling neutral), per-channel curve look-up, and the application
// of a baked 3-D colour table. Each allocates its
// output from the buffer pool, records one labelled pass and returns a new frame of
// the input's precision.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gpu/device_frame.hpp"
#include "util/result.hpp"

namespace tintaver::gpu {

class GpuContext;
struct KernelMacro;

// A new pooled frame of this shape and precision, its samples unwritten.
std::shared_ptr<DeviceFrame> frame_like(GpuContext& ctx, std::size_t height, std::size_t width, bool half);

struct SubRect {
  std::uint32_t x0 = 0, y0 = 0, width = 0, height = 0;
};

// The rectangle of the frame, or "{}x{} at ({}, {}) is not inside a {}x{} frame".
Result<std::shared_ptr<DeviceFrame>> crop_sub_rect_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                       SubRect rect);

// a x k0 + b x k1 per channel, or "combining a {}x{} frame with a {}x{} one".
Result<std::shared_ptr<DeviceFrame>> combine_frames_gpu(GpuContext& ctx, const DeviceFrame& a,
                                                        const DeviceFrame& b, std::array<float, 3> k0,
                                                        std::array<float, 3> k1);

// Every pixel lifted by the highlight boost's curve ("boost"): its protected level,
// the rate above it, the exponent at the ceiling and the lift multiplier.
std::shared_ptr<DeviceFrame> highlight_boost_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                 const std::array<float, 4>& curve);

// 10^v of every sample ("print diffusion 10^x").
std::shared_ptr<DeviceFrame> exp10_frame_gpu(GpuContext& ctx, const DeviceFrame& frame);
// log10(max(mix x scattered + (1 - mix) x plain, 0) + 1e-10) of every sample ("print
// diffusion log10"; a NaN mix counts as 0), or "combining a {}x{} frame with a {}x{} one".
Result<std::shared_ptr<DeviceFrame>> mix_to_log10_gpu(GpuContext& ctx, const DeviceFrame& plain,
                                                      const DeviceFrame& scattered, float mix);

// The share of its channel of the clip white from which a scaled pixel gives way to
// neutral: as the pixel's largest share runs from there to 1, the pixel blends to the
// mean of its scaled channels along a smoothstep, so that light the sensor clipped
// stays white under any channel gains.
inline constexpr float kClipKnee = 0.75f;

// Every sample times its channel's factor ("channel scale"); with a clip white,
// pixels near it end neutral as above.
std::shared_ptr<DeviceFrame> channel_scale_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                               std::array<float, 3> factors,
                                               const std::optional<std::array<float, 3>>& clip_white);

// The clip white as the kernels' uniform: its three channels and 1, or zeros for none.
std::array<float, 4> clip_uniform(const std::optional<std::array<float, 3>>& clip_white);

// One channel's curve: its samples, and the first x with the inverse step that seed
// the interval search (the search corrects a seed from an uneven axis).
struct CurveSamples {
  std::vector<float> xs, ys;
  float first = 0, inv_step = 0;
};

// The three channels' curves on the device: "curve x" and "curve y" with every
// channel's samples concatenated red, green, blue.
struct CurveTables {
  std::shared_ptr<GpuBuffer> x, y;
  std::array<std::uint32_t, 3> offset{}, count{};
  std::array<float, 3> first{}, inv_step{};
};
CurveTables upload_curves(GpuContext& ctx, const std::array<CurveSamples, 3>& curves);

// What a curve reads: the sample, its log10, or its log10 minus another frame's sample.
enum class CurveInput : std::uint32_t { Value = 0, Log10 = 1, Log10Less = 2 };

// max(curve(query), 0) per channel ("curves"); `other` is read with Log10Less only
// and must then have the frame's size.
Result<std::shared_ptr<DeviceFrame>> apply_curves_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                      const CurveTables& tables, CurveInput input,
                                                      const DeviceFrame* other = nullptr);

// A baked table as the host holds it: n^3 triples, the first channel fastest, with
// its input warp (65,536 grid coordinates) and input box.
struct LutData {
  std::uint32_t resolution = 0;
  const std::vector<std::array<float, 3>>* table = nullptr;
  const std::vector<float>* pq = nullptr;
  bool uniform_grid = false;
  std::array<float, 3> input_min{}, inv_range{};
};

// A baked table on the device: a resolution^3 RGBA32F texture "lut3d" and the "pq" warp.
struct GpuLut {
  // The context the table lives on: held by a table that others keep, by address only
  // (`kept_by`) for a table the context keeps itself.
  std::shared_ptr<GpuContext> context;
  GpuContext* kept_by = nullptr;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  std::shared_ptr<GpuBuffer> pq;
  std::uint32_t resolution = 0;
  bool uniform_grid = false;
  std::array<float, 3> input_min{}, inv_range{};

  GpuLut() = default;
  GpuLut(const GpuLut&) = delete;
  GpuLut& operator=(const GpuLut&) = delete;
  ~GpuLut();
};
std::shared_ptr<const GpuLut> upload_lut3d(GpuContext& ctx, const LutData& lut);

// An n^3 RGBA32F table texture in the general layout, its contents unwritten, which a
// pass may also write as a storage image when `storage` holds; the caller destroys it.
struct TableImage {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
};
TableImage create_table_image(GpuContext& ctx, std::uint32_t n, bool storage = false);
// A table on the device around a texture of `create_table_image` (which it destroys)
// with the warp `pq` uploaded beside it.
std::shared_ptr<GpuLut> adopt_table_image(GpuContext& ctx, const TableImage& image, std::uint32_t n,
                                          std::span<const float> pq);

// How a table is read: the sampler's trilinear filter, tetrahedrally from its eight
// corners, or trilinearly from its eight corners (a device without filterable f32
// textures).
enum class TableRead : std::uint32_t { Sampled = 0, Tetrahedral = 1, Loaded = 2 };
// The read of a table interpolated tetrahedrally or trilinearly on this device.
TableRead table_read(const GpuContext& ctx, bool tetrahedral);

// Every pixel through the table ("lut3d").
std::shared_ptr<DeviceFrame> apply_lut3d_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                             const std::shared_ptr<const GpuLut>& lut, TableRead read);

// The macros of the kernel include file "clip_neutral.glsl" (the blend toward neutral
// near the clip white, `clip_uniform`): CLIP_KNEE, the knee above, and CLIP_INV_SPAN.
std::vector<KernelMacro> clip_neutral_macros();

}  // namespace tintaver::gpu

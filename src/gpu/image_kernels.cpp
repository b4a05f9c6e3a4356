/*
 * Runs per-pixel compute passes on device frames and manages the 3-D table textures one of them
 * reads. A pass takes its output from `frame_like`, its pixel count and workgroups from `grid_of`,
 * then fills a uniform record, binds buffers and dispatches a kernel by name. That name, the
 * buffer order and the record must agree with what `add_image_kernels` registers, since the two
 * sides meet only there. Tables go from `create_table_image` through `adopt_table_image`, which
 * takes ownership, to `apply_lut3d_gpu`; the last owner's release queues their destruction behind
 * submitted work.
 */
#include "gpu/image_kernels.hpp"

#include <cstring>
#include <span>
#include <tuple>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/shaders.hpp"
#include "gpu/uniform_block.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {
namespace {

// The extent of one pass: `groups.x` and `groups.y` go to the dispatch, while `n` and
// `groups.row_stride` travel in the uniform record.
struct Grid {
  std::uint64_t n;
  Workgroups groups;
};

// Counts pixels, not samples: a 1080 x 1920 frame gives n = 2,073,600. Pass the frame whose pixels
// are to be written, which for a crop is the output and not the source.
Grid grid_of(const GpuContext& ctx, const DeviceFrame& frame) {
  const std::uint64_t n = std::uint64_t{frame.height} * frame.width;
  return {n, workgroups_1d(n, ctx.limits().max_workgroups_per_dimension)};
}

// The records declare their triples as vec4, so a fourth lane is added; it is zero and carries no
// data.
std::array<float, 4> widen(const std::array<float, 3>& v) {
  return {v[0], v[1], v[2], 0.0f};
}
std::array<std::uint32_t, 4> widen(const std::array<std::uint32_t, 3>& v) {
  return {v[0], v[1], v[2], 0u};
}

// The two widths and the corner are what it takes to map an output pixel to a source pixel. With
// pixels stored row by row, dst_width 4, src_width 100 and corner (10, 2), output index 5 is row
// 1, column 1, so source index 3 x 100 + 11 = 311. The pads round the record up to 32 bytes.
struct SubRectParams {
  std::uint32_t n, row_stride, dst_width, src_width, x0, y0, pad0, pad1;

  // Pairs each member with the name and GLSL type the kernel sees, in member order. A member
  // added, moved or retyped above must change here as well; the same holds for the records below.
  static constexpr auto uniform_fields() {
    using R = SubRectParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("dst_width", &R::dst_width, "uint"),
                      uniform_field("src_width", &R::src_width, "uint"), uniform_field("x0", &R::x0, "uint"),
                      uniform_field("y0", &R::y0, "uint"), uniform_field("pad0", &R::pad0, "uint"),
                      uniform_field("pad1", &R::pad1, "uint"));
  }
};

// The two pads put k0 at byte 16, because a vec4 in a uniform block starts on a multiple of 16; k1
// follows at 32.
struct CombineParams {
  std::uint32_t n, row_stride, pad0, pad1;
  std::array<float, 4> k0, k1;

  static constexpr auto uniform_fields() {
    using R = CombineParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("pad0", &R::pad0, "uint"), uniform_field("pad1", &R::pad1, "uint"),
                      uniform_field("k0", &R::k0, "vec4"), uniform_field("k1", &R::k1, "vec4"));
  }
};

// Four scalars fill the first 16 bytes so that `curve` lands on a vec4 boundary.
struct BoostParams {
  std::uint32_t n, row_stride, pad0, pad1;
  std::array<float, 4> curve;

  static constexpr auto uniform_fields() {
    using R = BoostParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("pad0", &R::pad0, "uint"), uniform_field("pad1", &R::pad1, "uint"),
                      uniform_field("curve", &R::curve, "vec4"));
  }
};

// Holds only the extent of the pass, as 10^v takes no parameter; the pads fill one 16-byte row.
struct IntoLinearParams {
  std::uint32_t n, row_stride, pad0, pad1;

  static constexpr auto uniform_fields() {
    using R = IntoLinearParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("pad0", &R::pad0, "uint"), uniform_field("pad1", &R::pad1, "uint"));
  }
};

struct OutOfLinearParams {
  std::uint32_t n, row_stride;
  float mix;
  std::uint32_t pad0;

  static constexpr auto uniform_fields() {
    using R = OutOfLinearParams;
    // The member `mix` reaches the shader as "mix_share", which leaves GLSL's built-in mix() free
    // for use there.
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("mix_share", &R::mix, "float"), uniform_field("pad0", &R::pad0, "uint"));
  }
};

// The fourth lane of `clip` is a flag, 1 with a clip white and 0 without, as `clip_uniform` fills
// it; the fourth lane of `factor` is plain padding.
struct ChannelScaleParams {
  std::uint32_t n, row_stride, pad0, pad1;
  std::array<float, 4> factor, clip;

  static constexpr auto uniform_fields() {
    using R = ChannelScaleParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("pad0", &R::pad0, "uint"), uniform_field("pad1", &R::pad1, "uint"),
                      uniform_field("factor", &R::factor, "vec4"), uniform_field("clip", &R::clip, "vec4"));
  }
};

// `offset` and `count` cut each channel's run out of the concatenated sample buffers, and
// `input_mode` is the numeric value of CurveInput. Renumbering that enum changes what the shader
// receives.
struct CurvesApplyParams {
  std::uint32_t n, row_stride, input_mode, pad1;
  std::array<std::uint32_t, 4> offset, count;
  std::array<float, 4> first, inv_step;

  static constexpr auto uniform_fields() {
    using R = CurvesApplyParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("input_mode", &R::input_mode, "uint"),
                      uniform_field("pad1", &R::pad1, "uint"), uniform_field("offset", &R::offset, "uvec4"),
                      uniform_field("count", &R::count, "uvec4"), uniform_field("first", &R::first, "vec4"),
                      uniform_field("inv_step", &R::inv_step, "vec4"));
  }
};

// Eight 4-byte scalars, three of them pads, come to 32 bytes, so the two vec4 members start at 32
// and 48. `read` is the numeric value of TableRead, and the flag `uniform_grid` travels as 0 or 1.
struct Lut3dApplyParams {
  std::uint32_t n, row_stride;
  float resolution;
  std::uint32_t uniform_grid, read, pad0, pad1, pad2;
  std::array<float, 4> input_min, inv_range;

  static constexpr auto uniform_fields() {
    using R = Lut3dApplyParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("resolution", &R::resolution, "float"),
                      uniform_field("uniform_grid", &R::uniform_grid, "uint"),
                      uniform_field("read", &R::read, "uint"), uniform_field("pad0", &R::pad0, "uint"),
                      uniform_field("pad1", &R::pad1, "uint"), uniform_field("pad2", &R::pad2, "uint"),
                      uniform_field("input_min", &R::input_min, "vec4"),
                      uniform_field("inv_range", &R::inv_range, "vec4"));
  }
};

}  // namespace

// The optional size is dereferenced unchecked, so the shape must be one whose byte count does not
// overflow. The shapes passed in here come from an existing frame or from a rectangle checked to
// lie inside one.
std::shared_ptr<DeviceFrame> frame_like(GpuContext& ctx, std::size_t height, std::size_t width, bool half) {
  auto buffer = pooled_buffer(ctx, *frame_buffer_bytes(height, width, half), kFrameUsage);
  return std::make_shared<DeviceFrame>(DeviceFrame{std::move(buffer), height, width, half});
}

// Both macros come from the one constant so the shader's ramp ends exactly at 1. With a knee of
// 0.75 the inverse span is 1 / 0.25 = 4, and a share of 0.875 sits at (0.875 - 0.75) x 4 = 0.5. A
// knee of 1 would divide by zero.
std::vector<KernelMacro> clip_neutral_macros() {
  return {{"CLIP_KNEE", print_f32(kClipKnee)}, {"CLIP_INV_SPAN", print_f32(1.0f / (1.0f - kClipKnee))}};
}

// Each family is registered under the name later given to `ctx.kernel`, so renaming one means
// changing its dispatch too. The buffers of an interface are listed in the order in which the
// passes fill `Bindings::buffers`, and the flag is true for those the kernel only reads.
void add_image_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses) {
  // One source and one destination, shared by the four kernels that read a single frame and
  // nothing else.
  const KernelInterface frame_to_frame{{{"src", "texel", true}, {"dst", "texel", false}}, {}};
  add_file_family(out, "sub rect", "image_sub_rect.comp", frame_to_frame, half_precision, device_addresses,
                  {element_fields<SubRectParams>()});
  add_file_family(out, "boost", "image_boost.comp", frame_to_frame, half_precision, device_addresses,
                  {element_fields<BoostParams>()});
  add_file_family(out, "combine", "image_combine.comp",
                  {{{"a", "texel", true}, {"b", "texel", true}, {"dst", "texel", false}}, {}}, half_precision,
                  device_addresses, {element_fields<CombineParams>()});
  add_file_family(out, "print diffusion into linear", "image_into_linear.comp", frame_to_frame,
                  half_precision, device_addresses, {element_fields<IntoLinearParams>()});
  add_file_family(out, "print diffusion out of linear", "image_out_of_linear.comp",
                  {{{"plain", "texel", true}, {"scattered", "texel", true}, {"dst", "texel", false}}, {}},
                  half_precision, device_addresses, {element_fields<OutOfLinearParams>()});
  // This family needs the clip macros as well as the record's fields, so the two sets are joined
  // instead of passing the fields alone.
  add_file_family(out, "channel scale", "image_channel_scale.comp", frame_to_frame, half_precision,
                  device_addresses, with_element_fields<ChannelScaleParams>(clip_neutral_macros()));
  // "other" is part of the interface for every input mode, so `apply_curves_gpu` has to bind a
  // buffer there even when no second frame is read.
  add_file_family(out, "curves apply", "image_curves_apply.comp",
                  {{{"src", "texel", true},
                    {"dst", "texel", false},
                    {"curve_x", "float", true},
                    {"curve_y", "float", true},
                    {"other", "texel", true}},
                   {}},
                  half_precision, device_addresses, {element_fields<CurvesApplyParams>()});
  // The table is the one combined image sampler of the interface; the warp is an ordinary float
  // buffer after the two frames.
  add_file_family(out, "lut3d apply", "image_lut3d_apply.comp",
                  {{{"src", "texel", true}, {"dst", "texel", false}, {"pq", "float", true}},
                   {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}},
                  half_precision, device_addresses, {element_fields<Lut3dApplyParams>()});
}

Result<std::shared_ptr<DeviceFrame>> crop_sub_rect_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                       SubRect rect) {
  // The sums are taken in 64 bits: with x0 = 4,294,967,295 and width 2 a 32-bit sum would wrap to
  // 1 and pass. A rectangle that ends exactly at the frame's edge is accepted, an empty one is
  // not.
  if (rect.width == 0 || rect.height == 0 || std::uint64_t{rect.x0} + rect.width > frame.width ||
      std::uint64_t{rect.y0} + rect.height > frame.height)
    return error("{}x{} at ({}, {}) is not inside a {}x{} frame", rect.width, rect.height, rect.x0, rect.y0,
                 frame.width, frame.height);
  auto out = frame_like(ctx, rect.height, rect.width, frame.half);
  // The grid covers the output, so only the rectangle's pixels are dispatched.
  const Grid g = grid_of(ctx, *out);
  SubRectParams record{static_cast<std::uint32_t>(g.n),
                       g.groups.row_stride,
                       rect.width,
                       static_cast<std::uint32_t>(frame.width),
                       rect.x0,
                       rect.y0,
                       0,
                       0};
  Bindings b;
  b.buffers = {frame.buffer, out->buffer};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("sub rect", frame.half), b, g.groups.x, g.groups.y, "sub rect");
  return out;
}

Result<std::shared_ptr<DeviceFrame>> combine_frames_gpu(GpuContext& ctx, const DeviceFrame& a,
                                                        const DeviceFrame& b, std::array<float, 3> k0,
                                                        std::array<float, 3> k1) {
  // Differing sizes come back as an error the caller can handle, while differing precision goes to
  // `stop` as a mistake in the calling code.
  if (a.height != b.height || a.width != b.width)
    return error("combining a {}x{} frame with a {}x{} one", a.height, a.width, b.height, b.width);
  // One kernel variant, chosen by `a.half`, reads both inputs with the same texel type, so a frame
  // of the other precision would be misread.
  if (a.half != b.half) stop("combined frames share their precision");
  auto out = frame_like(ctx, a.height, a.width, a.half);
  const Grid g = grid_of(ctx, a);
  CombineParams record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, 0, 0, widen(k0), widen(k1)};
  Bindings bind;
  // The order ties k0 to `a` and k1 to `b`; swapping the first two buffers swaps the weights.
  bind.buffers = {a.buffer, b.buffer, out->buffer};
  bind.set_params(record);
  run_compute_pass(ctx, ctx.kernel("combine", a.half), bind, g.groups.x, g.groups.y, "combine");
  return out;
}

std::shared_ptr<DeviceFrame> highlight_boost_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                 const std::array<float, 4>& curve) {
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  const Grid g = grid_of(ctx, frame);
  BoostParams record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, 0, 0, curve};
  // 16 bytes of scalars plus one vec4. The assertion stops a changed member from silently shifting
  // what the shader reads.
  static_assert(sizeof(record) == 32);
  Bindings b;
  b.buffers = {frame.buffer, out->buffer};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("boost", frame.half), b, g.groups.x, g.groups.y, "boost");
  return out;
}

// The counterpart of `mix_to_log10_gpu`: log values become linear here and return to log10 there.
// The kernel name and the pass label differ, and only the name selects the kernel.
std::shared_ptr<DeviceFrame> exp10_frame_gpu(GpuContext& ctx, const DeviceFrame& frame) {
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  const Grid g = grid_of(ctx, frame);
  IntoLinearParams record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, 0, 0};
  Bindings b;
  b.buffers = {frame.buffer, out->buffer};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("print diffusion into linear", frame.half), b, g.groups.x, g.groups.y,
                   "print diffusion 10^x");
  return out;
}

// Takes the same checks as `combine_frames_gpu`. `mix` is the share of the scattered frame, so
// 0.25 weighs it by 0.25 and the plain one by 0.75; the buffer order below keeps those roles.
Result<std::shared_ptr<DeviceFrame>> mix_to_log10_gpu(GpuContext& ctx, const DeviceFrame& plain,
                                                      const DeviceFrame& scattered, float mix) {
  if (plain.height != scattered.height || plain.width != scattered.width)
    return error("combining a {}x{} frame with a {}x{} one", plain.height, plain.width, scattered.height,
                 scattered.width);
  if (plain.half != scattered.half) stop("combined frames share their precision");
  auto out = frame_like(ctx, plain.height, plain.width, plain.half);
  const Grid g = grid_of(ctx, plain);
  OutOfLinearParams record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, mix, 0};
  Bindings b;
  b.buffers = {plain.buffer, scattered.buffer, out->buffer};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("print diffusion out of linear", plain.half), b, g.groups.x, g.groups.y,
                   "print diffusion log10");
  return out;
}

// The fourth lane tells a given clip white from none, so even a white of (0, 0, 0) stays distinct
// from the all-zero value returned for an empty optional.
std::array<float, 4> clip_uniform(const std::optional<std::array<float, 3>>& clip_white) {
  if (!clip_white) return {};
  return {(*clip_white)[0], (*clip_white)[1], (*clip_white)[2], 1.0f};
}

std::shared_ptr<DeviceFrame> channel_scale_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                               std::array<float, 3> factors,
                                               const std::optional<std::array<float, 3>>& clip_white) {
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  const Grid g = grid_of(ctx, frame);
  ChannelScaleParams record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, 0, 0, widen(factors),
                            clip_uniform(clip_white)};
  Bindings b;
  b.buffers = {frame.buffer, out->buffer};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("channel scale", frame.half), b, g.groups.x, g.groups.y, "channel scale");
  return out;
}

CurveTables upload_curves(GpuContext& ctx, const std::array<CurveSamples, 3>& curves) {
  CurveTables t;
  std::vector<float> xs, ys;
  for (std::size_t c = 0; c < 3; ++c) {
    // One offset and one count per channel serve both buffers, so unequal lengths would shift the
    // y samples of every later channel against their x samples.
    if (curves[c].xs.size() != curves[c].ys.size()) stop("a curve has as many y samples as x samples");
    // The offset must be read before the samples are appended. Curves of 3, 5 and 2 samples get
    // offsets 0, 3 and 8.
    t.offset[c] = static_cast<std::uint32_t>(xs.size());
    t.count[c] = static_cast<std::uint32_t>(curves[c].xs.size());
    t.first[c] = curves[c].first;
    t.inv_step[c] = curves[c].inv_step;
    xs.insert(xs.end(), curves[c].xs.begin(), curves[c].xs.end());
    ys.insert(ys.end(), curves[c].ys.begin(), curves[c].ys.end());
  }
  // Three empty curves still yield bindable buffers, because `upload_floats` writes a single zero
  // for an empty span; their counts stay 0.
  t.x = upload_floats(ctx, xs);
  t.y = upload_floats(ctx, ys);
  return t;
}

Result<std::shared_ptr<DeviceFrame>> apply_curves_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                      const CurveTables& tables, CurveInput input,
                                                      const DeviceFrame* other) {
  // `other` is checked only in this mode and ignored in the rest. It must match in size and also
  // in precision, as the kernel reads both frames with one texel type.
  if (input == CurveInput::Log10Less) {
    if (!other) stop("a curve read against another frame is handed that frame");
    if (other->height != frame.height || other->width != frame.width || other->half != frame.half)
      return error("a curve read against a {}x{} frame takes a {}x{} one", frame.height, frame.width,
                   other->height, other->width);
  }
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  const Grid g = grid_of(ctx, frame);
  CurvesApplyParams record{static_cast<std::uint32_t>(g.n),
                           g.groups.row_stride,
                           static_cast<std::uint32_t>(input),
                           0,
                           widen(tables.offset),
                           widen(tables.count),
                           widen(tables.first),
                           widen(tables.inv_step)};
  static_assert(sizeof(record) == 80);
  Bindings b;
  // The fifth slot falls back to the input frame, which fills the binding without touching
  // `other`, a pointer that may be null in the other modes.
  b.buffers = {frame.buffer, out->buffer, tables.x, tables.y,
               input == CurveInput::Log10Less ? other->buffer : frame.buffer};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("curves apply", frame.half), b, g.groups.x, g.groups.y, "curves");
  return out;
}

GpuLut::~GpuLut() {
  // A table with neither pointer set was not attached to a context and has nothing to release.
  // `context` is destroyed only after this body, so the owner stays valid through the call.
  GpuContext* owner = context ? context.get() : kept_by;
  if (!owner) return;
  // The passes that read the table keep it alive until they have run; its upload may
  // still be queued.
  owner->release_after(owner->submitted(), [device = owner->device(), v = view, i = image, m = memory] {
    // The handles are captured by value because the table object is gone by the time this runs.
    // The view goes before its image, and the image before the memory bound to it.
    vkDestroyImageView(device, v, nullptr);
    vkDestroyImage(device, i, nullptr);
    vkFreeMemory(device, m, nullptr);
  });
}

TableImage create_table_image(GpuContext& ctx, std::uint32_t n, bool storage) {
  TableImage t;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_3D;
  info.format = VK_FORMAT_R32G32B32A32_SFLOAT;
  info.extent = {n, n, n};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Sampled use serves the table lookup and transfer destination serves the staging copy in
  // `upload_lut3d`; storage use is added only for a table that a pass writes itself.
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
               (storage ? VK_IMAGE_USAGE_STORAGE_BIT : 0);
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  check(vkCreateImage(ctx.device(), &info, nullptr, &t.image), "vkCreateImage");
  // Memory has to be bound before the view is created, as Vulkan requires for an ordinary image.
  t.memory = ctx.bind_image_memory(t.image);
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = t.image;
  view.viewType = VK_IMAGE_VIEW_TYPE_3D;
  view.format = VK_FORMAT_R32G32B32A32_SFLOAT;
  // One mip level and one layer: the depth of a 3-D image is part of its extent and does not count
  // as layers.
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  check(vkCreateImageView(ctx.device(), &view, nullptr, &t.view), "vkCreateImageView");
  // A new image is in the undefined layout. This transition is submitted here, ahead of anything
  // the caller submits, so later copies and reads can name the general layout.
  Encoder encoder(ctx);
  encoder.to_general_layout(t.image, 1);
  encoder.submit();
  return t;
}

// Ownership of the three handles passes to the result, so the caller must not destroy them
// afterwards. `uniform_grid`, `input_min` and `inv_range` keep their defaults until the caller
// sets them.
std::shared_ptr<GpuLut> adopt_table_image(GpuContext& ctx, const TableImage& image, std::uint32_t n,
                                          std::span<const float> pq) {
  auto lut = std::make_shared<GpuLut>();
  // `shared_from_this` needs a context already owned by a shared_ptr and throws otherwise.
  lut->context = ctx.shared_from_this();
  lut->resolution = n;
  lut->image = image.image;
  lut->memory = image.memory;
  lut->view = image.view;
  lut->pq = upload_floats(ctx, pq);
  return lut;
}

std::shared_ptr<const GpuLut> upload_lut3d(GpuContext& ctx, const LutData& data) {
  const std::uint32_t n = data.resolution;
  const std::uint64_t entries = std::uint64_t{n} * n * n;
  // Interpolation needs two points along each axis, hence the minimum of 2. The null test of the
  // table must stay before the size test that dereferences it.
  if (n < 2 || !data.table || data.table->size() != entries || !data.pq)
    stop("a table of {} points a side holds {} entries and a warp", n, entries);
  const std::shared_ptr<GpuLut> lut = adopt_table_image(ctx, create_table_image(ctx, n), n, *data.pq);
  lut->uniform_grid = data.uniform_grid;
  lut->input_min = data.input_min;
  lut->inv_range = data.inv_range;

  // Each entry takes four f32 lanes, 16 bytes: a table of 33 points a side has 35,937 entries and
  // needs 574,992 bytes.
  const std::uint64_t bytes = entries * 16;
  // The deleter hands the buffer back to its context, and shared ownership lets the encoder hold
  // it past the end of this function.
  std::shared_ptr<GpuBuffer> staging(
      ctx.create_buffer(bytes, kMapWrite, "lut3d upload").release(),
      [](GpuBuffer* b) { b->context->destroy_buffer(std::unique_ptr<GpuBuffer>(b)); });
  auto* dst = static_cast<float*>(staging->mapped);
  // Entries keep their order, first channel fastest, which matches the x-first order of a
  // buffer-to-image copy. With n = 33, coordinates (1, 2, 0) are entry 1 + 2 x 33 = 67, starting
  // at float 268.
  for (std::uint64_t e = 0; e < entries; ++e) {
    const auto& v = (*data.table)[e];
    dst[4 * e] = v[0];
    dst[4 * e + 1] = v[1];
    dst[4 * e + 2] = v[2];
    // The texture format has four channels, so each triple is padded with a zero.
    dst[4 * e + 3] = 0.0f;
  }
  Encoder encoder(ctx);
  // The zeroed offset, row length and image height mean data from byte 0, tightly packed to the
  // image extent, just as the loop wrote it.
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {n, n, n};
  vkCmdCopyBufferToImage(encoder.cmd(), staging->buffer, lut->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  // Without this the staging buffer would be released on return, possibly before the queued copy
  // has read it.
  encoder.keep(staging);
  encoder.submit();
  return lut;
}

// Tetrahedral reads fetch corners and so work whether or not f32 textures filter; only the
// trilinear choice depends on the device.
TableRead table_read(const GpuContext& ctx, bool tetrahedral) {
  if (tetrahedral) return TableRead::Tetrahedral;
  return ctx.float32_filterable() ? TableRead::Sampled : TableRead::Loaded;
}

std::shared_ptr<DeviceFrame> apply_lut3d_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                             const std::shared_ptr<const GpuLut>& table, TableRead read) {
  const GpuLut& lut = *table;
  // Catches a caller that picks Sampled itself instead of asking `table_read`; a null sampler must
  // not reach the descriptor.
  if (read == TableRead::Sampled && ctx.linear_sampler() == VK_NULL_HANDLE)
    stop("a table is sampled through the linear filter only where f32 textures filter");
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  const Grid g = grid_of(ctx, frame);
  Lut3dApplyParams record{static_cast<std::uint32_t>(g.n),
                          g.groups.row_stride,
                          static_cast<float>(lut.resolution),
                          lut.uniform_grid ? 1u : 0u,
                          static_cast<std::uint32_t>(read),
                          0,
                          0,
                          0,
                          widen(lut.input_min),
                          widen(lut.inv_range)};
  static_assert(sizeof(record) == 64);
  Bindings b;
  b.buffers = {frame.buffer, out->buffer, lut.pq};
  b.set_params(record);
  // The binding is a combined image sampler, so the modes that fetch corners still need a sampler
  // and get the nearest one.
  b.images = {{lut.view, read == TableRead::Sampled ? ctx.linear_sampler() : ctx.nearest_sampler()}};
  // Holds the table for the pass, which the release in `~GpuLut` relies on: the caller may drop
  // its own reference right after this call.
  b.resources = {table};
  run_compute_pass(ctx, ctx.kernel("lut3d apply", frame.half), b, g.groups.x, g.groups.y, "lut3d");
  return out;
}

}  // namespace tintaver::gpu

/*
 * Runs the exposure fusion on the device as a chain of compute passes. fuse_exposures_gpu brings
 * the frame to the fusion grid, builds and collapses the light and weight pyramids, and reduces
 * the gain to a grid of slope and offset pairs; fusion_resample_gpu applies that field to a frame.
 * The passes go through cell_pass, which completes a small uniform record, or through box_means.
 * The kernels listed by add_hdr_kernels must be available under the labels used here, with their
 * buffers in the same order.
 */
#include "film_simulation/stages/hdr/hdr_gpu.hpp"

#include <string>
#include <tuple>
#include <utility>

#include "gpu/boxmean.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/passes.hpp"
#include "gpu/uniform_block.hpp"
#include "spectral/luminance.hpp"

namespace tintaver::film_simulation {
namespace {

using namespace fusion;
using gpu::Bindings, gpu::BoxAxis, gpu::DeviceFrame, gpu::Encoder, gpu::GpuBuffer, gpu::GpuContext,
    gpu::Workgroups;

// The fusion's constants as the kernels' macros, printed so that they read back to the
// host's values.
std::vector<gpu::KernelMacro> fusion_macros() {
  using gpu::print_f32, gpu::print_u32;
  // The parentheses keep a negative value one operand wherever the macro is used.
  const auto f = [](std::string name, float v) {
    return gpu::KernelMacro{std::move(name), "(" + print_f32(v) + ")"};
  };
  return {{"EXPOSURES", print_u32(kExposures)},
          {"MIDDLE", print_u32(kMiddle)},
          {"LUMA_R", print_f32(spectral::kRec709LumaWeights[0])},
          {"LUMA_G", print_f32(spectral::kRec709LumaWeights[1])},
          {"LUMA_B", print_f32(spectral::kRec709LumaWeights[2])},
          f("MIDGRAY_LOG2", kMidgrayLog2),
          f("RANGE_STOPS", kRangeStops),
          f("LUMINANCE_FLOOR", kLuminanceFloor),
          f("GAIN_LIMIT", kGainLimit),
          f("MIN_SLOPE", kMinSlope),
          f("WEIGHT_FLOOR", kWeightFloor),
          f("GUIDE_EPS", kGuideEps),
          {"BINOMIAL_TAPS", print_f32(kBinomial[0]) + ", " + print_f32(kBinomial[1]) + ", " +
                                print_f32(kBinomial[2]) + ", " + print_f32(kBinomial[3]) + ", " +
                                print_f32(kBinomial[4])}};
}

// Serves both the pass that brings a frame to the grid and the one that applies the model: the
// source is the frame in the first and the model in the second. col and row are source cells per
// destination cell.
struct ResampleRecord {
  std::uint32_t n, row_stride, dst_w, src_w, src_h;
  float col, row, keep, amount, saturation;
  std::uint32_t x0, y0;

  // add_hdr_kernels derives the kernel's fields from this list, so a new member belongs both in
  // the struct and here.
  static constexpr auto uniform_fields() {
    using R = ResampleRecord;
    using gpu::uniform_field;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("dst_w", &R::dst_w, "uint"), uniform_field("src_w", &R::src_w, "uint"),
                      uniform_field("src_h", &R::src_h, "uint"), uniform_field("col", &R::col, "float"),
                      uniform_field("row", &R::row, "float"), uniform_field("keep", &R::keep, "float"),
                      uniform_field("amount", &R::amount, "float"),
                      uniform_field("saturation", &R::saturation, "float"),
                      uniform_field("x0", &R::x0, "uint"), uniform_field("y0", &R::y0, "uint"));
  }
};
// Twelve four-byte members without gaps; 48 is a multiple of 16, so no tail padding is needed.
static_assert(sizeof(ResampleRecord) == 48);

// A grid of `floats` f32 values a cell over w x h cells.
std::shared_ptr<GpuBuffer> grid(GpuContext& ctx, std::uint64_t w, std::uint64_t h, std::uint64_t floats) {
  // Four bytes a float: 512 x 512 cells of 3 floats take 3 MiB.
  return gpu::pooled_buffer(ctx, w * h * floats * 4, gpu::kFrameUsage);
}

// One pass over n cells with a record that starts with n and the row stride.
template <typename Record>
void cell_pass(GpuContext& ctx, std::string_view kernel, std::string_view label, std::uint64_t n,
               Record record, std::vector<std::shared_ptr<GpuBuffer>> buffers, bool half = false) {
  // A flat count can exceed the device's limit for one dimension, so the workgroups are spread
  // over x and y, and the row stride goes into the record along with n. Callers leave both at 0.
  // The order of `buffers` must be that of the kernel's declarations.
  const Workgroups g = gpu::workgroups_1d(n, ctx.limits().max_workgroups_per_dimension);
  record.n = static_cast<std::uint32_t>(n);
  record.row_stride = g.row_stride;
  Bindings b;
  b.buffers = std::move(buffers);
  b.set_params(record);
  gpu::run_compute_pass(ctx, ctx.kernel(kernel, half), b, g.x, g.y, label);
}

// The two box-mean passes of radius 4 over a w x h grid of `bands` floats a cell.
std::shared_ptr<GpuBuffer> box_means(GpuContext& ctx, unsigned bands, const std::shared_ptr<GpuBuffer>& src,
                                     std::uint32_t w, std::uint32_t h) {
  // The X pass must be recorded first because the Y pass reads `across`. Both go out in one
  // submission, counted here as one.
  auto across = grid(ctx, w, h, bands), out = grid(ctx, w, h, bands);
  Encoder encoder(ctx);
  gpu::box_mean_gpu(encoder, bands, src, across, w, h, kGuideRadius, BoxAxis::X);
  gpu::box_mean_gpu(encoder, bands, across, out, w, h, kGuideRadius, BoxAxis::Y);
  encoder.submit();
  ctx.counters().submissions.fetch_add(1, std::memory_order_relaxed);
  return out;
}

// Both buffers hold three floats a cell, one per exposure, where the host keeps three separate
// grids.
struct Level {
  std::uint32_t w, h;
  std::shared_ptr<GpuBuffer> light, weight;
};

// axis is 0 for a reduction along rows and 1 along columns. Two pads round six used words up to 32
// bytes.
struct ReduceRecord {
  std::uint32_t n, row_stride, dst_w, src_w, src_h, axis, pad0, pad1;

  static constexpr auto uniform_fields() {
    using R = ReduceRecord;
    using gpu::uniform_field;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("dst_w", &R::dst_w, "uint"), uniform_field("src_w", &R::src_w, "uint"),
                      uniform_field("src_h", &R::src_h, "uint"), uniform_field("axis", &R::axis, "uint"),
                      uniform_field("pad0", &R::pad0, "uint"), uniform_field("pad1", &R::pad1, "uint"));
  }
};

// pad0 puts offsets at byte 16, the alignment a vec4 needs in a uniform block; without it host and
// kernel would disagree on where they start.
struct ExposeRecord {
  std::uint32_t n, row_stride;
  float denom;
  std::uint32_t pad0;
  std::array<float, 4> offsets;

  static constexpr auto uniform_fields() {
    using R = ExposeRecord;
    using gpu::uniform_field;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("denom", &R::denom, "float"), uniform_field("pad0", &R::pad0, "uint"),
                      uniform_field("offsets", &R::offsets, "vec4"));
  }
};

// offset carries the plan's mid-grey anchor, not the offset of the fitted model.
struct GainRecord {
  std::uint32_t n, row_stride;
  float offset;
  std::uint32_t pad0;

  static constexpr auto uniform_fields() {
    using R = GainRecord;
    using gpu::uniform_field;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("offset", &R::offset, "float"), uniform_field("pad0", &R::pad0, "uint"));
  }
};

// The destination is the model grid and the source the fusion grid; scale is the block side, so a
// model side is the fusion side over scale, rounded up.
struct GuideRecord {
  std::uint32_t n, row_stride, dst_w, src_w, src_h, scale, pad0, pad1;

  static constexpr auto uniform_fields() {
    using R = GuideRecord;
    using gpu::uniform_field;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("dst_w", &R::dst_w, "uint"), uniform_field("src_w", &R::src_w, "uint"),
                      uniform_field("src_h", &R::src_h, "uint"), uniform_field("scale", &R::scale, "uint"),
                      uniform_field("pad0", &R::pad0, "uint"), uniform_field("pad1", &R::pad1, "uint"));
  }
};

struct CoefficientsRecord {
  std::uint32_t n, row_stride;
  float keep;
  std::uint32_t pad0;

  static constexpr auto uniform_fields() {
    using R = CoefficientsRecord;
    using gpu::uniform_field;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("keep", &R::keep, "float"), uniform_field("pad0", &R::pad0, "uint"));
  }
};

struct CollapseRecord {
  std::uint32_t n, row_stride, fine_w, coarse_w, coarse_h, pad0, pad1, pad2;

  static constexpr auto uniform_fields() {
    using R = CollapseRecord;
    using gpu::uniform_field;
    return std::tuple(
        uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
        uniform_field("fine_w", &R::fine_w, "uint"), uniform_field("coarse_w", &R::coarse_w, "uint"),
        uniform_field("coarse_h", &R::coarse_h, "uint"), uniform_field("pad0", &R::pad0, "uint"),
        uniform_field("pad1", &R::pad1, "uint"), uniform_field("pad2", &R::pad2, "uint"));
  }
};

// One pyramid reduction along an axis into light and weight grids of dst_w x dst_h.
Level fusion_reduce_gpu(GpuContext& ctx, const Level& src, std::uint32_t dst_w, std::uint32_t dst_h,
                        std::uint32_t axis) {
  // Only the side along `axis` differs from src, and the caller halves it. One pass writes light
  // and weight, so they stay the same size.
  Level dst{dst_w, dst_h, grid(ctx, dst_w, dst_h, 3), grid(ctx, dst_w, dst_h, 3)};
  cell_pass(ctx, "fusion reduce", "fusion reduce", std::uint64_t{dst_w} * dst_h,
            ReduceRecord{0, 0, dst_w, src.w, src.h, axis, 0, 0},
            {src.light, src.weight, dst.light, dst.weight});
  return dst;
}

// Same rounding as on the host, so both get pyramids of equal sizes: 1365 gives 683.
std::uint32_t half_up(std::uint32_t n) {
  return (n + 1) / 2;
}

}  // namespace

// The offsets, the Gaussian's denominator and the anchor come ready in the plan; this function
// sizes the grids and orders the passes, which depend on what earlier ones wrote.
FusionField fuse_exposures_gpu(GpuContext& ctx, const DeviceFrame& frame, const FusionPlan& plan) {
  const std::uint32_t gw = plan.grid_width, gh = plan.grid_height;
  const std::uint64_t cells = std::uint64_t{gw} * gh;

  auto lum = grid(ctx, gw, gh, 1);
  // The whole frame is the source, so x0 and y0 are 0. keep 1, amount 0 and saturation 1 are
  // neutral: a gain of 1 + 0 and an exponent of 1.
  ResampleRecord reference{0,
                           0,
                           gw,
                           static_cast<std::uint32_t>(frame.width),
                           static_cast<std::uint32_t>(frame.height),
                           static_cast<float>(frame.width) / static_cast<float>(gw),
                           static_cast<float>(frame.height) / static_cast<float>(gh),
                           1.0f,
                           0.0f,
                           1.0f,
                           0,
                           0};
  cell_pass(ctx, "fusion reference", "fusion reference", cells, reference, {frame.buffer, lum}, frame.half);

  std::vector<Level> pyramid;
  pyramid.push_back({gw, gh, grid(ctx, gw, gh, 3), grid(ctx, gw, gh, 3)});
  ExposeRecord expose{0, 0, plan.denom, 0, {plan.offsets[0], plan.offsets[1], plan.offsets[2], 0.0f}};
  cell_pass(ctx, "fusion expose", "fusion expose", cells, expose, {lum, pyramid[0].light, pyramid[0].weight});
  for (std::uint32_t l = 1; l < plan.levels; ++l) {
    // `fine` points into the vector, which push_back may reallocate, so its last use comes before
    // the push. Width halves first, then height: 2048 x 1365 becomes 1024 x 1365, then 1024 x 683.
    const Level& fine = pyramid.back();
    const Level across = fusion_reduce_gpu(ctx, fine, half_up(fine.w), fine.h, 0);
    pyramid.push_back(fusion_reduce_gpu(ctx, across, across.w, half_up(across.h), 1));
  }

  const Level& top = pyramid.back();
  // With a single level, `top` is level 0, the loop below does not run and accum already has the
  // full grid size.
  auto accum = grid(ctx, top.w, top.h, 1);
  cell_pass(ctx, "fusion collapse init", "fusion collapse init", std::uint64_t{top.w} * top.h,
            gpu::PlainElementParams{}, {top.light, top.weight, accum});
  for (std::size_t l = pyramid.size() - 1; l-- > 0;) {
    const Level &fine = pyramid[l], &coarser = pyramid[l + 1];
    auto finer = grid(ctx, fine.w, fine.h, 1);
    // The coarser weights are not bound, as they have already gone into accum; the coarser light
    // is still needed to separate this level's bands. The output is a new grid because the two
    // levels differ in size.
    cell_pass(ctx, "fusion collapse", "fusion collapse", std::uint64_t{fine.w} * fine.h,
              CollapseRecord{0, 0, fine.w, coarser.w, coarser.h, 0, 0, 0},
              {fine.light, fine.weight, coarser.light, accum, finer});
    accum = std::move(finer);
  }

  auto gain = grid(ctx, gw, gh, 1);
  GainRecord gain_record{0, 0, plan.anchor, 0};
  // Reads the light of level 0, so the pyramid may be let go only after this pass.
  cell_pass(ctx, "fusion gain", "fusion gain", cells, gain_record, {accum, pyramid[0].light, gain});
  pyramid.clear();

  // Rounded up, so cells left over at the right and bottom edges still get a model cell.
  const std::uint32_t mw = (gw + kGuideBlock - 1) / kGuideBlock, mh = (gh + kGuideBlock - 1) / kGuideBlock;
  const std::uint64_t model_cells = std::uint64_t{mw} * mh;
  // Four floats a cell, matching the four means of the host's fit: guide, gain, guide squared and
  // guide times gain.
  auto stats = grid(ctx, mw, mh, 4);
  GuideRecord guide{0, 0, mw, gw, gh, kGuideBlock, 0, 0};
  cell_pass(ctx, "fusion guide", "fusion guide", model_cells, guide, {lum, gain, stats});
  auto means = box_means(ctx, 4, stats, mw, mh);
  auto model = grid(ctx, mw, mh, 2);
  CoefficientsRecord coefficients{0, 0, plan.local_contrast, 0};
  cell_pass(ctx, "fusion coefficients", "fusion coefficients", model_cells, coefficients, {means, model});
  // The pairs are averaged once more so that neighbouring regions blend, as the host does with its
  // two grids.
  return FusionField{box_means(ctx, 2, model, mw, mh), mw, mh};
}

std::shared_ptr<DeviceFrame> fusion_resample_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                 const FusionField& model, const FusionPlacement& placement,
                                                 float keep, float amount, float saturation) {
  auto out = gpu::frame_like(ctx, frame.height, frame.width, frame.half);
  // Here the model is the source. The steps divide by the whole picture's size, not the frame's,
  // so parts line up: with 512 model columns over 8192 pixels, a part starting at x0 = 4096 begins
  // at column 256.
  const ResampleRecord record{0,
                              0,
                              static_cast<std::uint32_t>(frame.width),
                              model.width,
                              model.height,
                              static_cast<float>(model.width) / static_cast<float>(placement.width),
                              static_cast<float>(model.height) / static_cast<float>(placement.height),
                              keep,
                              amount,
                              saturation,
                              placement.x0,
                              placement.y0};
  cell_pass(ctx, "fusion apply", "fusion apply", std::uint64_t{frame.height} * frame.width, record,
            {model.cells, frame.buffer, out->buffer}, frame.half);
  return out;
}

FusionField upload_fusion_field(GpuContext& ctx, std::span<const float> pairs, std::uint32_t width,
                                std::uint32_t height) {
  // `pairs` must hold two floats for each cell, 2 x width x height in all.
  return FusionField{gpu::upload_floats(ctx, pairs), width, height};
}

Result<std::vector<float>> read_back_fusion_field(const FusionField& field) {
  // Eight bytes a cell for two floats: 512 x 342 cells are 1,400,832 bytes, or 350,208 values. The
  // context comes from the buffer, so the field must hold one.
  auto values = gpu::read_back_floats(*field.cells->context, field.cells,
                                      std::uint64_t{field.width} * field.height * 8);
  if (!values) return values.error();
  // A read of another length becomes an error, so a returned vector matches the field's size.
  if (values->size() != std::size_t{field.width} * field.height * 2)
    return error("a fusion model of {}x{} cells read back as {} values", field.width, field.height,
                 values->size());
  return values;
}

void add_hdr_kernels(std::vector<gpu::KernelSource>& out, bool half_precision, bool device_addresses) {
  using gpu::input_array, gpu::output_array;
  const std::vector<gpu::KernelMacro> macros = fusion_macros();
  // Takes the list by value, so the shared macros stay unchanged for the next kernel.
  const auto with_macro = [](std::vector<gpu::KernelMacro> all, gpu::KernelMacro more) {
    all.push_back(std::move(more));
    return all;
  };
  // For kernels that touch only f32 grids; they are added once, without regard to half_precision.
  const auto grid_kernel = [&](const std::string& label, std::string_view file,
                               std::vector<gpu::BufferDecl> buffers, gpu::KernelMacro fields) {
    out.push_back(gpu::kernel_file(label, false, file, {std::move(buffers), {}}, device_addresses,
                                   with_macro(macros, std::move(fields))));
  };
  // The source is declared as texels and follows the frame's precision, while the log luminance
  // written is a plain float grid.
  gpu::add_file_family(out, "fusion reference", "fusion_reference.comp",
                       {{input_array("src", "texel"), output_array("dst")}, {}}, half_precision,
                       device_addresses, gpu::with_element_fields<ResampleRecord>(macros));
  grid_kernel("fusion expose", "fusion_expose.comp",
              {input_array("lum"), output_array("light"), output_array("weight")},
              gpu::element_fields<ExposeRecord>());
  grid_kernel("fusion reduce", "fusion_reduce.comp",
              {input_array("light_src"), input_array("weight_src"), output_array("light_dst"),
               output_array("weight_dst")},
              gpu::element_fields<ReduceRecord>());
  grid_kernel("fusion collapse init", "fusion_collapse_init.comp",
              {input_array("light"), input_array("weight"), output_array("accum")},
              gpu::element_fields<gpu::PlainElementParams>());
  // These five must keep the order in which the collapse loop passes its buffers.
  grid_kernel("fusion collapse", "fusion_collapse.comp",
              {input_array("fine_light"), input_array("fine_weight"), input_array("coarse_light"),
               input_array("coarse_accum"), output_array("accum")},
              gpu::element_fields<CollapseRecord>());
  grid_kernel("fusion gain", "fusion_gain.comp",
              {input_array("accum"), input_array("light"), output_array("gain")},
              gpu::element_fields<GainRecord>());
  grid_kernel("fusion guide", "fusion_guide.comp",
              {input_array("guide"), input_array("gain"), output_array("stats")},
              gpu::element_fields<GuideRecord>());
  grid_kernel("fusion coefficients", "fusion_coefficients.comp",
              {input_array("means"), output_array("model")}, gpu::element_fields<CoefficientsRecord>());
  // Frame and result are texels of one precision; the model is a plain float array in either case.
  gpu::add_file_family(
      out, "fusion apply", "fusion_apply.comp",
      {{input_array("model"), input_array("src", "texel"), output_array("dst", "texel")}, {}}, half_precision,
      device_addresses, gpu::with_element_fields<ResampleRecord>(macros));
}

}  // namespace tintaver::film_simulation

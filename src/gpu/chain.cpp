/*
 * Packs a list of pointwise colour steps into one uniform record and one set of bindings, so that
 * they run as a single compute pass. The run functions and bake_chain each prepare a target and go
 * through encode_pointwise_chain, which checks the list, assigns steps to slots, writes their
 * codes in running order and dispatches the kernel variant named by the label. A fork makes the
 * same pass write a second frame, and band means when asked. PendingChain holds back a single step
 * until its result is wanted, then runs it once and keeps the frame.
 */
#include "gpu/chain.hpp"

#include <algorithm>
#include <mutex>
#include <tuple>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/shaders.hpp"
#include "gpu/texture.hpp"
#include "gpu/uniform_block.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

// The display-Oklab constants of the selective and colorize stages, the chain kernel
// file's macros; a test holds them equal to the stages' own.
inline constexpr float kChainMidgray = 0.184f;
inline constexpr float kChainShoulderTop = 1.472f;
inline constexpr float kChainRollGain = 1.125f;
inline constexpr float kChainDisplayMidgray = 0.18f;
inline constexpr float kChainDecodeCeiling = 1.470528f;

namespace {

// Step codes of the kernel's program words.
enum Code : std::uint32_t {
  // Zero on purpose: the program words start zeroed, so those beyond the last step read as no
  // step.
  kNone = 0,
  kTableA = 1,
  kCurvesA = 2,
  kTableB = 3,
  kScale = 4,
  kCurvesB = 5,
  kBoost = 6,
  kSelective = 7,
  kColorize = 8,
};

// The uniform record "chain params" (528 bytes). The fork's fields stay zero
// without a fork; with one, the silver offset's fourth lane is the silver sign. A
// table slot read through a shaper holds the shaper's node count and input box.
struct TableSlot {
  // 80 bytes: four scalars that fill one 16-byte row, then four vec4. The scalars must stay a
  // group of four, or the vectors after them lose their alignment.
  float resolution = 0;
  std::uint32_t uniform_grid = 0, read = 0, shaper_points = 0;
  std::array<float, 4> input_min{}, inv_range{}, offset{}, nan_coordinate{};

  static constexpr auto uniform_fields() {
    using R = TableSlot;
    return std::tuple(
        uniform_field("resolution", &R::resolution, "float"),
        uniform_field("uniform_grid", &R::uniform_grid, "uint"), uniform_field("read", &R::read, "uint"),
        uniform_field("shaper_points", &R::shaper_points, "uint"),
        uniform_field("input_min", &R::input_min, "vec4"), uniform_field("inv_range", &R::inv_range, "vec4"),
        uniform_field("offset", &R::offset, "vec4"),
        uniform_field("nan_coordinate", &R::nan_coordinate, "vec4"));
  }
};
// The first three lanes belong to the three channels and the fourth is spare, except in mode,
// where only lane 0 is used.
struct CurveSlot {
  std::array<std::uint32_t, 4> offset{}, count{};
  std::array<float, 4> first{}, inv_step{};
  std::array<std::uint32_t, 4> mode{};

  static constexpr auto uniform_fields() {
    using R = CurveSlot;
    return std::tuple(uniform_field("offset", &R::offset, "uvec4"),
                      uniform_field("count", &R::count, "uvec4"), uniform_field("first", &R::first, "vec4"),
                      uniform_field("inv_step", &R::inv_step, "vec4"),
                      uniform_field("mode", &R::mode, "uvec4"));
  }
};
// The member order is the uniform layout, and uniform_fields must list the same order. The
// prefixes such as a_ and cb_ keep the fields of repeated slots apart in the kernel.
struct ChainParams {
  std::uint32_t n = 0, row_stride = 0, width = 0, pad1 = 0;
  std::array<std::uint32_t, 4> program{}, program2{};
  TableSlot a, b;
  CurveSlot curves_a, curves_b;
  std::array<float, 4> scale{}, boost{};
  std::array<std::uint32_t, 4> fork{};
  std::array<float, 4> silver_offset{}, donor_knee{}, donor_reference{};
  std::array<float, 12> matrix{};
  std::array<float, 4> clip{};

  static constexpr auto uniform_fields() {
    using R = ChainParams;
    return std::tuple(uniform_field("n", &R::n, "uint"), uniform_field("row_stride", &R::row_stride, "uint"),
                      uniform_field("width", &R::width, "uint"), uniform_field("pad1", &R::pad1, "uint"),
                      uniform_field("program", &R::program, "uvec4"),
                      uniform_field("program2", &R::program2, "uvec4"), uniform_record("a_", &R::a),
                      uniform_record("b_", &R::b), uniform_record("ca_", &R::curves_a),
                      uniform_record("cb_", &R::curves_b), uniform_field("scale", &R::scale, "vec4"),
                      uniform_field("boost", &R::boost, "vec4"), uniform_field("fork", &R::fork, "uvec4"),
                      uniform_field("silver_offset", &R::silver_offset, "vec4"),
                      uniform_field("donor_knee", &R::donor_knee, "vec4"),
                      uniform_field("donor_reference", &R::donor_reference, "vec4"),
                      uniform_field("matrix", &R::matrix, "vec4"), uniform_field("clip", &R::clip, "vec4"));
  }
};
// The sum is 16 for the head, 32 for the programs, 160 for the tables, 160 for the curves, 32 for
// scale and boost, 16 for the fork, 48 for its vectors, 48 for the matrix and 16 for the clip.
static_assert(sizeof(ChainParams) == 528);

// What an output writes: a texel frame (with the fork's release and, banded, its band
// means), a u32 array of bytes, or an image; the macro that picks its body in the
// kernel file.
enum class Out { Frame, Banded, Bytes, Image };
// The label does triple duty as the key for variant(), the registered kernel name and the name of
// the recorded pass, so it has to be unique.
struct Variant {
  const char* label;
  const char* macro;
  Out out;
  bool half_too = true;  // also compiled in 16-bit form
};

// The bake has no 16-bit form because bake_chain asks for the f32 kernel whatever the device
// offers.
const Variant kVariants[] = {
    {"pointwise chain", "CHAIN_FRAME", Out::Frame},
    {"pointwise chain (banded)", "CHAIN_BANDED", Out::Banded},
    {"pointwise chain (bytes)", "CHAIN_BYTES", Out::Bytes},
    {"pointwise chain (texture)", "CHAIN_TEXTURE", Out::Image},
    {"chain bake", "CHAIN_BAKE", Out::Image, false},
};

bool frame_out(const Variant& v) {
  return v.out == Out::Frame || v.out == Out::Banded;
}

// The order built here is the binding order, and the end of encode_pointwise_chain must push its
// buffers and images in the same sequence. An image output has no dst buffer; its storage image
// comes after the two table samplers instead.
KernelInterface chain_interface(const Variant& v) {
  KernelInterface k;
  k.buffers.push_back(input_array("src", "texel"));
  if (frame_out(v)) k.buffers.push_back(output_array("dst", "texel"));
  if (v.out == Out::Bytes) k.buffers.push_back(output_array("dst", "uint"));
  for (const char* name : {"pq_a", "pq_b", "xs_a", "ys_a", "xs_b", "ys_b"})
    k.buffers.push_back(input_array(name));
  k.buffers.push_back(input_array("less", "texel"));
  k.buffers.push_back(input_array("sel_field"));
  k.buffers.push_back(input_array("col_field"));
  if (frame_out(v)) k.buffers.push_back(output_array("forked", "texel"));
  if (v.out == Out::Banded) k.buffers.push_back(output_array("reduced", "texel"));
  k.images = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER};
  if (v.out == Out::Image) k.images.push_back(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  return k;
}

// The kernel file's macros for an output: its body, the display constants and the
// clip knee.
std::vector<KernelMacro> chain_macros(const Variant& v) {
  std::vector<KernelMacro> macros{{v.macro, ""},
                                  {"CHAIN_MIDGRAY", print_f32(kChainMidgray)},
                                  {"CHAIN_SHOULDER_TOP", print_f32(kChainShoulderTop)},
                                  {"CHAIN_ROLL_GAIN", print_f32(kChainRollGain)},
                                  {"CHAIN_DISPLAY_MIDGRAY", print_f32(kChainDisplayMidgray)},
                                  {"CHAIN_DECODE_CEILING", print_f32(kChainDecodeCeiling)}};
  for (KernelMacro& m : clip_neutral_macros()) macros.push_back(std::move(m));
  return macros;
}

// Matches the whole label. An unknown one stops the program, since labels are fixed in the code
// and not user input.
const Variant& variant(std::string_view label) {
  for (const Variant& v : kVariants)
    if (label == v.label) return v;
  stop("the chain kernel has no output '{}'", label);
}

// Uniform vectors take four lanes, so the unused fourth is set to zero.
std::array<float, 4> widen(const std::array<float, 3>& v) {
  return {v[0], v[1], v[2], 0.0f};
}
std::array<std::uint32_t, 4> widen(const std::array<std::uint32_t, 3>& v) {
  return {v[0], v[1], v[2], 0u};
}

// Where a pass writes: a frame or byte buffer, or an image; with a fork, the release
// and, banded, the band means.
struct ChainTarget {
  // The variant decides which members are set: buffer for frames and bytes, image for textures and
  // bakes, forked and reduced only for a forked run.
  std::shared_ptr<GpuBuffer> buffer;
  VkImageView image = VK_NULL_HANDLE;
  // Shared ownership of whatever the image view belongs to; it goes into the bindings' resources
  // alongside the tables.
  std::shared_ptr<const void> keep;
  std::shared_ptr<GpuBuffer> forked, reduced;
};

// The fork's lanes: one a pixel, or one a column of each band of `rows` rows.
std::uint64_t fork_lanes(const DeviceFrame& frame, const Fork& fork) {
  // Bands start at two rows, so 0 and 1 both mean no banding. A 1920 x 1080 frame in bands of 8
  // takes 1920 x 135 = 259200 lanes; a short last band still gets its own.
  if (fork.rows < 2) return std::uint64_t{frame.height} * frame.width;
  return std::uint64_t{frame.width} * ((frame.height + fork.rows - 1) / fork.rows);
}

// Fills "chain params" and the bindings of the steps over `n` elements of the source
// buffer (`lanes` invocations), and runs the pass.
Status encode_pointwise_chain(GpuContext& ctx, const std::shared_ptr<GpuBuffer>& src, std::uint64_t n,
                              std::uint64_t lanes, std::uint32_t width, bool half, const ChainTarget& target,
                              const std::vector<Step>& steps, const Fork* fork, std::string_view label,
                              const DeviceFrame* frame) {
  // This must come first, since the code below relies on its limits: a third curve step, for
  // example, would index past the two-element arrays.
  if (Status ok = check_chain(steps, fork != nullptr); !ok) return ok;
  const Variant& v = variant(label);
  ChainParams p;
  // Sized by lanes, not pixels, because a banded lane covers a whole column of its band. Without
  // bands the two numbers are equal.
  const Workgroups groups = workgroups_1d(lanes, ctx.limits().max_workgroups_per_dimension);
  p.n = static_cast<std::uint32_t>(n);
  p.row_stride = groups.row_stride;
  p.width = width;
  Bindings b;
  // The kernel interface is fixed, so each slot needs a buffer even when no step uses it. They
  // start as the source and the steps replace the ones they need.
  std::shared_ptr<GpuBuffer> pq[2] = {src, src}, xs[2] = {src, src}, ys[2] = {src, src}, less = src,
                             sel = src, col = src;
  // The same goes for the two table images, which start as the context's dummy table.
  Bindings::Image tables[2] = {{ctx.dummy_table(), ctx.nearest_sampler()},
                               {ctx.dummy_table(), ctx.nearest_sampler()}};
  std::size_t n_curves = 0;
  bool slot_taken[2] = {false, false};
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const Step& s = steps[k];
    std::uint32_t code = kNone;
    switch (s.kind) {
      case StepKind::Table: {
        const GpuLut& lut = *s.table;
        if (s.read == TableRead::Sampled && ctx.linear_sampler() == VK_NULL_HANDLE)
          stop("a table is sampled through the linear filter only where f32 textures filter");
        // A table read through a shaper takes the second slot, the only one that
        // reads shapers; another takes the first slot that is free.
        const std::size_t at = s.shaper ? 1 : (slot_taken[0] ? 1 : 0);
        // A shaped table followed by a plain one lands in slots 1 and 0. That does not change the
        // order of work, because the program words, not the slot numbers, decide what runs when.
        if (slot_taken[at]) return error("a chain of {} steps does not fit", steps.size());
        slot_taken[at] = true;
        TableSlot& slot = at == 0 ? p.a : p.b;
        slot.resolution = static_cast<float>(lut.resolution);
        slot.uniform_grid = lut.uniform_grid ? 1u : 0u;
        slot.read = static_cast<std::uint32_t>(s.read);
        slot.input_min = widen(lut.input_min);
        slot.inv_range = widen(lut.inv_range);
        slot.offset = widen(s.offset);
        // The filter belongs to the step's read mode, not to the table, so one table can be bound
        // with either sampler.
        tables[at] = {lut.view, s.read == TableRead::Sampled ? ctx.linear_sampler() : ctx.nearest_sampler()};
        pq[at] = lut.pq;
        if (s.shaper) {
          // A shaper replaces what the table set above: its own box goes over the table's input
          // box, and its node coordinates take the buffer that otherwise holds the table's pq.
          // These lines must therefore stay after the plain assignments.
          const TableShaper& shaper = *s.shaper;
          if (shaper.points < 2 || !shaper.coordinates) stop("a table's input shaper has two nodes or more");
          slot.shaper_points = shaper.points;
          slot.input_min = widen(shaper.min);
          slot.inv_range = widen(shaper.inv_range);
          slot.nan_coordinate = widen(shaper.nan_coordinate);
          pq[at] = shaper.coordinates;
        }
        // Shares ownership with the bindings, as the view alone does not keep the table alive.
        b.resources.push_back(s.table);
        code = at == 0 ? kTableA : kTableB;
        break;
      }
      case StepKind::Curves: {
        const CurveTables& c = *s.curves;
        // The first curve step takes slot A and the second slot B. n_curves goes up only at the
        // end of the case, so the slot, the buffers and the code all agree.
        CurveSlot& slot = n_curves == 0 ? p.curves_a : p.curves_b;
        slot.offset = widen(c.offset);
        slot.count = widen(c.count);
        slot.first = widen(c.first);
        slot.inv_step = widen(c.inv_step);
        slot.mode = {static_cast<std::uint32_t>(s.input), 0, 0, 0};
        xs[n_curves] = c.x;
        ys[n_curves] = c.y;
        // This input reads the other frame at the same pixel, so both must agree in size and
        // sample format. A bake has no frame, so such a step fails there and the message shows
        // 0x0.
        if (s.input == CurveInput::Log10Less) {
          if (!s.less || !frame || s.less->height != frame->height || s.less->width != frame->width ||
              s.less->half != frame->half)
            return error("a curve read against another frame takes one of the chain's {}x{} pixels",
                         frame ? frame->width : 0, frame ? frame->height : 0);
          if (less == src) less = s.less->buffer;
        }
        code = n_curves == 0 ? kCurvesA : kCurvesB;
        ++n_curves;
        break;
      }
      // The clip values travel with the gain and are set nowhere else; a chain without this step
      // leaves them at zero.
      case StepKind::Gain:
        p.scale = s.values;
        p.clip = clip_uniform(s.clip_white);
        code = kScale;
        break;
      case StepKind::Boost:
        p.boost = s.values;
        code = kBoost;
        break;
      case StepKind::Selective:
      case StepKind::Colorize: {
        if (!s.field) stop("a colour-field step carries its field");
        // The field is uploaded again on each run. Selective and colorize have separate bindings,
        // so a chain can hold one of each.
        auto uploaded = upload_floats(ctx, *s.field);
        (s.kind == StepKind::Selective ? sel : col) = std::move(uploaded);
        code = s.kind == StepKind::Selective ? kSelective : kColorize;
        break;
      }
    }
    // The first four codes fill the first vector, and a step with k = 4 goes to the first lane of
    // the second.
    if (k < 4)
      p.program[k] = code;
    else
      p.program2[0] = code;
  }
  // The fork's curves take slot B outright. check_chain counts them as one of the two, so the
  // steps hold at most one curve, which sits in slot A.
  if (fork) {
    const CurveTables& c = *fork->curves;
    // The lanes are the switch, the rows a band and, only when banded, the lane count. The record
    // defaults to zero, so an unforked pass reads a switch of 0.
    p.fork = {1u, fork->rows, fork->rows < 2 ? 0u : static_cast<std::uint32_t>(lanes), 0u};
    p.curves_b = {widen(c.offset),
                  widen(c.count),
                  widen(c.first),
                  widen(c.inv_step),
                  {static_cast<std::uint32_t>(CurveInput::Log10), 0, 0, 0}};
    xs[1] = c.x;
    ys[1] = c.y;
    const DirParams& r = fork->release;
    p.silver_offset = {r.silver_offset[0], r.silver_offset[1], r.silver_offset[2], r.silver_sign};
    p.donor_knee = widen(r.donor_knee);
    p.donor_reference = widen(r.donor_reference);
    // Each matrix row fills one vec4, so element [1][2] lands at index 6 and indices 3, 7 and 11
    // stay zero.
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t m = 0; m < 3; ++m) p.matrix[4 * k + m] = r.matrix[k][m];
  }
  // From here the sequence mirrors chain_interface push for push. A change in one without the
  // other would shift each later binding.
  b.buffers.push_back(src);
  if (v.out != Out::Image) b.buffers.push_back(target.buffer);
  for (const auto& buffer : {pq[0], pq[1], xs[0], ys[0], xs[1], ys[1], less, sel, col})
    b.buffers.push_back(buffer);
  // The frame variants declare this output even when nothing forks, so the source fills the slot
  // and the fork switch stays 0.
  if (frame_out(v)) b.buffers.push_back(target.forked ? target.forked : src);
  // The banded label requires reduced to be set; run_pointwise_chain_output picks the label and
  // sets the buffer from the same flag.
  if (v.out == Out::Banded) b.buffers.push_back(target.reduced);
  b.images = {tables[0], tables[1]};
  // A storage image is written directly, so it has no sampler.
  if (target.image != VK_NULL_HANDLE) b.images.push_back({target.image, VK_NULL_HANDLE});
  if (target.keep) b.resources.push_back(target.keep);
  b.set_params(p);
  run_compute_pass(ctx, ctx.kernel(label, half), b, groups.x, groups.y, label);
  return success();
}

std::uint32_t side(std::size_t v) {
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// The limits are the slots of the uniform record: two tables with at most one shaper, two curves
// and one of each other kind. A fork uses up a curve slot, so two curve steps fit without a fork
// but fail with one.
Status check_chain(const std::vector<Step>& steps, bool forked) {
  std::size_t count[7] = {};
  for (const Step& s : steps) ++count[static_cast<std::size_t>(s.kind)];
  const auto at = [&](StepKind k) { return count[static_cast<std::size_t>(k)]; };
  const auto shaped =
      std::count_if(steps.begin(), steps.end(), [](const Step& s) { return s.shaper != nullptr; });
  if (steps.size() > kMaxChainSteps || at(StepKind::Table) > 2 || shaped > 1 ||
      at(StepKind::Curves) + (forked ? 1 : 0) > 2 || at(StepKind::Gain) > 1 || at(StepKind::Boost) > 1 ||
      at(StepKind::Selective) > 1 || at(StepKind::Colorize) > 1)
    return error("a chain of {} steps does not fit", steps.size());
  return success();
}

// Writes to a new frame of the input's size and sample format and leaves the input as it is. One
// lane handles one pixel, so n is passed twice.
Result<std::shared_ptr<DeviceFrame>> run_pointwise_chain(GpuContext& ctx, const DeviceFrame& input,
                                                         const std::vector<Step>& steps) {
  auto out = frame_like(ctx, input.height, input.width, input.half);
  const std::uint64_t n = std::uint64_t{input.height} * input.width;
  ChainTarget target;
  target.buffer = out->buffer;
  Status ok = encode_pointwise_chain(ctx, input.buffer, n, n, side(input.width), input.half, target, steps,
                                     nullptr, "pointwise chain", &input);
  if (!ok) return ok.error();
  return out;
}

Result<ForkedFrames> run_pointwise_chain_output(GpuContext& ctx, const DeviceFrame& input,
                                                const std::vector<Step>& steps, const Fork& fork) {
  // The curves are dereferenced without a further test when the record is filled, so a fork
  // without them stops here.
  if (!fork.curves) stop("a fork reads its film's curves");
  ForkedFrames out;
  out.frame = frame_like(ctx, input.height, input.width, input.half);
  out.release = frame_like(ctx, input.height, input.width, input.half);
  // One flag decides the allocation, the target and the kernel label. If they disagreed, the
  // banded kernel would be bound without its means buffer.
  const bool banded = fork.rows >= 2;
  if (banded)
    out.band_means = frame_like(ctx, (input.height + fork.rows - 1) / fork.rows, input.width, input.half);
  ChainTarget target;
  target.buffer = out.frame->buffer;
  target.forked = out.release->buffer;
  if (banded) target.reduced = out.band_means->buffer;
  Status ok = encode_pointwise_chain(ctx, input.buffer, std::uint64_t{input.height} * input.width,
                                     fork_lanes(input, fork), side(input.width), input.half, target, steps,
                                     &fork, banded ? "pointwise chain (banded)" : "pointwise chain", &input);
  if (!ok) return ok.error();
  return out;
}

Result<PictureBytes> run_pointwise_chain_bytes(GpuContext& ctx, const DeviceFrame& input,
                                               const std::vector<Step>& steps) {
  const std::uint64_t n = std::uint64_t{input.height} * input.width;
  ChainTarget target;
  // Four bytes a pixel, and never less than four in all, so an empty frame still gets a real
  // buffer while zero bytes are read back.
  target.buffer = pooled_buffer(ctx, std::max<std::uint64_t>(n * 4, 4), kFrameUsage);
  Status ok = encode_pointwise_chain(ctx, input.buffer, n, n, side(input.width), input.half, target, steps,
                                     nullptr, "pointwise chain (bytes)", &input);
  if (!ok) return ok.error();
  return read_back_bytes(ctx, target.buffer, n * 4);
}

Result<std::shared_ptr<RenderTarget>> run_pointwise_chain_texture(GpuContext& ctx, const DeviceFrame& input,
                                                                  const std::vector<Step>& steps) {
  auto made = render_target_texture(ctx, input.width, input.height);
  if (!made) return made.error();
  const std::uint64_t n = std::uint64_t{input.height} * input.width;
  ChainTarget target;
  // The pass gets only the view of level 0, so the texture itself is handed over in keep.
  target.image = (*made)->level0;
  target.keep = *made;
  Status ok = encode_pointwise_chain(ctx, input.buffer, n, n, side(input.width), input.half, target, steps,
                                     nullptr, "pointwise chain (texture)", &input);
  if (!ok) return ok.error();
  // Runs only after the chain has succeeded in writing level 0, so a failed chain returns before
  // it.
  reduce_for_viewport(ctx, *made);
  return made;
}

// Runs the steps over a table's grid rather than a picture: the source holds the axes, and the
// width field carries the resolution. A resolution of 33 makes 33 x 33 x 33 = 35937 elements.
Status bake_chain(GpuContext& ctx, const std::shared_ptr<GpuBuffer>& axes, std::uint32_t resolution,
                  VkImageView table, const std::shared_ptr<const void>& keep,
                  const std::vector<Step>& steps) {
  // Widening the first factor makes the whole product 64-bit, so it cannot wrap at 32 bits.
  const std::uint64_t n = std::uint64_t{resolution} * resolution * resolution;
  ChainTarget target;
  target.image = table;
  target.keep = keep;
  return encode_pointwise_chain(ctx, axes, n, n, resolution, false, target, steps, nullptr, "chain bake",
                                nullptr);
}

// Registers one kernel for each entry of the variant table, under the label that
// encode_pointwise_chain later looks up. The 16-bit form needs both the device's support and the
// variant's consent.
void add_chain_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses) {
  for (const Variant& v : kVariants)
    add_file_family(out, v.label, "chain.comp", chain_interface(v), half_precision && v.half_too,
                    device_addresses, with_element_fields<ChainParams>(chain_macros(v)));
}

// The step and input are set once by make_pending. The lock and the result are mutable because
// run_pending fills the result through a const reference.
struct PendingChain {
  Step step;
  std::shared_ptr<DeviceFrame> input;
  mutable std::mutex lock;
  mutable std::shared_ptr<DeviceFrame> result;
};

std::shared_ptr<PendingChain> make_pending(Step step, std::shared_ptr<DeviceFrame> input) {
  auto p = std::make_shared<PendingChain>();
  p->step = std::move(step);
  p->input = std::move(input);
  return p;
}

const Step& pending_step(const PendingChain& p) {
  return p.step;
}
const std::shared_ptr<DeviceFrame>& pending_input(const PendingChain& p) {
  return p.input;
}
std::size_t pending_input_height(const PendingChain& p) {
  return p.input->height;
}
std::size_t pending_input_width(const PendingChain& p) {
  return p.input->width;
}
// Reports the size of the input this object keeps alive; a finished result is not counted.
std::size_t pending_bytes(const PendingChain& p) {
  return device_frame_bytes(*p.input);
}

Result<std::shared_ptr<DeviceFrame>> run_pending(const PendingChain& pending) {
  const PendingChain& p = pending;
  // Held for the whole run, so a second thread waits and then receives the same frame instead of
  // computing it again.
  std::lock_guard guard(p.lock);
  if (p.result) return p.result;
  // Runs on the context the input belongs to. A failure is returned without being stored, so a
  // later call tries again.
  auto made = run_pointwise_chain(frame_context(*p.input), *p.input, {p.step});
  if (!made) return made.error();
  p.result = std::move(made).value();
  return p.result;
}

}  // namespace tintaver::gpu

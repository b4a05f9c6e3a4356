#include "gpu/chain.hpp"

#include <fmt/format.h>

#include <mutex>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/shaders.hpp"
#include "gpu/texture.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

// The display-Oklab constants of the selective and colorize stages, printed into the
// chain kernel; a test holds them equal to the stages' own.
inline constexpr float kChainMidgray = 0.184f;
inline constexpr float kChainShoulderTop = 1.472f;
inline constexpr float kChainRollGain = 1.125f;
inline constexpr float kChainDisplayMidgray = 0.18f;
inline constexpr float kChainDecodeCeiling = 1.470528f;

namespace {

// Step codes of the kernel's program words.
enum Code : std::uint32_t {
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

// The uniform record "chain params" (464 bytes). The fork's fields stay zero
// without a fork; with one, the silver offset's fourth lane is the silver sign.
struct TableSlot {
  float resolution = 0;
  std::uint32_t uniform_grid = 0, read = 0, pad = 0;
  std::array<float, 4> input_min{}, inv_range{};
};
struct CurveSlot {
  std::array<std::uint32_t, 4> offset{}, count{};
  std::array<float, 4> first{}, inv_step{};
  std::array<std::uint32_t, 4> mode{};
};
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
};
static_assert(sizeof(ChainParams) == 464);

const std::string kChain = element_kernel(
    "uint width; uint pad1;\n  "
    "uvec4 program; uvec4 program2;\n  "
    "float a_resolution; uint a_uniform_grid; uint a_read; uint a_pad; vec4 a_input_min; vec4 a_inv_range;\n  "
    "float b_resolution; uint b_uniform_grid; uint b_read; uint b_pad; vec4 b_input_min; vec4 b_inv_range;\n  "
    "uvec4 ca_offset; uvec4 ca_count; vec4 ca_first; vec4 ca_inv_step; uvec4 ca_mode;\n  "
    "uvec4 cb_offset; uvec4 cb_count; vec4 cb_first; vec4 cb_inv_step; uvec4 cb_mode;\n  "
    "vec4 scale; vec4 boost; uvec4 fork; vec4 silver_offset; vec4 donor_knee; vec4 donor_reference; vec4 matrix[3];\n  "
    "vec4 clip;",
    R"(
layout(set = 0, binding = 1) uniform sampler3D table_a;
layout(set = 0, binding = 2) uniform sampler3D table_b;
{OUTPUT_IMAGE}
{LEVEL}
{READS}
{CLIP_NEUTRAL}
{RELEASE}
const float MIDGRAY = {MIDGRAY};
const float SHOULDER_TOP = {SHOULDER_TOP};
const float ROLL_GAIN = {ROLL_GAIN};
const float DISPLAY_MIDGRAY = {DISPLAY_MIDGRAY};
const float DECODE_CEILING = {DECODE_CEILING};

vec3 curves(uint slot, vec3 v, uint i) {
  uint mode = slot == 0u ? params.ca_mode.x : params.cb_mode.x;
  vec3 out_v;
  for (uint c = 0u; c < 3u; ++c) {
    float q = v[c];
    if (mode != 0u) {
      precise float e = v[c] > 0.0 ? log(v[c]) * 0.4342944819032518 : -1e30;
      if (mode == 2u) e = e - float(less[3u * i + c]);
      q = e;
    }
    float r = slot == 0u ? curve_a(c, q) : curve_b(c, q);
    out_v[c] = isnan(r) ? 0.0 : max(r, 0.0);
  }
  return out_v;
}

{BOOST}
float srgb_oetf(float v) {
  precise float r = v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
  return r;
}
float srgb_eotf(float y) {
  precise float r = y <= 0.04045 ? y / 12.92 : pow((y + 0.055) / 1.055, 2.4);
  return r;
}
float rolloff(float x) {
  float v = x > 0.0 ? x : 0.0;
  precise float r = v / (1.0 + v / SHOULDER_TOP);
  precise float o = r * ROLL_GAIN / MIDGRAY * DISPLAY_MIDGRAY;
  return o;
}
float cube_root(float x) { return sign(x) * pow(abs(x), 1.0 / 3.0); }

// (L, a, b) of a scene pixel.
vec3 display_encode(vec3 rgb) {
  vec3 e = vec3(srgb_oetf(rolloff(rgb.x)), srgb_oetf(rolloff(rgb.y)), srgb_oetf(rolloff(rgb.z)));
  precise vec3 lms = vec3((0.41222146 * e.x + 0.53633255 * e.y) + 0.051445995 * e.z,
                          (0.2119035 * e.x + 0.6806995 * e.y) + 0.10739696 * e.z,
                          (0.08830246 * e.x + 0.28171885 * e.y) + 0.6299787 * e.z);
  vec3 r = vec3(cube_root(lms.x), cube_root(lms.y), cube_root(lms.z));
  precise vec3 lab = vec3((0.21045426 * r.x + 0.7936178 * r.y) + -0.004072047 * r.z,
                          (1.9779985 * r.x + -2.4285922 * r.y) + 0.4505937 * r.z,
                          (0.025904037 * r.x + 0.78277177 * r.y) + -0.80867577 * r.z);
  return lab;
}

vec3 display_decode(vec3 lab) {
  float L = lab.x, a = lab.y, b = lab.z;
  precise vec3 lms = vec3(L + 0.39633778 * a + 0.21580376 * b, L - 0.105561346 * a - 0.06385417 * b,
                          L - 0.08948418 * a - 1.2914855 * b);
  precise vec3 cubed = lms * lms * lms;
  precise vec3 rgb = vec3((4.0767417 * cubed.x + -3.3077116 * cubed.y) + 0.23096994 * cubed.z,
                          (-1.268438 * cubed.x + 2.6097574 * cubed.y) + -0.34131938 * cubed.z,
                          (-0.0041960864 * cubed.x + -0.7034186 * cubed.y) + 1.7076147 * cubed.z);
  vec3 out_v;
  for (uint c = 0u; c < 3u; ++c) {
    float lin = srgb_eotf(max(rgb[c], 0.0));
    precise float r = min(lin * MIDGRAY / DISPLAY_MIDGRAY / ROLL_GAIN, DECODE_CEILING);
    precise float y = r / (1.0 - r / SHOULDER_TOP);
    out_v[c] = y;
  }
  return out_v;
}

float field_at(uint which, uint at) { return which == 0u ? sel_field[at] : col_field[at]; }

// Trilinear read of a field of k floats a cell at display Oklab; zeros off the map.
vec3 read_field(uint which, uint k, vec3 lab) {
  precise vec3 p = vec3((lab.y + 0.36) / 0.67 * 63.0, (lab.z + 0.36) / 0.67 * 63.0, (lab.x + 0.01) / 1.09 * 63.0);
  if (any(isnan(p)) || any(isinf(p))) return vec3(0.0);
  vec3 q = clamp(p, vec3(0.0), vec3(63.0));
  uvec3 i0 = uvec3(q);
  uvec3 i1 = min(i0 + 1u, uvec3(63u));
  precise vec3 t = q - vec3(i0);
  uint a0 = i0.x * k, a1 = i1.x * k;
  uint r00 = (i0.z * 64u + i0.y) * 64u * k, r10 = (i0.z * 64u + i1.y) * 64u * k;
  uint r01 = (i1.z * 64u + i0.y) * 64u * k, r11 = (i1.z * 64u + i1.y) * 64u * k;
  vec3 out_v = vec3(0.0);
  for (uint c = 0u; c < k; ++c) {
    precise float a00 = field_at(which, r00 + a0 + c) + (field_at(which, r00 + a1 + c) - field_at(which, r00 + a0 + c)) * t.x;
    precise float a10 = field_at(which, r10 + a0 + c) + (field_at(which, r10 + a1 + c) - field_at(which, r10 + a0 + c)) * t.x;
    precise float a01 = field_at(which, r01 + a0 + c) + (field_at(which, r01 + a1 + c) - field_at(which, r01 + a0 + c)) * t.x;
    precise float a11 = field_at(which, r11 + a0 + c) + (field_at(which, r11 + a1 + c) - field_at(which, r11 + a0 + c)) * t.x;
    precise float b0 = a00 + (a10 - a00) * t.y;
    precise float b1 = a01 + (a11 - a01) * t.y;
    precise float r = b0 + (b1 - b0) * t.z;
    out_v[c] = r;
  }
  return out_v;
}

vec3 selective(vec3 px) {
  vec3 lab = display_encode(px);
  vec3 t = read_field(0u, 3u, lab);
  if (t.x == 0.0 && t.y == 0.0 && t.z == 0.0) return px;
  float L = max(lab.x + t.z, 0.0);
  precise float C = sqrt(lab.y * lab.y + lab.z * lab.z) * max(1.0 + t.y, 0.0);
  float hue = atan(lab.z, lab.y) * 57.29578;
  if (hue < 0.0) hue += 360.0;
  precise float h = hue + t.x;
  h = h - 360.0 * trunc(h / 360.0);
  if (h < 0.0) h += 360.0;
  precise float radians = h * 0.017453292;
  return display_decode(vec3(L, C * cos(radians), C * sin(radians)));
}

vec3 colorize(vec3 px) {
  vec3 lab = display_encode(px);
  vec3 add = read_field(1u, 2u, lab);
  if (add.x == 0.0 && add.y == 0.0) return px;
  precise vec3 moved = vec3(lab.x, lab.y + add.x, lab.z + add.y);
  return display_decode(moved);
}

vec3 apply_step(uint code, vec3 v, uint i) {
  if (code == 1u) return table_read_a(v);
  if (code == 2u) return curves(0u, v, i);
  if (code == 3u) return table_read_b(v);
  if (code == 4u) {
    precise vec3 r = vec3(v.x * params.scale.x, v.y * params.scale.y, v.z * params.scale.z);
    return clip_neutral(v, r, params.clip);
  }
  if (code == 5u) return curves(1u, v, i);
  if (code == 6u) return highlight_boost(v, params.boost);
  if (code == 7u) return selective(v);
  if (code == 8u) return colorize(v);
  return v;
}

// The five step slots in order over the value of element i.
vec3 run_steps(vec3 v, uint i) {
  for (uint k = 0u; k < 5u; ++k) {
    uint code = k < 4u ? params.program[k] : params.program2.x;
    if (code == 0u) break;
    v = apply_step(code, v, i);
  }
  return v;
}

// The fork's release of a final value: its densities through the second curve slot
// (log10 input, clamped at 0), then the couplers' release.
vec3 fork_release(vec3 v) {
  vec3 density = curves(1u, v, 0u);
  return dir_release(density, params.silver_offset.xyz, params.silver_offset.w, params.donor_knee.xyz,
                     params.donor_reference.xyz, params.matrix);
}
)", "{BODY}");

// The bodies of the outputs. A frame lane runs the steps over its pixel and, with a
// fork, writes the release beside it; a banded lane does so for the rows of its
// column in one band, top to bottom, and writes their mean release.
constexpr std::string_view kFrameBody = R"(
  vec3 v = run_steps(vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u])), i);
  if (params.fork.x == 1u) {
    vec3 r = fork_release(v);
    forked[3u * i] = texel(r.x); forked[3u * i + 1u] = texel(r.y); forked[3u * i + 2u] = texel(r.z);
  }
  dst[3u * i] = texel(v.x); dst[3u * i + 1u] = texel(v.y); dst[3u * i + 2u] = texel(v.z);
)";
constexpr std::string_view kBandedBody = R"(
  if (i >= params.fork.z) return;
  uint x = i % params.width, y0 = (i / params.width) * params.fork.y;
  precise vec3 sum = vec3(0.0);
  uint rows = 0u;
  for (uint r = 0u; r < params.fork.y; ++r) {
    uint p = (y0 + r) * params.width + x;
    if (p >= params.n) break;
    vec3 v = run_steps(vec3(float(src[3u * p]), float(src[3u * p + 1u]), float(src[3u * p + 2u])), p);
    vec3 released = fork_release(v);
    forked[3u * p] = texel(released.x); forked[3u * p + 1u] = texel(released.y); forked[3u * p + 2u] = texel(released.z);
    sum += released;
    ++rows;
    dst[3u * p] = texel(v.x); dst[3u * p + 1u] = texel(v.y); dst[3u * p + 2u] = texel(v.z);
  }
  precise vec3 mean = sum / float(rows);
  reduced[3u * i] = texel(mean.x); reduced[3u * i + 1u] = texel(mean.y); reduced[3u * i + 2u] = texel(mean.z);
)";
constexpr std::string_view kBytesBody = R"(
  vec3 v = run_steps(vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u])), i);
  dst[i] = level(v.x) | (level(v.y) << 8) | (level(v.z) << 16) | 0xff000000u;
)";
constexpr std::string_view kTextureBody = R"(
  vec3 v = run_steps(vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u])), i);
  imageStore(dst_image, ivec2(i % params.width, i / params.width),
             vec4(float(level(v.x)), float(level(v.y)), float(level(v.z)), 255.0) / 255.0);
)";
// The bake's lattice point i of a table of `width` points a side: its input from the
// three axes of 32-bit values in `src`, the first axis fastest.
constexpr std::string_view kBakeBody = R"(
  uint r = params.width;
  vec3 v = run_steps(vec3(float(src[i % r]), float(src[r + (i / r) % r]), float(src[2u * r + i / (r * r)])), i);
  imageStore(dst_image, ivec3(i % r, (i / r) % r, i / (r * r)), vec4(v, 0.0));
)";

// What an output writes besides its body: a texel frame (with the fork's release
// and, banded, its band means), a u32 array of bytes, or an image.
enum class Out { Frame, Banded, Bytes, Image };
struct Variant {
  const char* label;
  const char* image;  // the output image declaration, if any
  std::string_view body;
  Out out;
  bool half_too = true;  // also compiled in 16-bit form
};

const Variant kVariants[] = {
    {"pointwise chain", "", kFrameBody, Out::Frame},
    {"pointwise chain (banded)", "", kBandedBody, Out::Banded},
    {"pointwise chain (bytes)", "", kBytesBody, Out::Bytes},
    {"pointwise chain (texture)", "layout(set = 0, binding = 3, rgba8) uniform writeonly image2D dst_image;",
     kTextureBody, Out::Image},
    {"chain bake", "layout(set = 0, binding = 3, rgba32f) uniform writeonly image3D dst_image;", kBakeBody,
     Out::Image, false},
};

bool frame_out(const Variant& v) { return v.out == Out::Frame || v.out == Out::Banded; }

KernelInterface chain_interface(const Variant& v) {
  KernelInterface k;
  k.buffers.push_back(input_array("src", "texel"));
  if (frame_out(v)) k.buffers.push_back(output_array("dst", "texel"));
  if (v.out == Out::Bytes) k.buffers.push_back(output_array("dst", "uint"));
  for (const char* name : {"pq_a", "pq_b", "xs_a", "ys_a", "xs_b", "ys_b"}) k.buffers.push_back(input_array(name));
  k.buffers.push_back(input_array("less", "texel"));
  k.buffers.push_back(input_array("sel_field"));
  k.buffers.push_back(input_array("col_field"));
  if (frame_out(v)) k.buffers.push_back(output_array("forked", "texel"));
  if (v.out == Out::Banded) k.buffers.push_back(output_array("reduced", "texel"));
  k.images = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER};
  if (*v.image) k.images.push_back(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  return k;
}

std::string chain_body(const Variant& v) {
  std::string reads = table_read_glsl("table_read_a", "table_a", "pq_a", "params.a_") +
                      table_read_glsl("table_read_b", "table_b", "pq_b", "params.b_") +
                      curve_at_glsl("curve_a", "xs_a", "ys_a", "params.ca_") +
                      curve_at_glsl("curve_b", "xs_b", "ys_b", "params.cb_");
  std::string text = replace_all(std::string(kChain), "{OUTPUT_IMAGE}", v.image);
  text = replace_all(std::move(text), "{READS}", reads);
  text = replace_all(std::move(text), "{CLIP_NEUTRAL}", clip_neutral_glsl());
  text = replace_all(std::move(text), "{RELEASE}", dir_release_glsl());
  text = replace_all(std::move(text), "{BOOST}", highlight_boost_glsl());
  text = replace_all(std::move(text), "{LEVEL}", kLevelGlsl);
  text = replace_all(std::move(text), "{BODY}", v.body);
  text = replace_all(std::move(text), "{MIDGRAY}", print_f32(kChainMidgray));
  text = replace_all(std::move(text), "{SHOULDER_TOP}", print_f32(kChainShoulderTop));
  text = replace_all(std::move(text), "{ROLL_GAIN}", print_f32(kChainRollGain));
  text = replace_all(std::move(text), "{DISPLAY_MIDGRAY}", print_f32(kChainDisplayMidgray));
  return replace_all(std::move(text), "{DECODE_CEILING}", print_f32(kChainDecodeCeiling));
}

const Variant& variant(std::string_view label) {
  for (const Variant& v : kVariants)
    if (label == v.label) return v;
  stop("the chain kernel has no output '{}'", label);
}

std::array<float, 4> widen(const std::array<float, 3>& v) { return {v[0], v[1], v[2], 0.0f}; }
std::array<std::uint32_t, 4> widen(const std::array<std::uint32_t, 3>& v) { return {v[0], v[1], v[2], 0u}; }

// Where a pass writes: a frame or byte buffer, or an image; with a fork, the release
// and, banded, the band means.
struct ChainTarget {
  std::shared_ptr<GpuBuffer> buffer;
  VkImageView image = VK_NULL_HANDLE;
  std::shared_ptr<const void> keep;
  std::shared_ptr<GpuBuffer> forked, reduced;
};

// The fork's lanes: one a pixel, or one a column of each band of `rows` rows.
std::uint64_t fork_lanes(const DeviceFrame& frame, const Fork& fork) {
  if (fork.rows < 2) return std::uint64_t{frame.height} * frame.width;
  return std::uint64_t{frame.width} * ((frame.height + fork.rows - 1) / fork.rows);
}

// Fills "chain params" and the bindings of the steps over `n` elements of the source
// buffer (`lanes` invocations), and runs the pass.
Status encode_pointwise_chain(GpuContext& ctx, const std::shared_ptr<GpuBuffer>& src, std::uint64_t n,
                              std::uint64_t lanes, std::uint32_t width, bool half, const ChainTarget& target,
                              const std::vector<Step>& steps, const Fork* fork, std::string_view label,
                              const DeviceFrame* frame) {
  if (Status ok = check_chain(steps, fork != nullptr); !ok) return ok;
  const Variant& v = variant(label);
  ChainParams p;
  const Workgroups groups = workgroups_1d(lanes, ctx.limits().max_workgroups_per_dimension);
  p.n = static_cast<std::uint32_t>(n);
  p.row_stride = groups.row_stride;
  p.width = width;
  Bindings b;
  std::shared_ptr<GpuBuffer> pq[2] = {src, src}, xs[2] = {src, src}, ys[2] = {src, src}, less = src, sel = src,
                             col = src;
  Bindings::Image tables[2] = {{ctx.dummy_table(), ctx.nearest_sampler()}, {ctx.dummy_table(), ctx.nearest_sampler()}};
  std::size_t n_tables = 0, n_curves = 0;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const Step& s = steps[k];
    std::uint32_t code = kNone;
    switch (s.kind) {
      case StepKind::Table: {
        const GpuLut& lut = *s.table;
        if (s.read == TableRead::Sampled && ctx.linear_sampler() == VK_NULL_HANDLE)
          stop("a table is sampled through the linear filter only where f32 textures filter");
        TableSlot& slot = n_tables == 0 ? p.a : p.b;
        slot.resolution = static_cast<float>(lut.resolution);
        slot.uniform_grid = lut.uniform_grid ? 1u : 0u;
        slot.read = static_cast<std::uint32_t>(s.read);
        slot.input_min = widen(lut.input_min);
        slot.inv_range = widen(lut.inv_range);
        tables[n_tables] = {lut.view, s.read == TableRead::Sampled ? ctx.linear_sampler() : ctx.nearest_sampler()};
        pq[n_tables] = lut.pq;
        b.resources.push_back(s.table);
        code = n_tables == 0 ? kTableA : kTableB;
        ++n_tables;
        break;
      }
      case StepKind::Curves: {
        const CurveTables& c = *s.curves;
        CurveSlot& slot = n_curves == 0 ? p.curves_a : p.curves_b;
        slot.offset = widen(c.offset);
        slot.count = widen(c.count);
        slot.first = widen(c.first);
        slot.inv_step = widen(c.inv_step);
        slot.mode = {static_cast<std::uint32_t>(s.input), 0, 0, 0};
        xs[n_curves] = c.x;
        ys[n_curves] = c.y;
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
        auto uploaded = upload_floats(ctx, *s.field);
        (s.kind == StepKind::Selective ? sel : col) = std::move(uploaded);
        code = s.kind == StepKind::Selective ? kSelective : kColorize;
        break;
      }
    }
    if (k < 4)
      p.program[k] = code;
    else
      p.program2[0] = code;
  }
  if (fork) {
    const CurveTables& c = *fork->curves;
    p.fork = {1u, fork->rows, fork->rows < 2 ? 0u : static_cast<std::uint32_t>(lanes), 0u};
    p.curves_b = {widen(c.offset), widen(c.count), widen(c.first), widen(c.inv_step),
                  {static_cast<std::uint32_t>(CurveInput::Log10), 0, 0, 0}};
    xs[1] = c.x;
    ys[1] = c.y;
    const DirParams& r = fork->release;
    p.silver_offset = {r.silver_offset[0], r.silver_offset[1], r.silver_offset[2], r.silver_sign};
    p.donor_knee = widen(r.donor_knee);
    p.donor_reference = widen(r.donor_reference);
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t m = 0; m < 3; ++m) p.matrix[4 * k + m] = r.matrix[k][m];
  }
  b.buffers.push_back(src);
  if (v.out != Out::Image) b.buffers.push_back(target.buffer);
  for (const auto& buffer : {pq[0], pq[1], xs[0], ys[0], xs[1], ys[1], less, sel, col}) b.buffers.push_back(buffer);
  if (frame_out(v)) b.buffers.push_back(target.forked ? target.forked : src);
  if (v.out == Out::Banded) b.buffers.push_back(target.reduced);
  b.images = {tables[0], tables[1]};
  if (target.image != VK_NULL_HANDLE) b.images.push_back({target.image, VK_NULL_HANDLE});
  if (target.keep) b.resources.push_back(target.keep);
  b.set_params(p);
  run_compute_pass(ctx, ctx.kernel(label, half), b, groups.x, groups.y, label);
  return success();
}

std::uint32_t side(std::size_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

Status check_chain(const std::vector<Step>& steps, bool forked) {
  std::size_t count[7] = {};
  for (const Step& s : steps) ++count[static_cast<std::size_t>(s.kind)];
  const auto at = [&](StepKind k) { return count[static_cast<std::size_t>(k)]; };
  if (steps.size() > kMaxChainSteps || at(StepKind::Table) > 2 || at(StepKind::Curves) + (forked ? 1 : 0) > 2 ||
      at(StepKind::Gain) > 1 || at(StepKind::Boost) > 1 || at(StepKind::Selective) > 1 ||
      at(StepKind::Colorize) > 1)
    return error("a chain of {} steps does not fit", steps.size());
  return success();
}

Result<std::shared_ptr<DeviceFrame>> run_pointwise_chain(GpuContext& ctx, const DeviceFrame& input,
                                                         const std::vector<Step>& steps) {
  auto out = frame_like(ctx, input.height, input.width, input.half);
  const std::uint64_t n = std::uint64_t{input.height} * input.width;
  ChainTarget target;
  target.buffer = out->buffer;
  Status ok = encode_pointwise_chain(ctx, input.buffer, n, n, side(input.width), input.half, target, steps, nullptr,
                                     "pointwise chain", &input);
  if (!ok) return ok.error();
  return out;
}

Result<ForkedFrames> run_pointwise_chain_output(GpuContext& ctx, const DeviceFrame& input,
                                                const std::vector<Step>& steps, const Fork& fork) {
  if (!fork.curves) stop("a fork reads its film's curves");
  ForkedFrames out;
  out.frame = frame_like(ctx, input.height, input.width, input.half);
  out.release = frame_like(ctx, input.height, input.width, input.half);
  const bool banded = fork.rows >= 2;
  if (banded)
    out.band_means = frame_like(ctx, (input.height + fork.rows - 1) / fork.rows, input.width, input.half);
  ChainTarget target;
  target.buffer = out.frame->buffer;
  target.forked = out.release->buffer;
  if (banded) target.reduced = out.band_means->buffer;
  Status ok = encode_pointwise_chain(ctx, input.buffer, std::uint64_t{input.height} * input.width,
                                     fork_lanes(input, fork), side(input.width), input.half, target, steps, &fork,
                                     banded ? "pointwise chain (banded)" : "pointwise chain", &input);
  if (!ok) return ok.error();
  return out;
}

Result<PictureBytes> run_pointwise_chain_bytes(GpuContext& ctx, const DeviceFrame& input,
                                                            const std::vector<Step>& steps) {
  const std::uint64_t n = std::uint64_t{input.height} * input.width;
  ChainTarget target;
  target.buffer = pooled_buffer(ctx, std::max<std::uint64_t>(n * 4, 4), kFrameUsage);
  Status ok = encode_pointwise_chain(ctx, input.buffer, n, n, side(input.width), input.half, target, steps, nullptr,
                                     "pointwise chain (bytes)", &input);
  if (!ok) return ok.error();
  return read_back_bytes(ctx, target.buffer, n * 4);
}

Result<std::shared_ptr<RenderTarget>> run_pointwise_chain_texture(GpuContext& ctx, const DeviceFrame& input,
                                                                  const std::vector<Step>& steps) {
  auto made = render_target_texture(ctx, input.width, input.height);
  if (!made) return made.error();
  const std::uint64_t n = std::uint64_t{input.height} * input.width;
  ChainTarget target;
  target.image = (*made)->level0;
  target.keep = *made;
  Status ok = encode_pointwise_chain(ctx, input.buffer, n, n, side(input.width), input.half, target, steps, nullptr,
                                     "pointwise chain (texture)", &input);
  if (!ok) return ok.error();
  reduce_for_viewport(ctx, *made);
  return made;
}

Status bake_chain(GpuContext& ctx, const std::shared_ptr<GpuBuffer>& axes, std::uint32_t resolution,
                  VkImageView table, const std::shared_ptr<const void>& keep, const std::vector<Step>& steps) {
  const std::uint64_t n = std::uint64_t{resolution} * resolution * resolution;
  ChainTarget target;
  target.image = table;
  target.keep = keep;
  return encode_pointwise_chain(ctx, axes, n, n, resolution, false, target, steps, nullptr, "chain bake", nullptr);
}

void add_chain_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses) {
  for (const Variant& v : kVariants) {
    const std::string body = chain_body(v);
    add_family(out, v.label, body, chain_interface(v), half_precision && v.half_too, device_addresses);
  }
}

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

const Step& pending_step(const PendingChain& p) { return p.step; }
const std::shared_ptr<DeviceFrame>& pending_input(const PendingChain& p) { return p.input; }
std::size_t pending_input_height(const PendingChain& p) { return p.input->height; }
std::size_t pending_input_width(const PendingChain& p) { return p.input->width; }
std::size_t pending_bytes(const PendingChain& p) { return device_frame_bytes(*p.input); }

Result<std::shared_ptr<DeviceFrame>> run_pending(const PendingChain& pending) {
  const PendingChain& p = pending;
  std::lock_guard guard(p.lock);
  if (p.result) return p.result;
  auto made = run_pointwise_chain(frame_context(*p.input), *p.input, {p.step});
  if (!made) return made.error();
  p.result = std::move(made).value();
  return p.result;
}

}  // namespace tintaver::gpu

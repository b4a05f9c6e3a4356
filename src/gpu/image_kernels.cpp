#include "gpu/image_kernels.hpp"

#include <fmt/format.h>

#include <cstring>
#include <span>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/shaders.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {
namespace {

// The curve search of one curve slot: `{NAME}(c, q)` over the axis {X} and values {Y}
// with the slot's fields under the prefix {P}. It seeds its interval from the uniform
// step and corrects it in both directions, so an uneven axis still lands on the
// interval that holds the query.
constexpr std::string_view kCurveAt = R"(
float {NAME}(uint c, float q) {
  uint off = {P}offset[c];
  uint cnt = {P}count[c];
  if (cnt == 0u) return 0.0;
  if (cnt == 1u || q <= {X}[off]) return {Y}[off];
  if (q >= {X}[off + cnt - 1u]) return {Y}[off + cnt - 1u];
  precise float seed = (q - {P}first[c]) * {P}inv_step[c];
  uint lo = seed > 0.0 ? uint(min(floor(seed), float(cnt - 2u))) : 0u;
  while (lo > 0u && !({X}[off + lo] <= q)) lo -= 1u;
  while (lo + 2u < cnt && {X}[off + lo + 1u] <= q) lo += 1u;
  float x0 = {X}[off + lo];
  float y0 = {Y}[off + lo];
  precise float t = (q - x0) / ({X}[off + lo + 1u] - x0);
  precise float r = y0 + t * ({Y}[off + lo + 1u] - y0);
  return r;
}
)";

// The table read of one table slot: `{NAME}(v)` through the table {LUT} with its warp
// {PQ} and the slot's fields under the prefix {P}. The grid coordinate of a value
// follows the host's input map: the input box, then the PQ warp through the square
// root of the normalised value (or an even grid); then the sampler's filter, or the
// eight corners tetrahedrally (read 1) or trilinearly (read 2).
constexpr std::string_view kTableRead = R"(
float {NAME}_coordinate(uint c, float v) {
  precise float normalised = (v - {P}input_min[c]) * {P}inv_range[c];
  if (normalised < 0.0) normalised = 0.0;
  if (normalised > 1.0) normalised = 1.0;
  if ({P}uniform_grid != 0u) {
    precise float g = normalised * ({P}resolution - 1.0);
    return g;
  }
  precise float idx = sqrt(normalised) * 65535.0;
  uint i0 = idx > 0.0 ? min(uint(idx), 65535u) : 0u;
  uint i1 = min(i0 + 1u, 65535u);
  precise float frac = idx - float(i0);
  precise float coordinate = {PQ}[i0] + ({PQ}[i1] - {PQ}[i0]) * frac;
  return coordinate;
}
vec3 {NAME}_corner(uvec3 at) { return texelFetch({LUT}, ivec3(at), 0).rgb; }
vec3 {NAME}(vec3 v) {
  vec3 coord = vec3({NAME}_coordinate(0u, v.x), {NAME}_coordinate(1u, v.y), {NAME}_coordinate(2u, v.z));
  precise vec3 result;
  if ({P}read == 0u) {
    result = texture({LUT}, (coord + 0.5) / {P}resolution).rgb;
  } else {
    uint top = uint({P}resolution) - 1u;
    uvec3 lo = uvec3(min(uint(max(coord.x, 0.0)), top), min(uint(max(coord.y, 0.0)), top),
                     min(uint(max(coord.z, 0.0)), top));
    uvec3 hi = min(lo + 1u, uvec3(top));
    precise vec3 f = coord - vec3(lo);
    vec3 c000 = {NAME}_corner(uvec3(lo.x, lo.y, lo.z)), c100 = {NAME}_corner(uvec3(hi.x, lo.y, lo.z));
    vec3 c010 = {NAME}_corner(uvec3(lo.x, hi.y, lo.z)), c110 = {NAME}_corner(uvec3(hi.x, hi.y, lo.z));
    vec3 c001 = {NAME}_corner(uvec3(lo.x, lo.y, hi.z)), c101 = {NAME}_corner(uvec3(hi.x, lo.y, hi.z));
    vec3 c011 = {NAME}_corner(uvec3(lo.x, hi.y, hi.z)), c111 = {NAME}_corner(uvec3(hi.x, hi.y, hi.z));
    float fx = f.x, fy = f.y, fz = f.z;
    if ({P}read == 1u) {
      vec3 ca, cb;
      precise float w0, w1, w2, w3;
      if (fx >= fy && fy >= fz) { w0 = 1.0 - fx; ca = c100; w1 = fx - fy; cb = c110; w2 = fy - fz; w3 = fz; }
      else if (fx >= fz && fz >= fy) { w0 = 1.0 - fx; ca = c100; w1 = fx - fz; cb = c101; w2 = fz - fy; w3 = fy; }
      else if (fz >= fx && fx >= fy) { w0 = 1.0 - fz; ca = c001; w1 = fz - fx; cb = c101; w2 = fx - fy; w3 = fy; }
      else if (fy >= fx && fx >= fz) { w0 = 1.0 - fy; ca = c010; w1 = fy - fx; cb = c110; w2 = fx - fz; w3 = fz; }
      else if (fy >= fz && fz >= fx) { w0 = 1.0 - fy; ca = c010; w1 = fy - fz; cb = c011; w2 = fz - fx; w3 = fx; }
      else { w0 = 1.0 - fz; ca = c001; w1 = fz - fy; cb = c011; w2 = fy - fx; w3 = fx; }
      result = ((c000 * w0 + ca * w1) + cb * w2) + c111 * w3;
    } else {
      precise float gx = 1.0 - fx, gy = 1.0 - fy, gz = 1.0 - fz;
      precise vec3 c00 = c000 * gx + c100 * fx;
      precise vec3 c10 = c010 * gx + c110 * fx;
      precise vec3 c01 = c001 * gx + c101 * fx;
      precise vec3 c11 = c011 * gx + c111 * fx;
      result = ((c00 * (gy * gz) + c10 * (fy * gz)) + c01 * (gy * fz)) + c11 * (fy * fz);
    }
  }
  return result;
}
)";

const std::string kSubRect = element_kernel(
    "uint dst_width; uint src_width; uint x0; uint y0; uint pad0; uint pad1;", "", R"(
  uint dx = i % params.dst_width;
  uint dy = i / params.dst_width;
  uint s = ((params.y0 + dy) * params.src_width + params.x0 + dx) * 3u;
  dst[3u * i] = src[s];
  dst[3u * i + 1u] = src[s + 1u];
  dst[3u * i + 2u] = src[s + 2u];
)");

const std::string kCombine = element_kernel("uint pad0; uint pad1; vec4 k0; vec4 k1;", "", R"(
  for (uint c = 0u; c < 3u; ++c) {
    precise float v = float(a[3u * i + c]) * params.k0[c] + float(b[3u * i + c]) * params.k1[c];
    dst[3u * i + c] = texel(v);
  }
)");

// A frame of log10 values taken out of logarithms, and the way back: a mix of the
// linear frame and its blur, clamped at 0 (a NaN counts as 0) and lifted by 1e-10 so
// that black stays finite.
const std::string kIntoLinear = element_kernel("uint pad0; uint pad1;", "", R"(
  for (uint c = 0u; c < 3u; ++c) {
    precise float v = pow(10.0, float(src[3u * i + c]));
    dst[3u * i + c] = texel(v);
  }
)");
const std::string kOutOfLinear = element_kernel("float mix_share; uint pad0;", "", R"(
  for (uint c = 0u; c < 3u; ++c) {
    precise float v = params.mix_share * float(scattered[3u * i + c]) +
                      (1.0 - params.mix_share) * float(plain[3u * i + c]);
    if (isnan(v) || v < 0.0) v = 0.0;
    precise float l = log2(v + 1e-10) * 0.30102999566398120;
    dst[3u * i + c] = texel(l);
  }
)");

// The highlight boost of a pixel by a curve (protected level, rate, ceiling exponent,
// lift multiplier): a pixel whose largest channel m lies above the protected level is
// scaled by (m + lift x lift_term(min((m - level) x rate, exponent))) / m, so its hue
// stays; NaN channels are left out of the largest one. lift_term(t) = e^t - t - 1,
// by its Taylor form below t = 0.5.
constexpr std::string_view kHighlightBoost = R"(
float max_number(float a, float b) { return isnan(a) ? b : (isnan(b) ? a : (a > b ? a : b)); }
float min_number(float a, float b) { return isnan(a) ? b : (isnan(b) ? a : (a < b ? a : b)); }

float lift_term(float t) {
  if (t < 0.5) {
    precise float inner =
        1.0 / 2.0 + t * (1.0 / 6.0 + t * (1.0 / 24.0 + t * (1.0 / 120.0 + t * (1.0 / 720.0 + t * (1.0 / 5040.0)))));
    precise float r = t * (t * inner);
    return r;
  }
  precise float r = (exp(t) - t) - 1.0;
  return r;
}

vec3 highlight_boost(vec3 v, vec4 curve) {
  float m = max_number(max_number(v.x, v.y), v.z);
  if (m <= curve.x) return v;
  precise float u = min_number((m - curve.x) * curve.y, curve.z);
  precise float s = (m + curve.w * lift_term(u)) / m;
  precise vec3 r = vec3(v.x * s, v.y * s, v.z * s);
  return r;
}
)";

const std::string kBoost = element_kernel("uint pad0; uint pad1; vec4 curve;", kHighlightBoost, R"(
  vec3 v = highlight_boost(vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u])), params.curve);
  for (uint c = 0u; c < 3u; ++c) dst[3u * i + c] = texel(v[c]);
)");

// The blend toward neutral near the clip white; NaN shares are left out of the
// largest one.
constexpr std::string_view kClipNeutral = R"(
float clip_larger(float a, float b) { return isnan(a) ? b : (isnan(b) ? a : (a > b ? a : b)); }
vec3 clip_neutral(vec3 p, vec3 q, vec4 clip) {
  if (clip.w == 0.0) return q;
  precise vec3 share = vec3(p.x / clip.x, p.y / clip.y, p.z / clip.z);
  float m = clip_larger(clip_larger(share.x, share.y), share.z);
  precise float t = (m - {KNEE}) * {INV_SPAN};
  if (!(t > 0.0)) return q;
  float u = min(t, 1.0);
  precise float w = u * u * (3.0 - 2.0 * u);
  precise float n = ((q.x + q.y) + q.z) / 3.0;
  precise vec3 r = vec3(q.x + w * (n - q.x), q.y + w * (n - q.y), q.z + w * (n - q.z));
  return r;
}
)";

const std::string kChannelScale = element_kernel("uint pad0; uint pad1; vec4 factor; vec4 clip;", "{CLIP_NEUTRAL}", R"(
  vec3 p = vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u]));
  precise vec3 q = vec3(p.x * params.factor.x, p.y * params.factor.y, p.z * params.factor.z);
  vec3 v = clip_neutral(p, q, params.clip);
  for (uint c = 0u; c < 3u; ++c) dst[3u * i + c] = texel(v[c]);
)");

const std::string kCurvesApply = element_kernel(
    "uint input_mode; uint pad1; uvec4 offset; uvec4 count; vec4 first; vec4 inv_step;", "{CURVE_AT}\n", R"(
  for (uint c = 0u; c < 3u; ++c) {
    float v = float(src[3u * i + c]);
    float q = v;
    if (params.input_mode != 0u) {
      precise float e = v > 0.0 ? log(v) * 0.4342944819032518 : -1e30;
      if (params.input_mode == 2u) e = e - float(other[3u * i + c]);
      q = e;
    }
    float r = curve_at(c, q);
    dst[3u * i + c] = texel(isnan(r) ? 0.0 : max(r, 0.0));
  }
)");

const std::string kLut3dApply = element_kernel(
    "float resolution; uint uniform_grid; uint read; uint pad0; uint pad1; uint pad2;\n  "
    "vec4 input_min; vec4 inv_range;", R"(
layout(set = 0, binding = 1) uniform sampler3D lut;
{TABLE_READ}
)", R"(
  vec3 result = table_read(vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u])));
  dst[3u * i] = texel(result.r);
  dst[3u * i + 1u] = texel(result.g);
  dst[3u * i + 2u] = texel(result.b);
)");

struct Grid {
  std::uint64_t n;
  Workgroups groups;
};

Grid grid_of(const GpuContext& ctx, const DeviceFrame& frame) {
  const std::uint64_t n = std::uint64_t{frame.height} * frame.width;
  return {n, workgroups_1d(n, ctx.limits().max_workgroups_per_dimension)};
}

std::array<float, 4> widen(const std::array<float, 3>& v) { return {v[0], v[1], v[2], 0.0f}; }
std::array<std::uint32_t, 4> widen(const std::array<std::uint32_t, 3>& v) { return {v[0], v[1], v[2], 0u}; }

}  // namespace

std::shared_ptr<DeviceFrame> frame_like(GpuContext& ctx, std::size_t height, std::size_t width, bool half) {
  auto buffer = pooled_buffer(ctx, *frame_buffer_bytes(height, width, half), kFrameUsage);
  return std::make_shared<DeviceFrame>(DeviceFrame{std::move(buffer), height, width, half});
}

std::string curve_at_glsl(std::string_view name, std::string_view xs, std::string_view ys, std::string_view prefix) {
  std::string text = replace_all(std::string(kCurveAt), "{NAME}", name);
  text = replace_all(std::move(text), "{X}", xs);
  text = replace_all(std::move(text), "{Y}", ys);
  return replace_all(std::move(text), "{P}", prefix);
}

std::string table_read_glsl(std::string_view name, std::string_view lut, std::string_view pq,
                            std::string_view prefix) {
  std::string text = replace_all(std::string(kTableRead), "{NAME}", name);
  text = replace_all(std::move(text), "{LUT}", lut);
  text = replace_all(std::move(text), "{PQ}", pq);
  return replace_all(std::move(text), "{P}", prefix);
}

std::string highlight_boost_glsl() { return std::string(kHighlightBoost); }

std::string clip_neutral_glsl() {
  std::string text = replace_all(std::string(kClipNeutral), "{KNEE}", print_f32(kClipKnee));
  return replace_all(std::move(text), "{INV_SPAN}", print_f32(1.0f / (1.0f - kClipKnee)));
}

void add_image_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses) {
  const KernelInterface frame_to_frame{{{"src", "texel", true}, {"dst", "texel", false}}, {}};
  add_family(out, "sub rect", kSubRect, frame_to_frame, half_precision, device_addresses);
  add_family(out, "boost", kBoost, frame_to_frame, half_precision, device_addresses);
  add_family(out, "combine", kCombine, {{{"a", "texel", true}, {"b", "texel", true}, {"dst", "texel", false}}, {}},
             half_precision, device_addresses);
  add_family(out, "print diffusion into linear", kIntoLinear, frame_to_frame, half_precision, device_addresses);
  add_family(out, "print diffusion out of linear", kOutOfLinear,
             {{{"plain", "texel", true}, {"scattered", "texel", true}, {"dst", "texel", false}}, {}}, half_precision,
             device_addresses);
  add_family(out, "channel scale", replace_all(std::string(kChannelScale), "{CLIP_NEUTRAL}", clip_neutral_glsl()),
             frame_to_frame, half_precision, device_addresses);
  const std::string curves = replace_all(std::string(kCurvesApply), "{CURVE_AT}",
                                         curve_at_glsl("curve_at", "curve_x", "curve_y", "params."));
  add_family(out, "curves apply", curves,
             {{{"src", "texel", true},
               {"dst", "texel", false},
               {"curve_x", "float", true},
               {"curve_y", "float", true},
               {"other", "texel", true}},
              {}},
             half_precision, device_addresses);
  const std::string table = replace_all(std::string(kLut3dApply), "{TABLE_READ}",
                                        table_read_glsl("table_read", "lut", "pq", "params."));
  add_family(out, "lut3d apply", table,
             {{{"src", "texel", true}, {"dst", "texel", false}, {"pq", "float", true}},
              {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}},
             half_precision, device_addresses);
}

Result<std::shared_ptr<DeviceFrame>> crop_sub_rect_gpu(GpuContext& ctx, const DeviceFrame& frame, SubRect rect) {
  if (rect.width == 0 || rect.height == 0 || std::uint64_t{rect.x0} + rect.width > frame.width ||
      std::uint64_t{rect.y0} + rect.height > frame.height)
    return error("{}x{} at ({}, {}) is not inside a {}x{} frame", rect.width, rect.height, rect.x0, rect.y0,
                 frame.width, frame.height);
  auto out = frame_like(ctx, rect.height, rect.width, frame.half);
  const Grid g = grid_of(ctx, *out);
  struct {
    std::uint32_t n, row_stride, dst_width, src_width, x0, y0, pad0, pad1;
  } record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, rect.width, static_cast<std::uint32_t>(frame.width),
           rect.x0, rect.y0, 0, 0};
  Bindings b;
  b.buffers = {frame.buffer, out->buffer};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("sub rect", frame.half), b, g.groups.x, g.groups.y, "sub rect");
  return out;
}

Result<std::shared_ptr<DeviceFrame>> combine_frames_gpu(GpuContext& ctx, const DeviceFrame& a, const DeviceFrame& b,
                                                        std::array<float, 3> k0, std::array<float, 3> k1) {
  if (a.height != b.height || a.width != b.width)
    return error("combining a {}x{} frame with a {}x{} one", a.height, a.width, b.height, b.width);
  if (a.half != b.half) stop("combined frames share their precision");
  auto out = frame_like(ctx, a.height, a.width, a.half);
  const Grid g = grid_of(ctx, a);
  struct {
    std::uint32_t n, row_stride, pad0, pad1;
    std::array<float, 4> k0, k1;
  } record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, 0, 0, widen(k0), widen(k1)};
  Bindings bind;
  bind.buffers = {a.buffer, b.buffer, out->buffer};
  bind.set_params(record);
  run_compute_pass(ctx, ctx.kernel("combine", a.half), bind, g.groups.x, g.groups.y, "combine");
  return out;
}

std::shared_ptr<DeviceFrame> highlight_boost_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                 const std::array<float, 4>& curve) {
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  const Grid g = grid_of(ctx, frame);
  struct {
    std::uint32_t n, row_stride, pad0, pad1;
    std::array<float, 4> curve;
  } record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, 0, 0, curve};
  static_assert(sizeof(record) == 32);
  Bindings b;
  b.buffers = {frame.buffer, out->buffer};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("boost", frame.half), b, g.groups.x, g.groups.y, "boost");
  return out;
}

std::shared_ptr<DeviceFrame> exp10_frame_gpu(GpuContext& ctx, const DeviceFrame& frame) {
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  const Grid g = grid_of(ctx, frame);
  struct {
    std::uint32_t n, row_stride, pad0, pad1;
  } record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, 0, 0};
  Bindings b;
  b.buffers = {frame.buffer, out->buffer};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("print diffusion into linear", frame.half), b, g.groups.x, g.groups.y,
                   "print diffusion 10^x");
  return out;
}

Result<std::shared_ptr<DeviceFrame>> mix_to_log10_gpu(GpuContext& ctx, const DeviceFrame& plain,
                                                      const DeviceFrame& scattered, float mix) {
  if (plain.height != scattered.height || plain.width != scattered.width)
    return error("combining a {}x{} frame with a {}x{} one", plain.height, plain.width, scattered.height,
                 scattered.width);
  if (plain.half != scattered.half) stop("combined frames share their precision");
  auto out = frame_like(ctx, plain.height, plain.width, plain.half);
  const Grid g = grid_of(ctx, plain);
  struct {
    std::uint32_t n, row_stride;
    float mix;
    std::uint32_t pad0;
  } record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, mix, 0};
  Bindings b;
  b.buffers = {plain.buffer, scattered.buffer, out->buffer};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("print diffusion out of linear", plain.half), b, g.groups.x, g.groups.y,
                   "print diffusion log10");
  return out;
}

std::array<float, 4> clip_uniform(const std::optional<std::array<float, 3>>& clip_white) {
  if (!clip_white) return {};
  return {(*clip_white)[0], (*clip_white)[1], (*clip_white)[2], 1.0f};
}

std::shared_ptr<DeviceFrame> channel_scale_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                               std::array<float, 3> factors,
                                               const std::optional<std::array<float, 3>>& clip_white) {
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  const Grid g = grid_of(ctx, frame);
  struct {
    std::uint32_t n, row_stride, pad0, pad1;
    std::array<float, 4> factor, clip;
  } record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, 0, 0, widen(factors), clip_uniform(clip_white)};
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
    if (curves[c].xs.size() != curves[c].ys.size()) stop("a curve has as many y samples as x samples");
    t.offset[c] = static_cast<std::uint32_t>(xs.size());
    t.count[c] = static_cast<std::uint32_t>(curves[c].xs.size());
    t.first[c] = curves[c].first;
    t.inv_step[c] = curves[c].inv_step;
    xs.insert(xs.end(), curves[c].xs.begin(), curves[c].xs.end());
    ys.insert(ys.end(), curves[c].ys.begin(), curves[c].ys.end());
  }
  t.x = upload_floats(ctx, xs);
  t.y = upload_floats(ctx, ys);
  return t;
}

Result<std::shared_ptr<DeviceFrame>> apply_curves_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                      const CurveTables& tables, CurveInput input,
                                                      const DeviceFrame* other) {
  if (input == CurveInput::Log10Less) {
    if (!other) stop("a curve read against another frame is handed that frame");
    if (other->height != frame.height || other->width != frame.width || other->half != frame.half)
      return error("a curve read against a {}x{} frame takes a {}x{} one", frame.height, frame.width, other->height,
                   other->width);
  }
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  const Grid g = grid_of(ctx, frame);
  struct {
    std::uint32_t n, row_stride, input_mode, pad1;
    std::array<std::uint32_t, 4> offset, count;
    std::array<float, 4> first, inv_step;
  } record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, static_cast<std::uint32_t>(input), 0,
           widen(tables.offset), widen(tables.count), widen(tables.first), widen(tables.inv_step)};
  static_assert(sizeof(record) == 80);
  Bindings b;
  b.buffers = {frame.buffer, out->buffer, tables.x, tables.y,
               input == CurveInput::Log10Less ? other->buffer : frame.buffer};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("curves apply", frame.half), b, g.groups.x, g.groups.y, "curves");
  return out;
}

GpuLut::~GpuLut() {
  GpuContext* owner = context ? context.get() : kept_by;
  if (!owner) return;
  // The passes that read the table keep it alive until they have run; its upload may
  // still be queued.
  owner->release_after(owner->submitted(), [device = owner->device(), v = view, i = image, m = memory] {
    vkDestroyImageView(device, v, nullptr);
    vkDestroyImage(device, i, nullptr);
    vkFreeMemory(device, m, nullptr);
  });
}

TableImage create_table_image(GpuContext& ctx, std::uint32_t n, bool storage) {
  TableImage t;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_3D;
  info.format = VK_FORMAT_R32G32B32A32_SFLOAT;
  info.extent = {n, n, n};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | (storage ? VK_IMAGE_USAGE_STORAGE_BIT : 0);
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  check(vkCreateImage(ctx.device(), &info, nullptr, &t.image), "vkCreateImage");
  t.memory = ctx.bind_image_memory(t.image);
  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = t.image;
  view.viewType = VK_IMAGE_VIEW_TYPE_3D;
  view.format = VK_FORMAT_R32G32B32A32_SFLOAT;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  check(vkCreateImageView(ctx.device(), &view, nullptr, &t.view), "vkCreateImageView");
  Encoder encoder(ctx);
  encoder.to_general_layout(t.image, 1);
  encoder.submit();
  return t;
}

std::shared_ptr<GpuLut> adopt_table_image(GpuContext& ctx, const TableImage& image, std::uint32_t n,
                                          std::span<const float> pq) {
  auto lut = std::make_shared<GpuLut>();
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
  if (n < 2 || !data.table || data.table->size() != entries || !data.pq)
    stop("a table of {} points a side holds {} entries and a warp", n, entries);
  const std::shared_ptr<GpuLut> lut = adopt_table_image(ctx, create_table_image(ctx, n), n, *data.pq);
  lut->uniform_grid = data.uniform_grid;
  lut->input_min = data.input_min;
  lut->inv_range = data.inv_range;

  const std::uint64_t bytes = entries * 16;
  std::shared_ptr<GpuBuffer> staging(ctx.create_buffer(bytes, kMapWrite, "lut3d upload").release(),
                                     [](GpuBuffer* b) { b->context->destroy_buffer(std::unique_ptr<GpuBuffer>(b)); });
  auto* dst = static_cast<float*>(staging->mapped);
  for (std::uint64_t e = 0; e < entries; ++e) {
    const auto& v = (*data.table)[e];
    dst[4 * e] = v[0];
    dst[4 * e + 1] = v[1];
    dst[4 * e + 2] = v[2];
    dst[4 * e + 3] = 0.0f;
  }
  Encoder encoder(ctx);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {n, n, n};
  vkCmdCopyBufferToImage(encoder.cmd(), staging->buffer, lut->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  encoder.keep(staging);
  encoder.submit();
  return lut;
}

TableRead table_read(const GpuContext& ctx, bool tetrahedral) {
  if (tetrahedral) return TableRead::Tetrahedral;
  return ctx.float32_filterable() ? TableRead::Sampled : TableRead::Loaded;
}

std::shared_ptr<DeviceFrame> apply_lut3d_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                             const std::shared_ptr<const GpuLut>& table, TableRead read) {
  const GpuLut& lut = *table;
  if (read == TableRead::Sampled && ctx.linear_sampler() == VK_NULL_HANDLE)
    stop("a table is sampled through the linear filter only where f32 textures filter");
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  const Grid g = grid_of(ctx, frame);
  struct {
    std::uint32_t n, row_stride;
    float resolution;
    std::uint32_t uniform_grid, read, pad0, pad1, pad2;
    std::array<float, 4> input_min, inv_range;
  } record{static_cast<std::uint32_t>(g.n), g.groups.row_stride, static_cast<float>(lut.resolution),
           lut.uniform_grid ? 1u : 0u, static_cast<std::uint32_t>(read), 0, 0, 0, widen(lut.input_min),
           widen(lut.inv_range)};
  static_assert(sizeof(record) == 64);
  Bindings b;
  b.buffers = {frame.buffer, out->buffer, lut.pq};
  b.set_params(record);
  b.images = {{lut.view, read == TableRead::Sampled ? ctx.linear_sampler() : ctx.nearest_sampler()}};
  b.resources = {table};
  run_compute_pass(ctx, ctx.kernel("lut3d apply", frame.half), b, g.groups.x, g.groups.y, "lut3d");
  return out;
}

}  // namespace tintaver::gpu

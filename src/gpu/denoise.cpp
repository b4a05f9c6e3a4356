#include "gpu/denoise.hpp"

#include <fmt/format.h>

#include <limits>

#include "gpu/boxmean.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "util/stop.hpp"

namespace tintaver::gpu {

namespace {

constexpr std::string_view kEstimate = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Params { uint width; uint height; uint tiles_x; uint pad0; } params;
{BUFFERS}
shared float sum_c[64];
shared float sum_l[64];
shared float sum_n[64];
float green(uint x, uint y) { return src[(y * params.width + x) * 3u + 1u]; }
void main() {
  uint li = gl_LocalInvocationIndex;
  uint x0 = gl_WorkGroupID.x * TILE + gl_LocalInvocationID.x * SUB;
  uint y0 = gl_WorkGroupID.y * TILE + gl_LocalInvocationID.y * SUB;
  precise float c_acc = 0.0;
  precise float l_acc = 0.0;
  float n_acc = 0.0;
  for (uint y = y0; y < y0 + SUB; ++y)
    for (uint x = x0; x < x0 + SUB; ++x) {
      if (x == 0u || y == 0u || x + 1u >= params.width || y + 1u >= params.height) continue;
      float c = green(x, y);
      precise float l = 4.0 * c - (((green(x - 1u, y) + green(x + 1u, y)) + green(x, y - 1u)) + green(x, y + 1u));
      c_acc += c;
      l_acc += l * l;
      n_acc += 1.0;
    }
  sum_c[li] = c_acc;
  sum_l[li] = l_acc;
  sum_n[li] = n_acc;
  barrier();
  for (uint stride = 32u; stride > 0u; stride >>= 1u) {
    if (li < stride) {
      precise float a = sum_c[li] + sum_c[li + stride];
      precise float b = sum_l[li] + sum_l[li + stride];
      sum_c[li] = a;
      sum_l[li] = b;
      sum_n[li] += sum_n[li + stride];
    }
    barrier();
  }
  if (li == 0u) {
    uint t = (gl_WorkGroupID.y * params.tiles_x + gl_WorkGroupID.x) * 4u;
    float count = sum_n[0];
    float n = max(count, 1.0);
    precise float mean = count > 0.0 ? sum_c[0] / n : 0.0;
    precise float variance = count > 0.0 ? sum_l[0] / n / LAPLACIAN_GAIN : 0.0;
    stats[t] = mean;
    stats[t + 1u] = variance;
    stats[t + 2u] = count;
    stats[t + 3u] = 0.0;
  }
}
)";

constexpr std::string_view kFrameFields =
    "uint lo_w; uint lo_h; uint full_w; uint full_h; uint subsample; float wet;\n"
    "  float alpha; float gain; float offset; float recover; float floor_; uint pad0; uint pad1; uint pad2;";

// The YCoCg conversions, the luminance hold and the stabiliser, term for term as the
// CPU computes them.
constexpr std::string_view kPrelude = R"(
vec3 rgb_to_ycocg(vec3 v) {
  precise float y = (Y_R * v.x + Y_G * v.y) + Y_B * v.z;
  precise float co = (CO_R * v.x + CO_G * v.y) + CO_B * v.z;
  precise float cg = (CG_R * v.x + CG_G * v.y) + CG_B * v.z;
  return vec3(y, co, cg);
}
vec3 ycocg_to_rgb(vec3 v) {
  precise float t = v.x - v.z;
  precise float r = t + v.y;
  precise float g = v.x + v.z;
  precise float b = t - v.y;
  return vec3(r, g, b);
}
const vec3 LUMA = vec3(LUMA_R, LUMA_G, LUMA_B);
float luma(vec3 v) { precise float l = (v.x * LUMA.x + v.y * LUMA.y) + v.z * LUMA.z; return l; }
vec3 hold_luminance(vec3 source, vec3 filtered) {
  float had = luma(filtered), want = luma(source);
  if (!(had > LUMA_FLOOR && want > LUMA_FLOOR)) return filtered;
  precise float k = want / had;
  precise vec3 held = filtered * k;
  return held;
}
float gat(float x) { precise float v = params.gain * sqrt(max(params.alpha * x + params.offset, 0.0)); return v; }
float inv_gat(float d) { precise float v = max((d * d) * params.recover - params.floor_, 0.0); return v; }
vec3 stabilise(vec3 v) { return vec3(gat(v.x), gat(v.y), gat(v.z)); }
vec3 source_at(uint p) { return vec3(src[3u * p], src[3u * p + 1u], src[3u * p + 2u]); }
)";

constexpr std::string_view kAnalyse = R"(
  uint lx = i % params.lo_w, ly = i / params.lo_w, s = params.subsample;
  precise vec3 sum = vec3(0.0);
  float co_lo = BIG, co_hi = -BIG, cg_lo = BIG, cg_hi = -BIG;
  for (uint j = 0u; j < s; ++j)
    for (uint k = 0u; k < s; ++k) {
      uint x = min(lx * s + k, params.full_w - 1u), y = min(ly * s + j, params.full_h - 1u);
      vec3 v = rgb_to_ycocg(stabilise(source_at(y * params.full_w + x)));
      sum += v;
      if (!isnan(v.y)) { co_lo = min(co_lo, v.y); co_hi = max(co_hi, v.y); }
      if (!isnan(v.z)) { cg_lo = min(cg_lo, v.z); cg_hi = max(cg_hi, v.z); }
    }
  float area = float(s * s);
  precise vec3 m = sum / area;
  uint o = i * MOMENTS;
  precise float yy = m.x * m.x;
  precise float yco = m.x * m.y;
  precise float ycg = m.x * m.z;
  moments[o] = m.x;
  moments[o + 1u] = yy;
  moments[o + 2u] = m.y;
  moments[o + 3u] = m.z;
  moments[o + 4u] = yco;
  moments[o + 5u] = ycg;
  uint h = i * HULL;
  hull[h] = co_lo;
  hull[h + 1u] = co_hi;
  hull[h + 2u] = cg_lo;
  hull[h + 3u] = cg_hi;
)";

const std::string kSolve = element_kernel("uint w; uint h; float eps; uint pad0; uint pad1; uint pad2;", "", R"(
  uint x = i % params.w, y = i / params.w;
  uint o = i * MOMENTS;
  float mean_y = means[o];
  precise float var_y = max(means[o + 1u] - mean_y * mean_y, 0.0) + params.eps;
  precise float a_co = (means[o + 4u] - mean_y * means[o + 2u]) / var_y;
  precise float a_cg = (means[o + 5u] - mean_y * means[o + 3u]) / var_y;
  precise float b_co = means[o + 2u] - a_co * mean_y;
  precise float b_cg = means[o + 3u] - a_cg * mean_y;
  uint m = i * MODEL;
  model[m] = a_co;
  model[m + 1u] = b_co;
  model[m + 2u] = a_cg;
  model[m + 3u] = b_cg;
  float lo_co = BIG, hi_co = -BIG, lo_cg = BIG, hi_cg = -BIG;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      uint qx = uint(clamp(int(x) + dx, 0, int(params.w) - 1));
      uint qy = uint(clamp(int(y) + dy, 0, int(params.h) - 1));
      uint q = (qy * params.w + qx) * HULL;
      lo_co = min(lo_co, hull[q]);
      hi_co = max(hi_co, hull[q + 1u]);
      lo_cg = min(lo_cg, hull[q + 2u]);
      hi_cg = max(hi_cg, hull[q + 3u]);
    }
  uint hh = i * HULL;
  wide_hull[hh] = lo_co;
  wide_hull[hh + 1u] = hi_co;
  wide_hull[hh + 2u] = lo_cg;
  wide_hull[hh + 3u] = hi_cg;
)");

constexpr std::string_view kLerpIndex = R"(
struct Axis { uint i0; uint i1; float f; };
Axis lerp_index(uint at, uint s, uint extent) {
  precise float p = max((float(at) + 0.5) / float(s) - 0.5, 0.0);
  Axis a;
  a.i0 = min(uint(p), extent - 1u);
  a.i1 = min(a.i0 + 1u, extent - 1u);
  precise float f = p - float(a.i0);
  a.f = clamp(f, 0.0, 1.0);
  return a;
}
)";

constexpr std::string_view kApply = R"(
  uint x = i % params.full_w, y = i / params.full_w, s = params.subsample;
  vec3 rgb = source_at(i);
  float yv = rgb_to_ycocg(stabilise(rgb)).x;
  Axis ax = lerp_index(x, s, params.lo_w);
  Axis ay = lerp_index(y, s, params.lo_h);
  vec4 m00 = model[ay.i0 * params.lo_w + ax.i0], m10 = model[ay.i0 * params.lo_w + ax.i1];
  vec4 m01 = model[ay.i1 * params.lo_w + ax.i0], m11 = model[ay.i1 * params.lo_w + ax.i1];
  precise vec4 top = m00 + ax.f * (m10 - m00);
  precise vec4 bottom = m01 + ax.f * (m11 - m01);
  precise vec4 ab = top + ay.f * (bottom - top);
  vec4 h = wide_hull[min(y / s, params.lo_h - 1u) * params.lo_w + min(x / s, params.lo_w - 1u)];
  precise float co = min(max(ab.x * yv + ab.y, h.x), h.y);
  precise float cg = min(max(ab.z * yv + ab.w, h.z), h.w);
  precise float t = yv - cg;
  vec3 back = vec3(inv_gat(t + co), inv_gat(yv + cg), inv_gat(t - co));
  vec3 filtered = hold_luminance(rgb, back);
  precise vec3 out_rgb = rgb + params.wet * (filtered - rgb);
  dst[3u * i] = out_rgb.x;
  dst[3u * i + 1u] = out_rgb.y;
  dst[3u * i + 2u] = out_rgb.z;
)";

std::string constants() {
  std::string text;
  auto f = [&](std::string_view name, float v) {
    text += fmt::format("#define {} {}\n", name, print_f32(v));
  };
  f("Y_R", 0.25f), f("Y_G", 0.5f), f("Y_B", 0.25f);
  f("CO_R", 0.5f), f("CO_G", 0.0f), f("CO_B", -0.5f);
  f("CG_R", -0.25f), f("CG_G", 0.5f), f("CG_B", -0.25f);
  f("LUMA_R", kDenoiseLuma[0]), f("LUMA_G", kDenoiseLuma[1]), f("LUMA_B", kDenoiseLuma[2]);
  f("LUMA_FLOOR", kDenoiseLumaFloor);
  f("BIG", std::numeric_limits<float>::max());
  f("LAPLACIAN_GAIN", kNoiseLaplacianGain);
  text += fmt::format("#define TILE {}\n#define SUB {}\n", print_u32(kNoiseTile), print_u32(kNoiseTileStep));
  text += "#define MOMENTS 6u\n#define MODEL 4u\n#define HULL 4u\n";
  return text;
}

struct FrameRecord {
  std::uint32_t n, row_stride, lo_w, lo_h, full_w, full_h, subsample;
  float wet, alpha, gain, offset, recover, floor;
  std::uint32_t pad0, pad1, pad2;
};
static_assert(sizeof(FrameRecord) == 64);

struct SolveRecord {
  std::uint32_t n, row_stride, w, h;
  float eps;
  std::uint32_t pad0, pad1, pad2;
};

void require_f32(const DeviceFrame& frame) {
  if (frame.half) stop("the denoiser reads the decode itself, which is f32");
}

}  // namespace

void add_denoise_kernels(std::vector<KernelSource>& out, bool device_addresses) {
  const std::string head = constants();
  out.push_back(assemble("denoise estimate", false, head, kEstimate,
                         {{input_array("src"), output_array("stats")}, {}}, device_addresses));
  out.push_back(assemble("denoise analyse", false, head, element_kernel(kFrameFields, kPrelude, kAnalyse),
                         {{input_array("src"), output_array("moments"), output_array("hull")}, {}},
                         device_addresses));
  out.push_back(assemble(
      "denoise solve", false, head, kSolve,
      {{input_array("means"), input_array("hull"), output_array("model"), output_array("wide_hull")}, {}},
      device_addresses));
  out.push_back(assemble("denoise apply", false, head,
                         element_kernel(kFrameFields, std::string(kPrelude) + std::string(kLerpIndex), kApply),
                         {{input_array("src"), input_array("model", "vec4"), input_array("wide_hull", "vec4"),
                           output_array("dst")},
                          {}},
                         device_addresses));
}

Result<std::vector<NoiseTile>> tiles_from_readback(const std::vector<float>& values, std::uint32_t tiles_x,
                                                   std::uint32_t tiles_y) {
  const std::size_t tiles = std::size_t{tiles_x} * tiles_y;
  if (values.size() != tiles * 4)
    return error("field shape: {} values do not make {}x{}x4", values.size(), tiles_y, tiles_x);
  std::vector<NoiseTile> out(tiles);
  for (std::size_t t = 0; t < tiles; ++t) out[t] = {values[4 * t], values[4 * t + 1], values[4 * t + 2]};
  return out;
}

Result<std::vector<NoiseTile>> noise_tiles_gpu(GpuContext& ctx, const DeviceFrame& frame) {
  require_f32(frame);
  const auto w = static_cast<std::uint32_t>(frame.width), h = static_cast<std::uint32_t>(frame.height);
  const std::uint32_t tx = (w + kNoiseTile - 1) / kNoiseTile, ty = (h + kNoiseTile - 1) / kNoiseTile;
  const std::uint64_t bytes = std::uint64_t{tx} * ty * 16;
  auto stats = pooled_buffer(ctx, bytes, kFrameUsage);
  struct {
    std::uint32_t width, height, tiles_x, pad0;
  } record{w, h, tx, 0};
  Bindings b;
  b.buffers = {frame.buffer, stats};
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel("denoise estimate"), b, tx, ty, "denoise estimate");
  auto values = read_back_floats(ctx, stats, bytes);
  if (!values) return values.error();
  return tiles_from_readback(*values, tx, ty);
}

std::shared_ptr<DeviceFrame> chroma_denoise_gpu(GpuContext& ctx, const DeviceFrame& frame,
                                                const DenoiseSetup& s) {
  require_f32(frame);
  const auto w = static_cast<std::uint32_t>(frame.width), h = static_cast<std::uint32_t>(frame.height);
  const std::uint32_t lo_w = (w + s.subsample - 1) / s.subsample, lo_h = (h + s.subsample - 1) / s.subsample;
  const std::uint64_t cells = std::uint64_t{lo_w} * lo_h, pixels = std::uint64_t{w} * h;
  const std::uint32_t most = ctx.limits().max_workgroups_per_dimension;
  auto grid = [&](std::uint64_t floats) { return pooled_buffer(ctx, floats * 4, kFrameUsage); };
  auto moments = grid(cells * 6), box_a = grid(cells * 6), box_b = grid(cells * 6);
  auto hull = grid(cells * 4), model = grid(cells * 4), wide_hull = grid(cells * 4),
       model_a = grid(cells * 4), model_b = grid(cells * 4);
  auto out = pooled_buffer(ctx, pixels * 12, kFrameUsage);

  Encoder encoder(ctx);
  const Workgroups gc = workgroups_1d(cells, most);
  FrameRecord frame_record{static_cast<std::uint32_t>(cells),
                           gc.row_stride,
                           lo_w,
                           lo_h,
                           w,
                           h,
                           s.subsample,
                           s.wet,
                           s.coefficients[0],
                           s.coefficients[1],
                           s.coefficients[2],
                           s.coefficients[3],
                           s.coefficients[4],
                           0,
                           0,
                           0};
  Bindings analyse;
  analyse.buffers = {frame.buffer, moments, hull};
  analyse.set_params(frame_record);
  dispatch_compute(encoder, ctx.kernel("denoise analyse"), analyse, gc.x, gc.y, "denoise analyse");
  box_mean_gpu(encoder, 6, moments, box_a, lo_w, lo_h, s.radius, BoxAxis::X);
  box_mean_gpu(encoder, 6, box_a, box_b, lo_w, lo_h, s.radius, BoxAxis::Y);
  Bindings solve;
  solve.buffers = {box_b, hull, model, wide_hull};
  solve.set_params(SolveRecord{static_cast<std::uint32_t>(cells), gc.row_stride, lo_w, lo_h, s.eps, 0, 0, 0});
  dispatch_compute(encoder, ctx.kernel("denoise solve"), solve, gc.x, gc.y, "denoise solve");
  box_mean_gpu(encoder, 4, model, model_a, lo_w, lo_h, s.radius, BoxAxis::X);
  box_mean_gpu(encoder, 4, model_a, model_b, lo_w, lo_h, s.radius, BoxAxis::Y);
  const Workgroups gp = workgroups_1d(pixels, most);
  frame_record.n = static_cast<std::uint32_t>(pixels);
  frame_record.row_stride = gp.row_stride;
  Bindings apply;
  apply.buffers = {frame.buffer, model_b, wide_hull, out};
  apply.set_params(frame_record);
  dispatch_compute(encoder, ctx.kernel("denoise apply"), apply, gp.x, gp.y, "denoise apply");
  encoder.submit();
  ctx.counters().submissions.fetch_add(1, std::memory_order_relaxed);
  return std::make_shared<DeviceFrame>(DeviceFrame{std::move(out), frame.height, frame.width, false});
}

}  // namespace tintaver::gpu

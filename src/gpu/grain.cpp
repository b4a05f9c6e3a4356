/*
 * Draws film grain in density and sharpens it, one compute pass per step. The constructor uploads
 * the curve tables and fills one uniform record; run copies that record, binds source and output
 * first and the extra buffers after them, and dispatches the named kernel. The caller chains the
 * steps: draw may also yield a base that luma, extract and recombine need later, while
 * sharpen_whole_field runs its three kernels itself. Every frame must have the size given to the
 * constructor, and frames bound together must share one sample precision.
 */
#include "gpu/grain.hpp"

#include <cstddef>
#include <string>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/passes.hpp"
#include "gpu/shaders.hpp"

namespace tintaver::gpu {
namespace {

// Eight scalars fill 32 bytes and four vec4 reach 96, where the three tables of 48 bytes begin;
// origin at 240 ends the block at 256. These are the std140 offsets the shader reads at.
static_assert(sizeof(GrainPassParams) == 256);
static_assert(offsetof(GrainPassParams, stream) == 32);
static_assert(offsetof(GrainPassParams, floor) == 96);
static_assert(offsetof(GrainPassParams, inv_particles) == 192);
static_assert(offsetof(GrainPassParams, origin) == 240);

// `floors` is the record's `floor`: the block is matched by byte position, so order and types must
// agree, not names.
constexpr std::string_view kGrainFields =
    "uint width; uint points; uint sublayers; float sign; uint write_base; float luma;\n"
    "  uvec4 stream; vec4 uniformity; vec4 density_min; vec4 acutance;\n"
    "  vec4 floors[3]; vec4 ceiling[3]; vec4 inv_particles[3]; uvec4 origin;";

// The counter-based generator of the CPU synthesis, term for term: a pixel's normal
// depends only on its stream and picture coordinates. A clean density that is not a
// finite number reads as 0, the film's base, as on the CPU.
constexpr std::string_view kRandom = R"(
float readable(float v) { return (isnan(v) || isinf(v)) ? 0.0 : v; }
uint mix32(uint v) {
  v ^= v >> 16; v *= 0x7feb352du; v ^= v >> 15; v *= 0x846ca68bu; v ^= v >> 16;
  return v;
}
uint seed_at(uint stream, uint x, uint y) {
  uint s = mix32(stream ^ 0x9e3779b9u);
  s = mix32(s ^ (x * 0x85ebca6bu));
  return mix32(s ^ (y * 0xc2b2ae35u));
}
float next_uniform(inout uint state) {
  state += 0x9e3779b9u;
  precise float u = float(mix32(state) >> 8) * 5.9604644775390625e-8 + 2.98023223876953125e-8;
  return u;
}
float normal_at(uint stream, uint x, uint y) {
  uint state = seed_at(stream, x, y);
  float u1 = next_uniform(state);
  float u2 = next_uniform(state);
  precise float z = sqrt(-2.0 * log(u1)) * cos(6.2831855 * u2);
  return z;
}
)";

// Mean and variance of channel c's developed density at a clean density: one bracket
// on the channel's total curve read on every sub-layer curve, summed in sub-layer order.
constexpr std::string_view kMoments = R"(
vec2 moments(uint c, float d0) {
  uint n = params.points;
  uint at = c * n;
  precise float v = params.sign * d0;
  uint lo = 0u;
  float t = 0.0;
  if (v <= xs[at]) {
    lo = 0u;
  } else if (v >= xs[at + n - 1u]) {
    lo = n - 1u;
  } else {
    uint hi = n - 1u;
    while (hi - lo > 1u) {
      uint mid = (lo + hi) / 2u;
      if (xs[at + mid] <= v) lo = mid; else hi = mid;
    }
    precise float f = (v - xs[at + lo]) / (xs[at + hi] - xs[at + lo]);
    t = f;
  }
  precise float mean = 0.0, variance = 0.0;
  for (uint s = 0u; s < params.sublayers; ++s) {
    uint o = (c * params.sublayers + s) * n + lo;
    precise float y = t == 0.0 ? ys[o] : ys[o] + t * (ys[o + 1u] - ys[o]);
    precise float d = y + params.floors[c][s];
    mean += d;
    variance += d * (params.ceiling[c][s] - params.uniformity[c] * d) * params.inv_particles[c][s];
  }
  return vec2(mean, variance);
}
float at_least_zero(float v) { return v > 0.0 ? v : 0.0; }
)";

// Adding origin gives picture coordinates, so a crop draws the same normals as the whole picture.
// The draw is mean + sigma x z, held at 0: mean 0.5 and variance 0.01 give 0.3 at z = -2, but 0 at
// z = -6. The base, clean density plus the film minimum, is stored only on request, as its binding
// may be too small for a frame.
constexpr std::string_view kDraw = R"(
  uint x = i % params.width + params.origin.x;
  uint y = i / params.width + params.origin.y;
  for (uint c = 0u; c < 3u; ++c) {
    float d0 = readable(float(src[3u * i + c]));
    vec2 m = moments(c, d0);
    float z = normal_at(params.stream[c], x, y);
    precise float g = m.x + sqrt(at_least_zero(m.y)) * z;
    dst[3u * i + c] = texel(at_least_zero(g));
    if (params.write_base == 1u) {
      precise float b = d0 + params.density_min[c];
      base[3u * i + c] = texel(b);
    }
  }
)";

// Blends each channel's normalised noise with a noise common to all three. For independent unit
// noises the blend has variance t^2 + (1 - t)^2 + 2t(1 - t) / sqrt(3), and inv scales it back to
// 1: at t = 0.5 that is 0.789, so inv is 1.126. At t = 0 the noise keeps its own pattern, and at 1
// the channels share one pattern, each at its own sigma. The sigma floor of 1e-6 prevents a
// division by zero.
constexpr std::string_view kLuma = R"(
  float t = clamp(params.luma, 0.0, 1.0);
  precise float k = t / 1.7320508;
  precise float inv = 1.0 / sqrt((t * t + (1.0 - t) * (1.0 - t)) + (2.0 * t) * (1.0 - t) / 1.7320508);
  vec3 sigma, noise;
  for (uint c = 0u; c < 3u; ++c) {
    vec2 m = moments(c, readable(float(clean[3u * i + c])));
    sigma[c] = max(sqrt(at_least_zero(m.y)), 1e-6);
    precise float nc = (float(src[3u * i + c]) - float(base[3u * i + c])) / sigma[c];
    noise[c] = nc;
  }
  precise float common_noise = (noise.x + noise.y + noise.z) * k;
  for (uint c = 0u; c < 3u; ++c) {
    precise float o = float(base[3u * i + c]) + inv * (sigma[c] * (common_noise + noise[c] * (1.0 - t)));
    dst[3u * i + c] = texel(o);
  }
)";

// The difference keeps its sign, so grain below the base isn't lost.
constexpr std::string_view kExtract = R"(
  for (uint c = 0u; c < 3u; ++c) {
    precise float g = float(src[3u * i + c]) - float(base[3u * i + c]);
    dst[3u * i + c] = texel(g);
  }
)";

// Unsharp step on the grain alone: grain 0.10 over a local value of 0.06 at strength 0.5 becomes
// 0.12. On a carrier of 1.10 with a film minimum of 0.10 the output is 1.12; the minimum comes off
// because the base that draw writes includes it.
constexpr std::string_view kRecombine = R"(
  for (uint c = 0u; c < 3u; ++c) {
    float g = float(src[3u * i + c]);
    precise float sharpened = g + params.acutance.y * (g - float(local[3u * i + c]));
    precise float o = (sharpened + float(carrier[3u * i + c])) - params.density_min[c];
    dst[3u * i + c] = texel(o);
  }
)";

// sums[0..2] hold the scales only after the totals pass; they apply before the minimum is taken
// off.
constexpr std::string_view kFinish = R"(
  for (uint c = 0u; c < 3u; ++c) {
    precise float o = float(src[3u * i + c]) * sums[c] - params.density_min[c];
    dst[3u * i + c] = texel(o);
  }
)";

constexpr std::string_view kDefog = R"(
  for (uint c = 0u; c < 3u; ++c) {
    precise float o = float(src[3u * i + c]) - params.density_min[c];
    dst[3u * i + c] = texel(o);
  }
)";

// The head of the two reducing kernels: 64 lanes a group, the grain uniform block, the
// arrays, and each lane's slot of the per-channel sums.
constexpr std::string_view kGroupHead = R"(
layout(local_size_x = 64) in;
layout(set = 0, binding = 0, std140) uniform Params {
  uint n; uint row_stride; {FIELDS}
} params;
{BUFFERS}
shared vec3 clipped_sum[64];
shared vec3 masked_sum[64];
)";

// The lanes' sums of the clipped field and of the mask added pairwise into slot 0.
constexpr std::string_view kGroupTree = R"(
  clipped_sum[lane] = clipped;
  masked_sum[lane] = masked;
  barrier();
  for (uint half_width = 32u; half_width > 0u; half_width >>= 1) {
    if (lane < half_width) {
      precise vec3 cs = clipped_sum[lane] + clipped_sum[lane + half_width];
      precise vec3 ms = masked_sum[lane] + masked_sum[lane + half_width];
      clipped_sum[lane] = cs;
      masked_sum[lane] = ms;
    }
    barrier();
  }
)";

// The adjacency mask d^(1 + a) / local^a of the clipped field, and each workgroup's
// sums of the clipped field and of the mask per channel, reduced in workgroup memory
// by a pairwise tree and written as six values at the workgroup's index.
constexpr std::string_view kMask = R"(
{HEAD}void main() {
  uint i = {INDEX};
  uint lane = gl_LocalInvocationID.x;
  vec3 clipped = vec3(0.0), masked = vec3(0.0);
  if (i < params.n) {
    float a = params.acutance.y;
    for (uint c = 0u; c < 3u; ++c) {
      float v = float(src[3u * i + c]);
      float d = v > 0.0 ? v : 0.0;
      float l = float(local[3u * i + c]);
      float m = isnan(l) ? 1e-6 : max(l, 1e-6);
      precise float mask = d > 0.0 ? pow(max(d, 1e-6), 1.0 + a) / pow(m, a) : 0.0;
      clipped[c] = d;
      masked[c] = mask;
      dst[3u * i + c] = texel(mask);
    }
  }
{TREE}  if (lane == 0u) {
    uint at = (gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x) * 6u;
    for (uint c = 0u; c < 3u; ++c) {
      sums[at + c] = clipped_sum[0][c];
      sums[at + 3u + c] = masked_sum[0][c];
    }
  }
}
)";

// One workgroup totals the n workgroup records (lanes stride 64, then a pairwise
// tree) and writes each channel's scale, clipped sum over mask sum, into sums[0..2];
// 1 where the mask sums to nothing.
constexpr std::string_view kTotals = R"(
{HEAD}void main() {
  uint lane = gl_LocalInvocationID.x;
  precise vec3 clipped = vec3(0.0), masked = vec3(0.0);
  for (uint k = lane; k < params.n; k += 64u) {
    clipped += vec3(sums[6u * k], sums[6u * k + 1u], sums[6u * k + 2u]);
    masked += vec3(sums[6u * k + 3u], sums[6u * k + 4u], sums[6u * k + 5u]);
  }
{TREE}  if (lane == 0u) {
    for (uint c = 0u; c < 3u; ++c) {
      float after = masked_sum[0][c];
      sums[c] = after > 0.0 ? clipped_sum[0][c] / after : 1.0;
    }
  }
}
)";

std::string grain_element(std::string_view declarations, std::string_view body) {
  return element_kernel(kGrainFields, declarations, body);
}

// {HEAD} has to be replaced before {FIELDS}, which occurs inside the head. {BUFFERS} and the
// mask's {INDEX} stay in the text for the later assembly.
std::string grain_group(std::string_view text) {
  std::string body = replace_all(std::string(text), "{HEAD}", kGroupHead);
  body = replace_all(std::move(body), "{TREE}", kGroupTree);
  return replace_all(std::move(body), "{FIELDS}", kGrainFields);
}

// The luma kernel draws no random numbers but needs `readable`, which is defined in kRandom.
std::string with_moments() { return std::string(kRandom) + std::string(kMoments); }

}  // namespace

GrainPasses::GrainPasses(GpuContext& ctx, const GrainGpuTables& t, const GrainPassSettings& s, std::size_t height,
                         std::size_t width)
    : ctx_(ctx), height_(height), width_(width) {
  const std::uint64_t n = std::uint64_t{height} * width;
  const Workgroups g = workgroups_1d(n, ctx.limits().max_workgroups_per_dimension);
  groups_x_ = g.x;
  groups_y_ = g.y;
  GrainPassParams& p = params_;
  p.n = static_cast<std::uint32_t>(n);
  p.row_stride = g.row_stride;
  p.width = static_cast<std::uint32_t>(width);
  p.points = t.points;
  p.sublayers = t.sublayers;
  p.sign = t.sign;
  p.luma = s.luma;
  p.stream = {t.stream[0], t.stream[1], t.stream[2], 0u};
  p.uniformity = {t.uniformity[0], t.uniformity[1], t.uniformity[2], 0.0f};
  p.density_min = {t.density_min[0], t.density_min[1], t.density_min[2], 0.0f};
  p.acutance = {s.acutance_px, s.acutance, 0.0f, 0.0f};
  // Three rows, one per channel, of four values, one per sub-layer, so t.sublayers may not exceed
  // 4.
  p.floor = t.floor;
  p.ceiling = t.ceiling;
  p.inv_particles = t.inv_particles;
  p.origin = {s.origin_x, s.origin_y, 0u, 0u};
  // xs holds `points` values per channel, ascending because the kernel bisects them; ys holds
  // `points` per channel and sub-layer. With 256 points and 3 sub-layers, channel 1's sub-layer 2
  // starts at (1 x 3 + 2) x 256 = 1280.
  xs_ = upload_floats(ctx, t.xs);
  ys_ = upload_floats(ctx, t.ys);
}

std::shared_ptr<DeviceFrame> GrainPasses::run(std::string_view pass, const DeviceFrame& source,
                                              std::vector<std::shared_ptr<GpuBuffer>> extra,
                                              std::uint32_t write_base) {
  auto out = frame_like(ctx_, height_, width_, source.half);
  // The copy keeps write_base out of the shared record, so one draw's choice can't reach a later
  // pass.
  GrainPassParams record = params_;
  record.write_base = write_base;
  Bindings b;
  b.buffers = {source.buffer, out->buffer};
  for (auto& buffer : extra) b.buffers.push_back(std::move(buffer));
  b.set_params(record);
  run_compute_pass(ctx_, ctx_.kernel(pass, source.half), b, groups_x_, groups_y_, pass);
  return out;
}

// A null `base` asks for the grained field only; otherwise *base is replaced by a new frame in the
// input's precision.
std::shared_ptr<DeviceFrame> GrainPasses::draw(const DeviceFrame& input, std::shared_ptr<DeviceFrame>* base) {
  // Without a base the kernel writes none: a four-byte stand-in fills its binding.
  std::shared_ptr<GpuBuffer> base_buffer;
  if (base) {
    *base = frame_like(ctx_, height_, width_, input.half);
    base_buffer = (*base)->buffer;
  } else {
    base_buffer = pooled_buffer(ctx_, 4, kFrameUsage);
  }
  return run("grain draw", input, {xs_, ys_, std::move(base_buffer)}, base ? 1u : 0u);
}

// `clean` should be the density the grain was drawn from, because the kernel works sigma out again
// from it to normalise the noise.
std::shared_ptr<DeviceFrame> GrainPasses::luma(const DeviceFrame& grained, const DeviceFrame& base,
                                               const DeviceFrame& clean) {
  return run("grain luma", grained, {xs_, ys_, base.buffer, clean.buffer});
}

std::shared_ptr<DeviceFrame> GrainPasses::extract(const DeviceFrame& grained, const DeviceFrame& base) {
  return run("grain extract", grained, {base.buffer});
}

std::shared_ptr<DeviceFrame> GrainPasses::recombine(const DeviceFrame& grain, const DeviceFrame& local,
                                                    const DeviceFrame& base) {
  return run("grain recombine", grain, {local.buffer, base.buffer});
}

// Sharpens by a mask and then restores each channel's total. The mask pass leaves six sums per
// workgroup, the totals pass reduces them in place to three scales, and the finish pass reads
// those, so the order is fixed. Clipped densities summing to 100 against a mask sum of 125 give a
// scale of 0.8.
std::shared_ptr<DeviceFrame> GrainPasses::sharpen_whole_field(const DeviceFrame& field, const DeviceFrame& local) {
  // Each dispatched workgroup writes a record, even one whose lanes all lie past the last pixel
  // and add zeros, so the buffer is sized by the full dispatch grid.
  const std::uint64_t groups = std::uint64_t{groups_x_} * groups_y_;
  auto sums = pooled_buffer(ctx_, groups * 6 * sizeof(float), kFrameUsage);
  auto masked = run("grain mask", field, {local.buffer, sums});
  GrainPassParams totals = params_;
  // For the totals kernel n counts the workgroup records to add, not pixels.
  totals.n = static_cast<std::uint32_t>(groups);
  Bindings b;
  b.buffers = {sums};
  b.set_params(totals);
  run_compute_pass(ctx_, ctx_.kernel("grain totals"), b, 1, 1, "grain totals");
  return run("grain finish", *masked, {sums});
}

std::shared_ptr<DeviceFrame> GrainPasses::defog(const DeviceFrame& field) { return run("grain defog", field, {}); }

// Each declaration list is a binding order: src and dst as run binds them, then the extras as the
// calling method lists them.
void add_grain_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses) {
  const BufferDecl src = input_array("src", "texel"), dst = output_array("dst", "texel");
  const BufferDecl xs = input_array("xs"), ys = input_array("ys");
  add_family(out, "grain draw", grain_element(with_moments(), kDraw),
             {{src, dst, xs, ys, output_array("base", "texel")}, {}}, half_precision, device_addresses);
  add_family(out, "grain luma", grain_element(with_moments(), kLuma),
             {{src, dst, xs, ys, input_array("base", "texel"), input_array("clean", "texel")}, {}}, half_precision,
             device_addresses);
  add_family(out, "grain extract", grain_element("", kExtract), {{src, dst, input_array("base", "texel")}, {}},
             half_precision, device_addresses);
  add_family(out, "grain recombine", grain_element("", kRecombine),
             {{src, dst, input_array("local", "texel"), input_array("carrier", "texel")}, {}}, half_precision,
             device_addresses);
  add_family(out, "grain mask", grain_group(kMask),
             {{src, dst, input_array("local", "texel"), output_array("sums")}, {}}, half_precision,
             device_addresses);
  // The totals kernel touches no frame samples, so a single 32-bit variant serves both precisions.
  out.push_back(assemble("grain totals", false, kPrefix32, grain_group(kTotals), {{output_array("sums")}, {}},
                         device_addresses));
  add_family(out, "grain finish", grain_element("", kFinish), {{src, dst, input_array("sums")}, {}},
             half_precision, device_addresses);
  add_family(out, "grain defog", grain_element("", kDefog), {{src, dst}, {}}, half_precision, device_addresses);
}

}  // namespace tintaver::gpu

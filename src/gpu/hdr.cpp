/*
 * Computes a local gain by exposure fusion on a reduced grid and applies it to a frame at full
 * size. fuse_exposures_gpu samples log2 luminance, weights three exposures of it by closeness to
 * middle lightness, blends them through a pyramid from coarse to fine, and fits the resulting gain
 * as a line in luminance for each cell of a still smaller model grid. fusion_resample_gpu
 * interpolates those slopes and intercepts at each pixel and multiplies the colour. A model can
 * also be uploaded or read back, and cell_pass dispatches all but the box means.
 */
#include "gpu/hdr.hpp"

#include <fmt/format.h>

#include "gpu/boxmean.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/passes.hpp"
#include "spectral/luminance.hpp"

namespace tintaver::gpu {
namespace {

using namespace fusion;

// The constants and the helpers every fusion kernel shares, term for term as the host
// fusion computes them: clamps and floors that let a NaN fall as the host's do, the
// bilinear read of a grid, the lightness scale and the expansion taps of the collapse.
std::string fusion_head() {
  std::string text =
      fmt::format("#define EXPOSURES {}\n#define MIDDLE {}\n", print_u32(kExposures), print_u32(kMiddle));
  text += fmt::format("const vec3 LUMA = vec3({}, {}, {});\n", print_f32(spectral::kRec709LumaWeights[0]),
                      print_f32(spectral::kRec709LumaWeights[1]), print_f32(spectral::kRec709LumaWeights[2]));
  // The parentheses keep a negative constant whole after textual substitution, as in x -
  // MIDGRAY_LOG2.
  auto f = [&](std::string_view name, float v) { text += fmt::format("#define {} ({})\n", name, print_f32(v)); };
  f("MIDGRAY_LOG2", kMidgrayLog2), f("RANGE_STOPS", kRangeStops), f("LUMINANCE_FLOOR", kLuminanceFloor);
  f("GAIN_LIMIT", kGainLimit), f("MIN_SLOPE", kMinSlope), f("WEIGHT_FLOOR", kWeightFloor), f("GUIDE_EPS", kGuideEps);
  text += fmt::format("const float BINOMIAL[5] = float[5]({}, {}, {}, {}, {});\n", print_f32(kBinomial[0]),
                      print_f32(kBinomial[1]), print_f32(kBinomial[2]), print_f32(kBinomial[3]),
                      print_f32(kBinomial[4]));
  return text;
}

// A NaN passes both comparisons of clamp_nan and stays NaN, but fails the test in floored and
// becomes the floor. lightness puts middle grey at 0.5 and half of RANGE_STOPS above it at 1. taps
// repeats the last cell at the edge: over 8 cells, s = 2.25 gives cells 2 and 3 with fraction
// 0.25, while s = 7.6 gives cell 7 twice, so its fraction has no effect.
constexpr std::string_view kHelpers = R"(
float clamp_nan(float v, float lo, float hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}
float floored(float l) { return l > LUMINANCE_FLOOR ? l : LUMINANCE_FLOOR; }
float luma(vec3 c) { precise float l = (LUMA.x * c.x + LUMA.y * c.y) + LUMA.z * c.z; return l; }
float log2_luminance(vec3 c) { return log2(floored(luma(c))); }
float lightness(float x) {
  precise float l = ((x - MIDGRAY_LOG2) / RANGE_STOPS) + 0.5;
  return clamp_nan(l, 0.0, 1.0);
}
// The two cells and the fraction of a bilinear read at position s over n cells.
void taps(float s, uint n, out uint a, out uint b, out float f) {
  uint t = s > 0.0 ? uint(s) : 0u;
  a = min(t, n - 1u);
  b = min(a + 1u, n - 1u);
  precise float fr = s - float(a);
  f = fr;
}
float bilinear(float p00, float p01, float p10, float p11, float xf, float yf) {
  precise float top = p00 + xf * (p01 - p00);
  precise float bottom = p10 + xf * (p11 - p10);
  precise float v = top + yf * (bottom - top);
  return v;
}
)";

// Used by both the reference and the apply kernels; ResampleRecord must keep the same order after
// n and row_stride.
constexpr std::string_view kResampleFields =
    "uint dst_w; uint src_w; uint src_h; float col; float row; float keep; float amount; float saturation;\n"
    "  uint x0; uint y0;";

// The bilinear taps of element i at its place in the source grid of a `Resample` record.
constexpr std::string_view kResampleTaps = R"(
void resample_taps(uint i, out uint xa, out uint xb, out float xf, out uint ya, out uint yb, out float yf) {
  uint dx = i % params.dst_w, dy = i / params.dst_w;
  precise float sx = float(dx + params.x0) * params.col;
  precise float sy = float(dy + params.y0) * params.row;
  taps(sx, params.src_w, xa, xb, xf);
  taps(sy, params.src_h, ya, yb, yf);
}
)";

// The picture's colour read bilinearly at grid cell i, as its log2 luminance.
constexpr std::string_view kReference = R"(
  uint xa, xb, ya, yb;
  float xf, yf;
  resample_taps(i, xa, xb, xf, ya, yb, yf);
  uint p00 = 3u * (ya * params.src_w + xa), p01 = 3u * (ya * params.src_w + xb);
  uint p10 = 3u * (yb * params.src_w + xa), p11 = 3u * (yb * params.src_w + xb);
  vec3 c;
  for (uint k = 0u; k < 3u; ++k)
    c[k] = bilinear(float(src[p00 + k]), float(src[p01 + k]), float(src[p10 + k]), float(src[p11 + k]), xf, yf);
  dst[i] = log2_luminance(c);
)";

// Each exposure's weight is a Gaussian of its distance from lightness 0.5, then the three are
// normalised to sum to 1. With denom 0.08, lightnesses 0.5, 0.7 and 0.3 weigh 1, 0.607 and 0.607,
// hence 0.452, 0.274 and 0.274. If the total falls below the floor, equal thirds avoid dividing by
// almost nothing.
constexpr std::string_view kExpose = R"(
  float y = lum[i];
  float l0 = lightness(y + params.offsets.x);
  float l1 = lightness(y + params.offsets.y);
  float l2 = lightness(y + params.offsets.z);
  precise float d0 = l0 - 0.5, d1 = l1 - 0.5, d2 = l2 - 0.5;
  precise float w0 = exp(-(d0 * d0) / params.denom);
  precise float w1 = exp(-(d1 * d1) / params.denom);
  precise float w2 = exp(-(d2 * d2) / params.denom);
  precise float total = ((0.0 + w0) + w1) + w2;
  light[3u * i] = l0;
  light[3u * i + 1u] = l1;
  light[3u * i + 2u] = l2;
  bool none = total < WEIGHT_FLOOR;
  weight[3u * i] = none ? (1.0 / 3.0) : w0 / total;
  weight[3u * i + 1u] = none ? (1.0 / 3.0) : w1 / total;
  weight[3u * i + 2u] = none ? (1.0 / 3.0) : w2 / total;
)";

// Filters and halves along one axis, centring five taps on source cell 2x or 2y. Taps beyond the
// edge repeat the border cell, so output cell 0 reads source cells 0, 0, 0, 1 and 2. The other
// coordinate is used unchanged, so that dimension must be equal in source and output.
constexpr std::string_view kReduce = R"(
  uint x = i % params.dst_w, y = i / params.dst_w;
  precise vec3 l = vec3(0.0), w = vec3(0.0);
  for (int t = 0; t < 5; ++t) {
    uint cell;
    if (params.axis == 0u) {
      uint sx = uint(clamp(int(2u * x) + t - 2, 0, int(params.src_w) - 1));
      cell = y * params.src_w + sx;
    } else {
      uint sy = uint(clamp(int(2u * y) + t - 2, 0, int(params.src_h) - 1));
      cell = sy * params.src_w + x;
    }
    l += vec3(light_src[3u * cell], light_src[3u * cell + 1u], light_src[3u * cell + 2u]) * BINOMIAL[t];
    w += vec3(weight_src[3u * cell], weight_src[3u * cell + 1u], weight_src[3u * cell + 2u]) * BINOMIAL[t];
  }
  for (uint k = 0u; k < 3u; ++k) {
    light_dst[3u * i + k] = l[k];
    weight_dst[3u * i + k] = w[k];
  }
)";

// The weighted light of the coarsest level starts the accumulator, to which the finer levels add
// their bands.
constexpr std::string_view kCollapseInit = R"(
  precise float a = ((0.0 + light[3u * i] * weight[3u * i]) + light[3u * i + 1u] * weight[3u * i + 1u]) +
                    light[3u * i + 2u] * weight[3u * i + 2u];
  accum[i] = a;
)";

// Expansion taps of fine position p over m coarse cells: (1/8, 3/4, 1/8) around p / 2
// at even positions, (1/2, 1/2) at odd ones, clamped to the coarse grid.
constexpr std::string_view kExpandTaps = R"(
uint coarse(int j, uint m) { return uint(clamp(j, 0, int(m) - 1)); }
int expand_taps(uint p, uint m, out uint idx[3], out float w[3]) {
  int j = int(p / 2u);
  if (p % 2u == 0u) {
    idx[0] = coarse(j - 1, m); idx[1] = coarse(j, m); idx[2] = coarse(j + 1, m);
    w[0] = 0.125; w[1] = 0.75; w[2] = 0.125;
    return 3;
  }
  idx[0] = coarse(j, m); idx[1] = coarse(j + 1, m); idx[2] = 0u;
  w[0] = 0.5; w[1] = 0.5; w[2] = 0.0;
  return 2;
}
)";

// The coarse light and accumulator expanded to the fine cell (along the row first,
// then across the rows), the weighted bands added to the expanded accumulator.
constexpr std::string_view kCollapse = R"(
  uint x = i % params.fine_w, y = i / params.fine_w;
  uint ix[3], iy[3];
  float wx[3], wy[3];
  int nx = expand_taps(x, params.coarse_w, ix, wx);
  int ny = expand_taps(y, params.coarse_h, iy, wy);
  precise vec4 up = vec4(0.0);
  for (int r = 0; r < ny; ++r) {
    precise vec4 f = vec4(0.0);
    for (int s = 0; s < nx; ++s) {
      uint c = iy[r] * params.coarse_w + ix[s];
      f = f + wx[s] * vec4(coarse_light[3u * c], coarse_light[3u * c + 1u], coarse_light[3u * c + 2u], coarse_accum[c]);
    }
    up = up + wy[r] * f;
  }
  precise float b0 = fine_light[3u * i] - up.x;
  precise float b1 = fine_light[3u * i + 1u] - up.y;
  precise float b2 = fine_light[3u * i + 2u] - up.z;
  float p0 = fine_weight[3u * i], p1 = fine_weight[3u * i + 1u], p2 = fine_weight[3u * i + 2u];
  precise float total = ((0.0 + p0) + p1) + p2;
  precise float detail;
  if (total < WEIGHT_FLOOR) {
    detail = ((b0 + b1) + b2) / 3.0;
  } else {
    detail = (b0 * (p0 / total) + b1 * (p1 / total)) + b2 * (p2 / total);
  }
  precise float a = detail + up.w;
  accum[i] = a;
)";

// The difference between the fused lightness and the middle exposure's is a fraction of the range,
// so RANGE_STOPS turns it into stops: with offset 0, 0.6 against 0.5 gives a tenth of the range.
constexpr std::string_view kGain = R"(
  precise float g = ((params.offset + accum[i]) - light[3u * i + MIDDLE]) * RANGE_STOPS;
  gain[i] = clamp_nan(g, -GAIN_LIMIT, GAIN_LIMIT);
)";

// Block means of the guide and the gain over the grid cells a model cell covers
// (clipped at the edges), then their squares and product.
constexpr std::string_view kGuide = R"(
  uint x = i % params.dst_w, y = i / params.dst_w;
  uint c0 = x * params.scale, c1 = min(c0 + params.scale, params.src_w);
  uint r0 = y * params.scale, r1 = min(r0 + params.scale, params.src_h);
  precise float gs = 0.0, ps = 0.0;
  for (uint r = r0; r < r1; ++r)
    for (uint c = c0; c < c1; ++c) {
      gs += guide[r * params.src_w + c];
      ps += gain[r * params.src_w + c];
    }
  precise float count = float((c1 - c0) * (r1 - r0));
  precise float mi = gs / count;
  precise float mp = ps / count;
  precise float mii = mi * mi;
  precise float mip = mi * mp;
  stats[4u * i] = mi;
  stats[4u * i + 1u] = mp;
  stats[4u * i + 2u] = mii;
  stats[4u * i + 3u] = mip;
)";

// The slope is the covariance of guide and gain over the guide's variance, with GUIDE_EPS keeping
// flat areas from dividing by zero. A NaN slope fails the comparison and becomes MIN_SLOPE. The
// intercept is taken from the slope after scaling by 1 - keep, so the line still passes through
// the means: means 2 and 1, bounded slope -0.4 and keep 0.5 give a = -0.2 and b = 1.4, which
// returns 1 at guide 2.
constexpr std::string_view kCoefficients = R"(
  float mi = means[4u * i], mp = means[4u * i + 1u], mii = means[4u * i + 2u], mip = means[4u * i + 3u];
  precise float q = (mip - mi * mp) / ((mii - mi * mi) + GUIDE_EPS);
  float bounded = q > MIN_SLOPE ? q : MIN_SLOPE;
  precise float a = bounded * (1.0 - params.keep);
  precise float b = mp - mi * a;
  model[2u * i] = a;
  model[2u * i + 1u] = b;
)";

// |q|^p with the host's values where q is 0: 0 for p above 0, 1 at p = 0, infinity below.
constexpr std::string_view kPowAbs = R"(
float pow_abs(float q, float p) {
  if (q != 0.0) return pow(abs(q), p);
  return p > 0.0 ? 0.0 : (p == 0.0 ? 1.0 : uintBitsToFloat(0x7f800000u));
}
)";

// The interpolated line gives stops from the pixel's own luminance, so edges finer than the model
// grid survive. keep 0.5, amount 0.5 and g = 1 make a gain of 0.5 + 0.5 x 2 = 1.5. Saturation
// raises each channel's ratio to luminance to a power, keeping its sign: a channel of 0.2 at
// luminance 0.4 and power 2 becomes 0.4 x 0.25 = 0.1. Power 1 skips the step.
constexpr std::string_view kApply = R"(
  uint xa, xb, ya, yb;
  float xf, yf;
  resample_taps(i, xa, xb, xf, ya, yb, yf);
  uint m00 = 2u * (ya * params.src_w + xa), m01 = 2u * (ya * params.src_w + xb);
  uint m10 = 2u * (yb * params.src_w + xa), m11 = 2u * (yb * params.src_w + xb);
  float a = bilinear(model[m00], model[m01], model[m10], model[m11], xf, yf);
  float b = bilinear(model[m00 + 1u], model[m01 + 1u], model[m10 + 1u], model[m11 + 1u], xf, yf);
  vec3 rgb = vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u]));
  precise float g = log2_luminance(rgb) * a + b;
  precise float gain = params.keep + params.amount * exp2(clamp_nan(g, -GAIN_LIMIT, GAIN_LIMIT));
  precise vec3 lit = rgb * gain;
  precise float sat = ((params.saturation - 1.0) * params.amount) + 1.0;
  if (sat != 1.0) {
    float y = floored(luma(lit));
    for (uint c = 0u; c < 3u; ++c) {
      precise float q = lit[c] / y;
      float sign_q = q > 0.0 ? 1.0 : (q < 0.0 ? -1.0 : 0.0);
      precise float v = (y * sign_q) * pow_abs(q, sat);
      lit[c] = v;
    }
  }
  dst[3u * i] = texel(lit.x);
  dst[3u * i + 1u] = texel(lit.y);
  dst[3u * i + 2u] = texel(lit.z);
)";

struct ResampleRecord {
  std::uint32_t n, row_stride, dst_w, src_w, src_h;
  float col, row, keep, amount, saturation;
  std::uint32_t x0, y0;
};
// Twelve four-byte scalars pack without gaps in std140, and 48 is a multiple of 16, so no padding
// members are needed.
static_assert(sizeof(ResampleRecord) == 48);

// A grid of `floats` f32 values a cell over w x h cells.
std::shared_ptr<GpuBuffer> grid(GpuContext& ctx, std::uint64_t w, std::uint64_t h, std::uint64_t floats) {
  return pooled_buffer(ctx, w * h * floats * 4, kFrameUsage);
}

// One pass over n cells with a record that starts with n and the row stride.
template <typename Record>
void cell_pass(GpuContext& ctx, std::string_view kernel, std::string_view label, std::uint64_t n, Record record,
               std::vector<std::shared_ptr<GpuBuffer>> buffers, bool half = false) {
  // Callers leave n and row_stride at 0 because the stride depends on the device's dispatch limit;
  // both are filled in here, in the by-value copy. `half` may be true only for kernels registered
  // in both precisions, which here are the two that touch frame samples.
  const Workgroups g = workgroups_1d(n, ctx.limits().max_workgroups_per_dimension);
  record.n = static_cast<std::uint32_t>(n);
  record.row_stride = g.row_stride;
  Bindings b;
  b.buffers = std::move(buffers);
  b.set_params(record);
  run_compute_pass(ctx, ctx.kernel(kernel, half), b, g.x, g.y, label);
}

// The two box-mean passes of radius 4 over a w x h grid of `bands` floats a cell.
std::shared_ptr<GpuBuffer> box_means(GpuContext& ctx, unsigned bands, const std::shared_ptr<GpuBuffer>& src,
                                     std::uint32_t w, std::uint32_t h) {
  // The mean over a square window splits into a pass along x and one along y. The second reads
  // what the first wrote, so their order in the encoder matters. The single submission is counted
  // here for both.
  auto across = grid(ctx, w, h, bands), out = grid(ctx, w, h, bands);
  Encoder encoder(ctx);
  box_mean_gpu(encoder, bands, src, across, w, h, kGuideRadius, BoxAxis::X);
  box_mean_gpu(encoder, bands, across, out, w, h, kGuideRadius, BoxAxis::Y);
  encoder.submit();
  ctx.counters().submissions.fetch_add(1, std::memory_order_relaxed);
  return out;
}

// Both buffers hold three floats a cell, one per exposure.
struct Level {
  std::uint32_t w, h;
  std::shared_ptr<GpuBuffer> light, weight;
};

// The two pads bring the record to 32 bytes, a whole number of 16-byte rows.
struct ReduceRecord {
  std::uint32_t n, row_stride, dst_w, src_w, src_h, axis, pad0, pad1;
};

// One pyramid reduction along an axis into light and weight grids of dst_w x dst_h.
Level fusion_reduce_gpu(GpuContext& ctx, const Level& src, std::uint32_t dst_w, std::uint32_t dst_h,
                        std::uint32_t axis) {
  Level dst{dst_w, dst_h, grid(ctx, dst_w, dst_h, 3), grid(ctx, dst_w, dst_h, 3)};
  cell_pass(ctx, "fusion reduce", "fusion reduce", std::uint64_t{dst_w} * dst_h,
            ReduceRecord{0, 0, dst_w, src.w, src.h, axis, 0, 0}, {src.light, src.weight, dst.light, dst.weight});
  return dst;
}

// Rounding up keeps the last cell of an odd size and stops a level from shrinking to nothing: 5
// becomes 3 and 1 stays 1.
std::uint32_t half_up(std::uint32_t n) { return (n + 1) / 2; }

}  // namespace

// The grid must not be empty, since its sides divide the frame's. plan.levels of 0 or 1 both mean
// a single level, as the finest one is made regardless.
FusionField fuse_exposures_gpu(GpuContext& ctx, const DeviceFrame& frame, const FusionPlan& plan) {
  const std::uint32_t gw = plan.grid_width, gh = plan.grid_height;
  const std::uint64_t cells = std::uint64_t{gw} * gh;

  auto lum = grid(ctx, gw, gh, 1);
  // The ratios are source pixels per grid cell: a frame 6000 wide on a grid of 750 gives 8, so
  // cell 3 reads at x = 24. The grid spans the whole frame, hence the zero origin; the reference
  // kernel doesn't read keep, amount or saturation.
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
  // denom and pad0 complete the first 16 bytes, so that offsets lies on the vec4 boundary the
  // shader expects.
  struct {
    std::uint32_t n, row_stride;
    float denom;
    std::uint32_t pad0;
    std::array<float, 4> offsets;
  } expose{0, 0, plan.denom, 0, {plan.offsets[0], plan.offsets[1], plan.offsets[2], 0.0f}};
  cell_pass(ctx, "fusion expose", "fusion expose", cells, expose, {lum, pyramid[0].light, pyramid[0].weight});
  for (std::uint32_t l = 1; l < plan.levels; ++l) {
    // `fine` refers into the vector and is last used before push_back, which may move the levels.
    // A level of 100 x 75 is first narrowed to 50 x 75, then shortened to 50 x 38.
    const Level& fine = pyramid.back();
    const Level across = fusion_reduce_gpu(ctx, fine, half_up(fine.w), fine.h, 0);
    pyramid.push_back(fusion_reduce_gpu(ctx, across, across.w, half_up(across.h), 1));
  }

  struct GridRecord {
    std::uint32_t n, row_stride, pad0, pad1;
  };
  const Level& top = pyramid.back();
  auto accum = grid(ctx, top.w, top.h, 1);
  cell_pass(ctx, "fusion collapse init", "fusion collapse init", std::uint64_t{top.w} * top.h, GridRecord{},
            {top.light, top.weight, accum});
  struct CollapseRecord {
    std::uint32_t n, row_stride, fine_w, coarse_w, coarse_h, pad0, pad1, pad2;
  };
  // The decrement in the test starts the loop one level below the top and ends it at 0: four
  // levels visit 2, 1 and 0. With a single level the body doesn't run and the initial accumulator
  // is the result.
  for (std::size_t l = pyramid.size() - 1; l-- > 0;) {
    const Level &fine = pyramid[l], &coarser = pyramid[l + 1];
    auto finer = grid(ctx, fine.w, fine.h, 1);
    cell_pass(ctx, "fusion collapse", "fusion collapse", std::uint64_t{fine.w} * fine.h,
              CollapseRecord{0, 0, fine.w, coarser.w, coarser.h, 0, 0, 0},
              {fine.light, fine.weight, coarser.light, accum, finer});
    // The finer result becomes the coarse input of the next step, so accum has the size of the
    // level just finished.
    accum = std::move(finer);
  }

  auto gain = grid(ctx, gw, gh, 1);
  struct {
    std::uint32_t n, row_stride;
    float offset;
    std::uint32_t pad0;
  } gain_record{0, 0, plan.anchor, 0};
  cell_pass(ctx, "fusion gain", "fusion gain", cells, gain_record, {accum, pyramid[0].light, gain});
  // Drops the level buffers before the model grids are allocated. `top` refers into this vector
  // and must not be used from here on.
  pyramid.clear();

  // Rounds up so that a partial block at the right or bottom edge still gets a model cell: with a
  // block of 8, 130 cells make 17. The guide kernel divides by the number of cells such a block
  // really covers.
  const std::uint32_t mw = (gw + kGuideBlock - 1) / kGuideBlock, mh = (gh + kGuideBlock - 1) / kGuideBlock;
  const std::uint64_t model_cells = std::uint64_t{mw} * mh;
  auto stats = grid(ctx, mw, mh, 4);
  struct {
    std::uint32_t n, row_stride, dst_w, src_w, src_h, scale, pad0, pad1;
  } guide{0, 0, mw, gw, gh, kGuideBlock, 0, 0};
  cell_pass(ctx, "fusion guide", "fusion guide", model_cells, guide, {lum, gain, stats});
  auto means = box_means(ctx, 4, stats, mw, mh);
  auto model = grid(ctx, mw, mh, 2);
  struct {
    std::uint32_t n, row_stride;
    float keep;
    std::uint32_t pad0;
  } coefficients{0, 0, plan.local_contrast, 0};
  cell_pass(ctx, "fusion coefficients", "fusion coefficients", model_cells, coefficients, {means, model});
  // The slopes and intercepts are averaged too, so that neighbouring windows' lines blend instead
  // of changing abruptly from cell to cell.
  return FusionField{box_means(ctx, 2, model, mw, mh), mw, mh};
}

std::shared_ptr<DeviceFrame> fusion_resample_gpu(GpuContext& ctx, const DeviceFrame& frame, const FusionField& model,
                                                 const FusionPlacement& placement, float keep, float amount,
                                                 float saturation) {
  auto out = frame_like(ctx, frame.height, frame.width, frame.half);
  // `placement` gives the size of the whole picture and the frame's corner in it, so a tile
  // samples the model where the full picture would. With a model 100 wide and a placement 4000
  // wide, col is 0.025; pixel 400 of a tile at x0 = 1600 reads at 2000 x 0.025 = 50. The
  // placement's sides must not be zero.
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
  // The model comes before the source here, matching the declaration order of the apply kernel.
  cell_pass(ctx, "fusion apply", "fusion apply", std::uint64_t{frame.height} * frame.width, record,
            {model.cells, frame.buffer, out->buffer}, frame.half);
  return out;
}

// `pairs` is slope then intercept for each cell in row-major order, so it needs width x height x 2
// values.
FusionField upload_fusion_field(GpuContext& ctx, std::span<const float> pairs, std::uint32_t width,
                                std::uint32_t height) {
  return FusionField{upload_floats(ctx, pairs), width, height};
}

Result<std::vector<float>> read_back_fusion_field(const FusionField& field) {
  // 8 bytes a cell are two 32-bit floats. A failed read passes its error on, and a wrong count
  // becomes an error instead of a short vector.
  auto values = read_back_floats(*field.cells->context, field.cells, std::uint64_t{field.width} * field.height * 8);
  if (!values) return values.error();
  if (values->size() != std::size_t{field.width} * field.height * 2)
    return error("a fusion model of {}x{} cells read back as {} values", field.width, field.height, values->size());
  return values;
}

void add_hdr_kernels(std::vector<KernelSource>& out, bool half_precision, bool device_addresses) {
  const std::string head = fusion_head();
  const std::string helpers = head + std::string(kHelpers);
  // Kernels that work on grids alone exist only in 32 bits, because grids hold f32 whatever the
  // frame's precision. Those reading or writing frame samples go through add_family instead.
  auto grid_kernel = [&](const std::string& label, std::string_view fields, std::string_view declarations,
                         std::string_view body, std::vector<BufferDecl> buffers) {
    out.push_back(assemble(label, false, kPrefix32, element_kernel(fields, helpers + std::string(declarations), body),
                           {std::move(buffers), {}}, device_addresses));
  };
  const std::string resampling = helpers + std::string(kResampleTaps);
  add_family(out, "fusion reference", element_kernel(kResampleFields, resampling, kReference),
             {{input_array("src", "texel"), output_array("dst")}, {}}, half_precision, device_addresses);
  // In these calls the field text must match the record passed by the code above, pads included,
  // and the buffer list must match its binding order.
  grid_kernel("fusion expose", "float denom; uint pad0; vec4 offsets;", "", kExpose,
              {input_array("lum"), output_array("light"), output_array("weight")});
  grid_kernel("fusion reduce", "uint dst_w; uint src_w; uint src_h; uint axis; uint pad0; uint pad1;", "", kReduce,
              {input_array("light_src"), input_array("weight_src"), output_array("light_dst"),
               output_array("weight_dst")});
  grid_kernel("fusion collapse init", "uint pad0; uint pad1;", "", kCollapseInit,
              {input_array("light"), input_array("weight"), output_array("accum")});
  grid_kernel("fusion collapse", "uint fine_w; uint coarse_w; uint coarse_h; uint pad0; uint pad1; uint pad2;",
              kExpandTaps, kCollapse,
              {input_array("fine_light"), input_array("fine_weight"), input_array("coarse_light"),
               input_array("coarse_accum"), output_array("accum")});
  grid_kernel("fusion gain", "float offset; uint pad0;", "", kGain,
              {input_array("accum"), input_array("light"), output_array("gain")});
  grid_kernel("fusion guide", "uint dst_w; uint src_w; uint src_h; uint scale; uint pad0; uint pad1;", "", kGuide,
              {input_array("guide"), input_array("gain"), output_array("stats")});
  grid_kernel("fusion coefficients", "float keep; uint pad0;", "", kCoefficients,
              {input_array("means"), output_array("model")});
  // pow_abs is added for this kernel alone, whose saturation step calls it.
  add_family(out, "fusion apply", element_kernel(kResampleFields, resampling + std::string(kPowAbs), kApply),
             {{input_array("model"), input_array("src", "texel"), output_array("dst", "texel")}, {}},
             half_precision, device_addresses);
}

}  // namespace tintaver::gpu

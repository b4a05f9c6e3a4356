/*
 * Reduces colour noise while keeping each pixel's luminance. Tile statistics of the green channel
 * give noise variance against brightness, a fitted line through them sets up a
 * variance-stabilising transform, and a guided filter then predicts chroma from luma on a reduced
 * grid. The coefficients are interpolated back to full size, applied to the full-resolution luma,
 * bounded by the chroma found nearby and blended with the source. The CPU and device paths share
 * the plan, the line fit and the stabiliser, and both obtain the noise model through the caller's
 * NoiseCell.
 */
#include "raw/chroma_denoise.hpp"

#include <bit>
#include <limits>
#include <memory>

#include "gpu/denoise.hpp"
#include "util/float_cast.hpp"
#include "util/float_order.hpp"
#include "util/log.hpp"
#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::chroma_denoise {

namespace {

constexpr std::string_view kTarget = "tintaver::chroma_denoise";
// The bin width in fit_chroma_noise_model is written as 0.03125, which is 1 / 32, so the two must
// change together.
constexpr std::size_t kBins = 32;
constexpr std::size_t kMinTiles = 16;
constexpr std::size_t kMinBinTiles = 4;
constexpr std::size_t kMinPoints = 4;

// The device kernels are printed with the CPU's numbers.
static_assert(kTile == gpu::kNoiseTile && kLaplacianGain == gpu::kNoiseLaplacianGain);
static_assert(kLuma == gpu::kDenoiseLuma && kLumaFloor == gpu::kDenoiseLumaFloor);

// A NaN fails the comparison and also gives 1.
float at_least_one(float v) {
  return v > 1.0f ? v : 1.0f;
}

std::uint32_t rounded(float v) {
  return saturating_cast<std::uint32_t>(std::round(v));
}

}  // namespace

// Derives the reduced grid and the filter strength from the user's parameters; scale must not be
// 0, which both callers ensure. Radius 24 at scale 1 gives q = 3, a subsample of 4 and a grid
// radius of 6.
DenoisePlan make_plan(const look::ChromaDenoiseParams& params, std::uint32_t scale) {
  const float g = at_least_one(params.radius / static_cast<float>(scale));
  const std::uint32_t q = std::max<std::uint32_t>(rounded(g * 0.125f), 1);
  std::uint32_t subsample = 2;
  // Capping q at 8 before bit_ceil keeps the power of two representable however large the radius
  // is.
  if (q >= 2) subsample = std::clamp<std::uint32_t>(std::bit_ceil(std::min<std::uint32_t>(q, 8)), 2, 8);
  DenoisePlan plan;
  plan.subsample = subsample;
  plan.radius = std::max<std::uint32_t>(rounded(g / static_cast<float>(subsample)), 1);
  plan.eps = params.strength * (params.strength * params.threshold);
  // The blend stops at the fully filtered picture, so a strength above 1 acts through eps alone,
  // which grows with its square.
  plan.wet = std::min(params.strength, 1.0f);
  return plan;
}

// Turns the line variance = slope * x + intercept into the constants of a generalised Anscombe
// square root. gain works out to 1 / sqrt(alpha + offset), so gain * sqrt(alpha * x + offset) is 1
// at x = 1, and y * y * recover - floor undoes it. noise_sd is the noise level after that scaling:
// a slope of 0.01 with no intercept gives a gain of about 9.98 and a noise_sd of about 0.05.
Stabiliser make_stabiliser(const NoiseModel& model) {
  Stabiliser s;
  // The lower bound keeps the divisions by alpha finite when the fitted slope is zero or negative.
  s.alpha = std::max(model.slope, 1e-6f);
  s.offset = std::max(model.intercept, 0.0f) + 0.375f * (s.alpha * s.alpha);
  s.noise_sd = 1.0f / ((2.0f / s.alpha) * std::sqrt(s.alpha + s.offset));
  s.gain = (2.0f / s.alpha) * s.noise_sd;
  s.recover = 1.0f / (s.gain * (s.alpha * s.gain));
  s.floor = s.offset / s.alpha;
  return s;
}

// Estimates brightness and noise variance per tile, in row-major tile order. The Laplacian cancels
// flat areas and linear gradients, so its mean square divided by kLaplacianGain approximates the
// noise variance of a single green sample.
std::vector<TileStats> measure_noise_tiles(std::span<const float> rgb, std::size_t width,
                                           std::size_t height) {
  const std::size_t tx = (width + kTile - 1) / kTile, ty = (height + kTile - 1) / kTile;
  std::vector<TileStats> tiles(tx * ty);
  auto green = [&](std::size_t x, std::size_t y) { return rgb[(y * width + x) * 3 + 1]; };
  parallel_rows(tiles.size(), [&](std::size_t t) {
    const std::size_t x0 = (t % tx) * kTile, y0 = (t / tx) * kTile;
    double sum = 0.0, sum_sq = 0.0;
    std::size_t n = 0;
    // The outermost pixels lack a neighbour and are left out, so a tile at the edge may hold fewer
    // samples, or none in a very small picture.
    for (std::size_t y = std::max<std::size_t>(y0, 1); y < std::min(y0 + kTile, height - 1); ++y)
      for (std::size_t x = std::max<std::size_t>(x0, 1); x < std::min(x0 + kTile, width - 1); ++x) {
        const float c = green(x, y);
        const float l = 4.0f * c - (green(x - 1, y) + green(x + 1, y) + green(x, y - 1) + green(x, y + 1));
        sum += c;
        sum_sq += static_cast<double>(l) * l;
        ++n;
      }
    // A tile without samples is not filled in, which avoids dividing by zero; the fit drops tiles
    // whose count is not above 0.
    if (n > 0)
      tiles[t] = {static_cast<float>(sum / static_cast<double>(n)),
                  static_cast<float>(sum_sq / static_cast<double>(n)) / kLaplacianGain,
                  static_cast<float>(n)};
  });
  return tiles;
}

namespace {

NoiseModel degenerate() {
  log::warn(kTarget, "chroma denoise: noise fit degenerate, using the fallback model");
  return kFallbackModel;
}

// One brightness bin for the line fit: x is its mean brightness, y its low variance and w its
// number of tiles.
struct Point {
  double x, y, w;
};

}  // namespace

// Fits variance against brightness by weighted least squares over brightness bins. Too few tiles,
// no spread in brightness or too few populated bins give the fallback model instead of a line with
// no support.
NoiseModel fit_chroma_noise_model(std::span<const TileStats> tiles) {
  std::vector<TileStats> kept;
  for (const auto& t : tiles)
    if (t.count > 0.0f) kept.push_back(t);
  if (kept.empty()) return degenerate();
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (const auto& t : kept) {
    if (std::isnan(t.mean)) continue;
    lo = std::min(lo, t.mean);
    hi = std::max(hi, t.mean);
  }
  // Written as a negation so that it also catches the case where no mean was a number and lo and
  // hi are still infinite.
  if (kept.size() < kMinTiles || !(lo < hi)) return degenerate();
  const float width = (hi - lo) * 0.03125f;
  std::array<std::vector<float>, kBins> variances;
  std::array<double, kBins> mean_sum{};
  for (const auto& t : kept) {
    const float q = std::floor((t.mean - lo) / width);
    // The brightest tile lands exactly on the upper edge and is pulled into the last bin: with
    // means from 0 to 1, a mean of 0.5 goes to bin 16 and 1.0 gives 32, stored as 31.
    const std::size_t bin = q > 0.0f ? std::min<std::size_t>(saturating_cast<std::size_t>(q), kBins - 1) : 0;
    variances[bin].push_back(t.variance);
    mean_sum[bin] += t.mean;
  }
  std::vector<Point> points;
  for (std::size_t b = 0; b < kBins; ++b) {
    auto& v = variances[b];
    if (v.size() < kMinBinTiles) continue;
    // A plain less-than on floats is no valid ordering for the sort once a NaN is present, hence
    // the total-order key.
    std::stable_sort(v.begin(), v.end(),
                     [](float a, float c) { return total_order_key(a) < total_order_key(c); });
    // Picture detail raises a tile's variance, so the tenth percentile stands for the flat tiles
    // of the bin. With 21 tiles k is 2, the third smallest.
    const auto k = static_cast<std::size_t>(std::round(0.1 * static_cast<double>(v.size() - 1)));
    const double n = static_cast<double>(v.size());
    points.push_back({mean_sum[b] / n, v[k], n});
  }
  if (points.size() < kMinPoints) {
    log::warn(kTarget, "chroma denoise: only {} populated bins, using the fallback model", points.size());
    return kFallbackModel;
  }
  double sw = 0, sxw = 0, syw = 0;
  for (const auto& p : points) {
    sw += p.w;
    sxw += p.x * p.w;
    syw += p.y * p.w;
  }
  const double xm = sxw / sw, ym = syw / sw;
  double sxx = 0, sxy = 0;
  for (const auto& p : points) {
    sxx += (p.x - xm) * p.w * (p.x - xm);
    sxy += p.w * (p.x - xm) * (p.y - ym);
  }
  // Points that share one brightness have no slope to measure, and 0 leads to the constant model
  // below.
  const double slope = sxx > 0 ? sxy / sxx : 0.0;
  if (slope > 1e-6) return {static_cast<float>(slope), static_cast<float>(std::max(ym - slope * xm, 0.0))};
  // Without a clear rise the noise is taken as constant at the weighted mean variance, with the
  // smallest slope make_stabiliser accepts.
  return {1e-6f, static_cast<float>(std::max(ym, 0.0))};
}

// 0.375 is 0.25² + 0.5² + 0.25², the sum of the squared luma weights of to_ycocg, so the bracket
// is the variance of stabilised luma when the three channels carry equal, independent noise.
float guided_eps(const DenoisePlan& plan, const Stabiliser& stabiliser) {
  return plan.eps * (stabiliser.noise_sd * (stabiliser.noise_sd * 0.375f));
}

// Only the tile statistics are computed on the device; the line is fitted here by the same code as
// on the CPU path. A failed readback stops.
NoiseModel estimate_noise_gpu(gpu::GpuContext& ctx, const gpu::DeviceFrame& frame) {
  auto tiles = gpu::noise_tiles_gpu(ctx, frame);
  if (!tiles) stop("the tile statistics come home: {}", tiles.message());
  std::vector<TileStats> stats;
  stats.reserve(tiles->size());
  for (const auto& t : *tiles) stats.push_back({t[0], t[1], t[2]});
  return fit_chroma_noise_model(stats);
}

NoiseModel estimate_noise_cpu(std::span<const float> rgb, std::size_t width, std::size_t height) {
  return fit_chroma_noise_model(measure_noise_tiles(rgb, width, height));
}

std::array<float, 3> hold_luminance(const std::array<float, 3>& source,
                                    const std::array<float, 3>& filtered) {
  auto luma = [](const std::array<float, 3>& v) {
    return v[0] * kLuma[0] + v[1] * kLuma[1] + v[2] * kLuma[2];
  };
  const float had = luma(filtered), want = luma(source);
  // Near black the ratio would be unstable, so the filtered colour passes unscaled; a NaN
  // luminance fails the test too.
  if (!(had > kLumaFloor && want > kLumaFloor)) return filtered;
  // Luminance is a linear sum, so one factor on the three channels restores it without changing
  // their ratios: 0.30 wanted and 0.25 found gives 1.2.
  const float k = want / had;
  return {filtered[0] * k, filtered[1] * k, filtered[2] * k};
}

namespace {

struct Ycc {
  float y, co, cg;
};

// A neutral colour gives co = cg = 0. It is undone with t = y - cg, then r = t + co, g = y + cg, b
// = t - co: (0.8, 0.4, 0.2) becomes y 0.45, co 0.3, cg -0.05, and t = 0.5 leads back to the same
// three values.
Ycc to_ycocg(float r, float g, float b) {
  return {0.25f * r + 0.5f * g + 0.25f * b, 0.5f * r - 0.5f * b, -0.25f * r + 0.5f * g - 0.25f * b};
}

// A float plane on the reduced grid with `n` values a cell.
struct GridPlane {
  std::size_t w = 0, h = 0, n = 0;
  std::vector<float> v;
  float* cell(std::size_t x, std::size_t y) { return v.data() + (y * w + x) * n; }
  const float* cell(std::size_t x, std::size_t y) const { return v.data() + (y * w + x) * n; }
};

// Separable box mean with edge-clamped positions, horizontal then vertical.
void box_mean(GridPlane& p, std::uint32_t radius) {
  // Clamped positions repeat the edge cell, so each window has 2 * radius + 1 terms and one
  // constant divisor serves the whole plane.
  const float k = 1.0f / static_cast<float>(2 * radius + 1);
  const auto r = static_cast<std::ptrdiff_t>(radius);
  for (int pass = 0; pass < 2; ++pass) {
    const bool across = pass == 0;
    // Results go to a separate plane because neighbouring cells still need the unfiltered values;
    // the second pass then reads the output of the first.
    GridPlane out = p;
    const auto extent = static_cast<std::ptrdiff_t>(across ? p.w : p.h);
    parallel_rows(p.h, [&](std::size_t y) {
      for (std::size_t x = 0; x < p.w; ++x)
        for (std::size_t c = 0; c < p.n; ++c) {
          float sum = 0.0f;
          const auto at = static_cast<std::ptrdiff_t>(across ? x : y);
          for (std::ptrdiff_t t = -r; t <= r; ++t) {
            const auto q = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(at + t, 0, extent - 1));
            sum += across ? p.cell(q, y)[c] : p.cell(x, q)[c];
          }
          out.cell(x, y)[c] = sum * k;
        }
    });
    p = std::move(out);
  }
}

struct Axis {
  std::size_t i0, i1;
  float f;
};

Axis interpolation_axis(std::size_t at, std::uint32_t subsample, std::size_t extent) {
  // Aligns pixel centres with cell centres. At subsample 4, pixel 5 maps to 0.875, so cell 1
  // weighs 0.875 against cell 0, while pixel 0 falls before the first centre and is held at 0.
  const float p = std::max((static_cast<float>(at) + 0.5f) / static_cast<float>(subsample) - 0.5f, 0.0f);
  const std::size_t i0 = std::min(static_cast<std::size_t>(std::floor(p)), extent - 1);
  const std::size_t i1 = std::min(i0 + 1, extent - 1);
  return {i0, i1, std::clamp(p - static_cast<float>(i0), 0.0f, 1.0f)};
}

// std::clamp requires lo <= hi, which a hull that met no number (kBig, -kBig) does not satisfy;
// this form stays defined and returns hi.
float bounded(float v, float lo, float hi) {
  return std::min(std::max(v, lo), hi);
}

}  // namespace

bool denoise_applies(const look::ChromaDenoiseParams& params) {
  return params.strength > 0.0f && params.enabled;
}

std::optional<FrameSamples> apply_chroma_denoise(std::span<const float> rgb, std::size_t width,
                                                 std::size_t height, const look::ChromaDenoiseParams& params,
                                                 std::uint32_t scale, NoiseCell& noise_cell) {
  if (!denoise_applies(params)) return std::nullopt;
  if (rgb.size() != width * height * 3) stop("a decode is Rgb32F, whatever produced it");
  const DenoisePlan plan = make_plan(params, std::max<std::uint32_t>(scale, 1));
  const NoiseModel model = noise_cell.get_or_make([&] { return estimate_noise_cpu(rgb, width, height); });
  const Stabiliser st = make_stabiliser(model);
  const std::uint32_t sub = plan.subsample;
  // Rounded up, so a partial block at the right or bottom edge still gets a cell.
  const std::size_t lo_w = (width + sub - 1) / sub, lo_h = (height + sub - 1) / sub;
  // Holds y, y * y, co, cg, y * co and y * cg per cell. The products are formed from cell means,
  // so the variances derived later are those between cells, not between pixels.
  GridPlane moments{lo_w, lo_h, 6, std::vector<float>(lo_w * lo_h * 6)};
  GridPlane hull{lo_w, lo_h, 4, std::vector<float>(lo_w * lo_h * 4)};
  constexpr float kBig = std::numeric_limits<float>::max();
  parallel_rows(lo_h, [&](std::size_t ly) {
    for (std::size_t lx = 0; lx < lo_w; ++lx) {
      float sy = 0, sco = 0, scg = 0;
      float co_lo = kBig, co_hi = -kBig, cg_lo = kBig, cg_hi = -kBig;
      for (std::uint32_t j = 0; j < sub; ++j)
        for (std::uint32_t k = 0; k < sub; ++k) {
          // Blocks reaching past the edge repeat the last pixel, which keeps the divisor at sub *
          // sub: at width 10 and subsample 4 the third cell averages columns 8, 9, 9, 9.
          const std::size_t x = std::min(lx * sub + k, width - 1), y = std::min(ly * sub + j, height - 1);
          const float* s = rgb.data() + (y * width + x) * 3;
          const Ycc v = to_ycocg(st.forward(s[0]), st.forward(s[1]), st.forward(s[2]));
          sy += v.y;
          sco += v.co;
          scg += v.cg;
          // The hull records the chroma range of the full-resolution pixels, which the averages
          // would understate; a NaN does not widen it.
          if (!std::isnan(v.co)) co_lo = std::min(co_lo, v.co), co_hi = std::max(co_hi, v.co);
          if (!std::isnan(v.cg)) cg_lo = std::min(cg_lo, v.cg), cg_hi = std::max(cg_hi, v.cg);
        }
      const float area = static_cast<float>(sub * sub);
      const float my = sy / area, mco = sco / area, mcg = scg / area;
      float* m = moments.cell(lx, ly);
      m[0] = my, m[1] = my * my, m[2] = mco, m[3] = mcg, m[4] = my * mco, m[5] = my * mcg;
      float* hl = hull.cell(lx, ly);
      hl[0] = co_lo, hl[1] = co_hi, hl[2] = cg_lo, hl[3] = cg_hi;
    }
  });
  // Must precede the next loop, which reads the averaged products as window means to form variance
  // and covariance.
  box_mean(moments, plan.radius);
  const float eps = guided_eps(plan, st);
  GridPlane model_plane{lo_w, lo_h, 4, std::vector<float>(lo_w * lo_h * 4)};
  // Widening goes to a second plane, since neighbouring cells still read the original hull.
  GridPlane wide_hull = hull;
  parallel_rows(lo_h, [&](std::size_t ly) {
    for (std::size_t lx = 0; lx < lo_w; ++lx) {
      const float* m = moments.cell(lx, ly);
      // Rounding can push the variance slightly below 0, hence the floor. eps damps the slope
      // where luma barely varies: covariance and variance of 0.0004 with eps 0.0012 give 0.25
      // instead of 1, pulling chroma towards the window mean.
      const float var = std::max(m[1] - m[0] * m[0], 0.0f) + eps;
      const float a_co = (m[4] - m[0] * m[2]) / var;
      const float a_cg = (m[5] - m[0] * m[3]) / var;
      float* out = model_plane.cell(lx, ly);
      // Slope and offset of co, then of cg, as linear functions of luma; the offset makes the line
      // pass through the window means.
      out[0] = a_co, out[1] = m[2] - a_co * m[0], out[2] = a_cg, out[3] = m[3] - a_cg * m[0];
      float lo_co = kBig, hi_co = -kBig, lo_cg = kBig, hi_cg = -kBig;
      for (std::ptrdiff_t dy = -1; dy <= 1; ++dy)
        for (std::ptrdiff_t dx = -1; dx <= 1; ++dx) {
          const auto qx = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(
              static_cast<std::ptrdiff_t>(lx) + dx, 0, static_cast<std::ptrdiff_t>(lo_w) - 1));
          const auto qy = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(
              static_cast<std::ptrdiff_t>(ly) + dy, 0, static_cast<std::ptrdiff_t>(lo_h) - 1));
          const float* hl = hull.cell(qx, qy);
          lo_co = std::min(lo_co, hl[0]), hi_co = std::max(hi_co, hl[1]);
          lo_cg = std::min(lo_cg, hl[2]), hi_cg = std::max(hi_cg, hl[3]);
        }
      float* wh = wide_hull.cell(lx, ly);
      wh[0] = lo_co, wh[1] = hi_co, wh[2] = lo_cg, wh[3] = hi_cg;
    }
  });
  // Smoothing the coefficients blends the models of overlapping windows, the second averaging step
  // of a guided filter.
  box_mean(model_plane, plan.radius);
  FrameSamples out(rgb.size());  // every sample is written below
  std::vector<Axis> ax(width);
  // The horizontal positions are the same for each row, so they are computed once.
  for (std::size_t x = 0; x < width; ++x) ax[x] = interpolation_axis(x, sub, lo_w);
  parallel_rows(height, [&](std::size_t y) {
    const Axis ay = interpolation_axis(y, sub, lo_h);
    const std::size_t hy = std::min<std::size_t>(y / sub, lo_h - 1);
    for (std::size_t x = 0; x < width; ++x) {
      const Axis& a = ax[x];
      std::array<float, 4> m{};
      for (int c = 0; c < 4; ++c) {
        const float m00 = model_plane.cell(a.i0, ay.i0)[c], m10 = model_plane.cell(a.i1, ay.i0)[c];
        const float m01 = model_plane.cell(a.i0, ay.i1)[c], m11 = model_plane.cell(a.i1, ay.i1)[c];
        const float top = m00 + a.f * (m10 - m00);
        const float bottom = m01 + a.f * (m11 - m01);
        // The coefficients are interpolated, not the chroma, so that the model meets the pixel's
        // own luma and colour edges follow full-resolution detail.
        m[c] = top + ay.f * (bottom - top);
      }
      const float* hl = wide_hull.cell(std::min<std::size_t>(x / sub, lo_w - 1), hy);
      const float* s = rgb.data() + (y * width + x) * 3;
      const float yv = to_ycocg(st.forward(s[0]), st.forward(s[1]), st.forward(s[2])).y;
      // Keeps the prediction within the chroma found in the 3x3 cells around the pixel, so
      // extrapolating the line cannot introduce a stronger colour than the neighbourhood holds.
      const float co = bounded(m[0] * yv + m[1], hl[0], hl[1]);
      const float cg = bounded(m[2] * yv + m[3], hl[2], hl[3]);
      const float t = yv - cg;
      const std::array<float, 3> source{s[0], s[1], s[2]};
      // The square-root domain does not preserve linear luminance, so the result is converted back
      // first and then scaled to the luminance of the source.
      const auto filtered =
          hold_luminance(source, {st.inverse(t + co), st.inverse(yv + cg), st.inverse(t - co)});
      float* o = out.data() + (y * width + x) * 3;
      for (int c = 0; c < 3; ++c) o[c] = source[c] + plan.wet * (filtered[c] - source[c]);
    }
  });
  if (out.size() != width * height * 3) stop("the sample buffer is width * height * 3 by construction");
  return out;
}

// Takes the CPU path's steps with the filtering done on the device. The plan, eps and stabiliser
// constants are computed here and handed over, so a change to those formulas reaches both paths.
std::optional<std::shared_ptr<gpu::DeviceFrame>> apply_chroma_denoise_gpu(
    gpu::GpuContext& ctx, const gpu::DeviceFrame& frame, const look::ChromaDenoiseParams& params,
    std::uint32_t scale, NoiseCell& noise_cell) {
  if (!denoise_applies(params)) return std::nullopt;
  const DenoisePlan plan = make_plan(params, std::max<std::uint32_t>(scale, 1));
  const NoiseModel model = noise_cell.get_or_make([&] { return estimate_noise_gpu(ctx, frame); });
  const Stabiliser st = make_stabiliser(model);
  return gpu::chroma_denoise_gpu(
      ctx, frame, {plan.subsample, plan.radius, guided_eps(plan, st), plan.wet, st.coefficients()});
}

}  // namespace tintaver::chroma_denoise

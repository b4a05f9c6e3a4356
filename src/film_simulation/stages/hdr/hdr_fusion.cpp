/*
 * Compresses dynamic range on the host by fusing a darkened, an unchanged and a brightened copy of
 * a picture's log luminance. resample_to_fusion_grid makes the luminance grid, and fuse_exposures
 * turns it into lightness and weight pyramids, collapses them to a gain in stops and fits that
 * gain as a slope and an offset per region. par_rows_frame then reads this model at each pixel and
 * scales the colour. A model of the whole picture can serve a render of part of it through a
 * Placement, and FusionSink keeps the latest one under a lock.
 */
#include "film_simulation/stages/hdr/hdr_fusion.hpp"

#include <algorithm>
#include <cmath>

#include "film_simulation/stages/hdr/hdr_gpu.hpp"
#include "film_simulation/stages/hdr/hdr_settings.hpp"
#include "spectral/luminance.hpp"
#include "util/float_cast.hpp"
#include "util/parallel.hpp"

namespace tintaver::film_simulation {
namespace {

// The constants the device fusion prints into its kernels.
using fusion::kBinomial;
using fusion::kGainLimit;
using fusion::kGuideEps;
using fusion::kLuminanceFloor;
using fusion::kMidgrayLog2;
using fusion::kMinSlope;
using fusion::kRangeStops;
using fusion::kWeightFloor;
constexpr float kGridLongSide = 2048.0f;
constexpr std::uint64_t kSmallestGridSide = 8;
constexpr std::size_t kSmallestTopSide = 4;
constexpr std::size_t kGuideBlock = fusion::kGuideBlock;
constexpr std::ptrdiff_t kGuideRadius = fusion::kGuideRadius;

std::atomic<std::uint64_t> fusion_counter{0};

// The floor keeps black or negative luminance away from log2, and fmax also turns a NaN luminance
// into the floor.
float log2_luminance(float r, float g, float b) {
  return std::log2(std::fmax(spectral::luminance_rec709(r, g, b), kLuminanceFloor));
}

// Clamp that lets a NaN through.
float clamp_keep_nan(float v, float lo, float hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// Lightness runs at 1/16 per stop with -2.4422224 at 0.5. Four stops above that gives 0.75; eight
// or more either way end at 0 or 1.
float lightness(float x) {
  return clamp_keep_nan(((x + 2.4422224f) * 0.0625f) + 0.5f, 0.0f, 1.0f);
}

float well_exposed(float l, float denominator) {
  const float d = l - 0.5f;
  return std::exp(-(d * d) / denominator);
}

std::size_t half_up(std::size_t n) {
  return (n + 1) / 2;
}

// Corner cells and fractions of a bilinear read at position s along n cells.
struct Taps {
  std::size_t a, b;
  float f;
};
Taps bilinear_taps(float s, std::size_t n) {
  // Both corners stop at n - 1, so a read on the last cell blends it with itself: s = 3.25 with n
  // = 4 gives a = b = 3. n must be at least 1, or n - 1 wraps round.
  const std::size_t a = std::min<std::size_t>(saturating_cast<std::size_t>(std::trunc(s)), n - 1);
  return {a, std::min(a + 1, n - 1), s - static_cast<float>(a)};
}

float bilinear(float p00, float p01, float p10, float p11, float xf, float yf) {
  const float top = p00 + xf * (p01 - p00);
  const float bottom = p10 + xf * (p11 - p10);
  return top + yf * (bottom - top);
}

std::size_t clamped(std::ptrdiff_t i, std::size_t n) {
  return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(n) - 1));
}

float binomial(const float* v0, const float* v1, const float* v2, const float* v3, const float* v4,
               std::size_t x) {
  return (((v0[x] * kBinomial[0] + v1[x] * kBinomial[1]) + v2[x] * kBinomial[2]) + v3[x] * kBinomial[3]) +
         v4[x] * kBinomial[4];
}

// Five-tap binomial reduction along rows: r x c becomes r x ceil(c / 2).
Grid reduce_rows(const Grid& in) {
  Grid out(in.rows, half_up(in.cols));
  parallel_rows(out.rows, [&](std::size_t y) {
    const float* src = in.v.get() + y * in.cols;
    float* dst = out.v.get() + y * out.cols;
    for (std::size_t x = 0; x < out.cols; ++x) {
      // Output cell x is centred on input cell 2x. With 5 input columns, x = 2 reads cells 2, 3,
      // 4, 4, 4.
      const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(2 * x);
      float taps[5];
      for (std::ptrdiff_t t = 0; t < 5; ++t) taps[t] = src[clamped(c + t - 2, in.cols)];
      dst[x] = (((taps[0] * kBinomial[0] + taps[1] * kBinomial[1]) + taps[2] * kBinomial[2]) +
                taps[3] * kBinomial[3]) +
               taps[4] * kBinomial[4];
    }
  });
  return out;
}

// The same reduction along columns: r x c becomes ceil(r / 2) x c, whole rows at a time.
Grid reduce_columns(const Grid& in) {
  Grid out(half_up(in.rows), in.cols);
  parallel_rows(out.rows, [&](std::size_t y) {
    const float* rows[5];
    for (std::ptrdiff_t t = 0; t < 5; ++t)
      rows[t] = in.v.get() + clamped(static_cast<std::ptrdiff_t>(2 * y) + t - 2, in.rows) * in.cols;
    float* dst = out.v.get() + y * out.cols;
    for (std::size_t x = 0; x < out.cols; ++x)
      dst[x] = binomial(rows[0], rows[1], rows[2], rows[3], rows[4], x);
  });
  return out;
}

struct ExpandTaps {
  std::size_t idx[3];
  float w[3];
  int n;
};
std::vector<ExpandTaps> expand_taps(std::size_t out_len, std::size_t m) {
  std::vector<ExpandTaps> taps(out_len);
  auto clampi = [m](std::ptrdiff_t i) {
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(m) - 1));
  };
  for (std::size_t i = 0; i < out_len; ++i) {
    const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i / 2);
    // An even cell lies on coarse cell i / 2, an odd one halfway between two: i = 4 takes cells 1,
    // 2, 3 and i = 5 takes 2 and 3. Both weight sets add up to 1, which keeps flat areas flat.
    if (i % 2 == 0)
      taps[i] = {{clampi(j - 1), clampi(j), clampi(j + 1)}, {0.125f, 0.75f, 0.125f}, 3};
    else
      taps[i] = {{clampi(j), clampi(j + 1), 0}, {0.5f, 0.5f, 0.0f}, 2};
  }
  return taps;
}

// Row y of the expansion of `src` into `out`: each tap row is filtered along the row
// first, then the filtered rows are combined. `filtered` holds three rows of scratch.
void expand_row(const Grid& src, const ExpandTaps& ty, const std::vector<ExpandTaps>& xs, float* out,
                float* filtered) {
  const std::size_t cols = xs.size();
  for (int i = 0; i < ty.n; ++i) {
    const float* row = src.v.get() + ty.idx[i] * src.cols;
    float* f = filtered + static_cast<std::size_t>(i) * cols;
    for (std::size_t x = 0; x < cols; ++x) {
      const ExpandTaps& tx = xs[x];
      float v = 0.0f;
      for (int j = 0; j < tx.n; ++j) v = v + tx.w[j] * row[tx.idx[j]];
      f[x] = v;
    }
  }
  for (std::size_t x = 0; x < cols; ++x) {
    float acc = 0.0f;
    for (int i = 0; i < ty.n; ++i) acc = acc + ty.w[i] * filtered[static_cast<std::size_t>(i) * cols + x];
    out[x] = acc;
  }
}

// Mean over the nine cells of radius 4 along one axis, edges repeated.
Grid box_pass(const Grid& in, bool along_rows) {
  Grid out(in.rows, in.cols);
  parallel_rows(in.rows, [&](std::size_t y) {
    for (std::size_t x = 0; x < in.cols; ++x) {
      float sum = 0.0f;
      for (std::ptrdiff_t t = -kGuideRadius; t <= kGuideRadius; ++t) {
        if (along_rows) {
          const auto c = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(x) + t, 0,
                                                    static_cast<std::ptrdiff_t>(in.cols) - 1);
          sum += in.at(y, static_cast<std::size_t>(c));
        } else {
          const auto r = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(y) + t, 0,
                                                    static_cast<std::ptrdiff_t>(in.rows) - 1);
          sum += in.at(static_cast<std::size_t>(r), x);
        }
      }
      // The divisor is 2 x 4 + 1, edge repeats included, so it must change together with the
      // radius.
      out.at(y, x) = sum / 9.0f;
    }
  });
  return out;
}

// out[i] = f(a[i], b[i], ...) over grids of one size, cells in parallel.
template <typename F>
Grid cellwise(std::size_t rows, std::size_t cols, F&& f) {
  Grid out(rows, cols);
  parallel_chunks(out.size(), 1 << 14, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) out.v[i] = f(i);
  });
  return out;
}

}  // namespace

// Replaces the held model whatever its sequence number, so the last call wins even with a lower
// one.
void FusionSink::publish(std::shared_ptr<const FusionModel> model, std::uint64_t sequence) {
  std::lock_guard guard(lock_);
  latest_ = Publication{std::move(model), sequence};
}

// The copy's shared pointer keeps the model alive after a later publish. Empty until the first
// publish.
std::optional<FusionSink::Publication> FusionSink::latest() const {
  std::lock_guard guard(lock_);
  return latest_;
}

// fetch_add returns the value before the addition, so the first number is 1 and differs from the 0
// of a default Publication.
std::uint64_t next_fusion_sequence() {
  return fusion_counter.fetch_add(1) + 1;
}

// One scale serves both sides: 4096 x 1024 gives 2048 x 512. Smaller pictures are scaled up, and
// 8192 x 16 would get a short side of 4, which is raised to 8.
GridSize fusion_grid_size(std::uint64_t cols, std::uint64_t rows) {
  const float scale = kGridLongSide / static_cast<float>(std::max(cols, rows));
  auto side = [&](std::uint64_t n) {
    return std::max(saturating_cast<std::uint64_t>(std::trunc(scale * static_cast<float>(n))),
                    kSmallestGridSide);
  };
  return {side(cols), side(rows)};
}

// Forces the settings into the ranges the fusion relies on. fmax prefers a number to a NaN, so a
// NaN falls to the lower bound; clamp does not, hence the separate test. The width goes from stops
// to lightness units, so 4 becomes 0.25, and its floor keeps the Gaussian's denominator above
// zero.
FusionParams fusion_params(const HdrSettings& s) {
  FusionParams p;
  p.levels = std::max<std::uint64_t>(s.levels, 1);
  p.shadow_lift = std::fmax(s.shadow_lift, 0.0f);
  p.highlight_recovery = std::fmax(s.highlight_recovery, 0.0f);
  p.blend_width = std::fmax(s.width_ev * 0.0625f, 0.001f);
  p.local_contrast = std::isnan(s.local_contrast) ? 0.0f : std::clamp(s.local_contrast, 0.0f, 1.0f);
  return p;
}

// Counts level 0 and each halving that leaves both sides at least 4: 16 x 64 allows 8 x 32 and 4 x
// 16, so the depth is 3. Values below 2 return early because the loop compares n only after
// raising it.
std::size_t fusion_depth(std::size_t rows, std::size_t cols, std::uint64_t levels) {
  if (levels < 2) return 1;
  std::size_t n = 1;
  for (;;) {
    rows = half_up(rows);
    cols = half_up(cols);
    if (rows < kSmallestTopSide || cols < kSmallestTopSide) return n;
    ++n;
    if (n == levels) return n;
  }
}

// Runs one uniform mid-grey cell through the fusion. A flat picture has no detail bands, so the
// result is the weighted mean of three lightnesses, and the anchor is what that mean lacks to 0.5.
// The formulas must stay equal to those in fuse_exposures, or mid-grey would shift.
float mid_grey_anchor(const FusionParams& p) {
  const float s = p.blend_width * (p.blend_width + p.blend_width);
  const float v0 =
      clamp_keep_nan((((kMidgrayLog2 - p.highlight_recovery) + 2.4422224f) * 0.0625f) + 0.5f, 0.0f, 1.0f);
  const float v2 =
      clamp_keep_nan((((p.shadow_lift + kMidgrayLog2) + 2.4422224f) * 0.0625f) + 0.5f, 0.0f, 1.0f);
  const float v1 = 0.5f;
  const float e0 = well_exposed(v0, s), e1 = well_exposed(v1, s), e2 = well_exposed(v2, s);
  return 0.5f - (((v0 * e0) + (e1 * 0.5f)) + v2 * e2) / std::fmax((e0 + e1) + e2, 1e-12f);
}

// Colours are interpolated before the logarithm is taken. With 4096 source columns on 2048 cells,
// cell 3 reads pixel 6.
Grid resample_to_fusion_grid(const ImageFrame& frame, std::uint64_t grid_cols, std::uint64_t grid_rows) {
  const std::size_t rows = frame.height(), cols = frame.width();
  const float col = static_cast<float>(cols) / static_cast<float>(grid_cols);
  const float row = static_cast<float>(rows) / static_cast<float>(grid_rows);
  Grid out(grid_rows, grid_cols);
  parallel_rows(grid_rows, [&](std::size_t gy) {
    const Taps ty = bilinear_taps(static_cast<float>(gy) * row, rows);
    for (std::size_t gx = 0; gx < grid_cols; ++gx) {
      const Taps tx = bilinear_taps(static_cast<float>(gx) * col, cols);
      float rgb[3];
      for (std::size_t c = 0; c < 3; ++c)
        rgb[c] = bilinear(frame.at(ty.a, tx.a, c), frame.at(ty.a, tx.b, c), frame.at(ty.b, tx.a, c),
                          frame.at(ty.b, tx.b, c), tx.f, ty.f);
      out.at(gy, gx) = log2_luminance(rgb[0], rgb[1], rgb[2]);
    }
  });
  return out;
}

std::vector<GridTriple> build_fusion_pyramid(GridTriple level0, std::size_t levels) {
  std::vector<GridTriple> pyramid;
  pyramid.push_back(std::move(level0));
  for (std::size_t j = 1; j < levels; ++j) {
    GridTriple next;
    for (std::size_t k = 0; k < 3; ++k) next[k] = reduce_columns(reduce_rows(pyramid.back()[k]));
    pyramid.push_back(std::move(next));
  }
  return pyramid;
}

// A block cut by the edge is divided by the cells it really has: with blocks of 4, 10 columns give
// 3 blocks and the last averages 2 columns.
Grid block_mean_grid(const Grid& g) {
  Grid out((g.rows + kGuideBlock - 1) / kGuideBlock, (g.cols + kGuideBlock - 1) / kGuideBlock);
  parallel_rows(out.rows, [&](std::size_t i) {
    const std::size_t r0 = i * kGuideBlock, r1 = std::min(r0 + kGuideBlock, g.rows);
    for (std::size_t j = 0; j < out.cols; ++j) {
      const std::size_t c0 = j * kGuideBlock, c1 = std::min(c0 + kGuideBlock, g.cols);
      float sum = 0.0f;
      for (std::size_t r = r0; r < r1; ++r)
        for (std::size_t c = c0; c < c1; ++c) sum += g.at(r, c);
      out.at(i, j) = sum / static_cast<float>((c1 - c0) * (r1 - r0));
    }
  });
  return out;
}

Grid box_mean_grid(const Grid& g) {
  return box_pass(box_pass(g, true), false);
}

FusionModel fuse_exposures(const Grid& L, const FusionParams& p) {
  const std::size_t rows = L.rows, cols = L.cols, cells = L.size();
  const std::size_t n = fusion_depth(rows, cols, p.levels);
  // Dark, middle and bright exposure; the gain step below counts on index 1 being the unshifted
  // one.
  const float offsets[3] = {-p.highlight_recovery, 0.0f, p.shadow_lift};
  const float s = p.blend_width * (p.blend_width + p.blend_width);

  // Lightness of each exposure, its well-exposedness and the normalised weights; each
  // cell is independent, so the cells are spread over the pool.
  GridTriple light, weight;
  for (std::size_t k = 0; k < 3; ++k) {
    light[k] = Grid(rows, cols);
    weight[k] = Grid(rows, cols);
  }
  parallel_chunks(cells, 1 << 14, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) {
      float w[3];
      for (std::size_t k = 0; k < 3; ++k) {
        light[k].v[i] = lightness(L.v[i] + offsets[k]);
        w[k] = well_exposed(light[k].v[i], s);
      }
      // A narrow sigma can make all three weights vanish: at lightness 0 and sigma 0.001 each is
      // exp(-125000), which is 0 in a float. Equal thirds then avoid dividing by zero. A NaN total
      // fails the comparison and is passed on.
      const float total = ((0.0f + w[0]) + w[1]) + w[2];
      for (std::size_t k = 0; k < 3; ++k) weight[k].v[i] = total < kWeightFloor ? 0.33333334f : w[k] / total;
    }
  });
  const std::vector<GridTriple> G = build_fusion_pyramid(std::move(light), n);
  const std::vector<GridTriple> P = build_fusion_pyramid(std::move(weight), n);

  const GridTriple& gt = G[n - 1];
  const GridTriple& pt = P[n - 1];
  // The coarsest level blends the lightnesses themselves, not bands. With one level the loop below
  // does not run and this is already the full-size result.
  Grid acc = cellwise(gt[0].rows, gt[0].cols, [&](std::size_t i) {
    return ((0.0f + gt[0].v[i] * pt[0].v[i]) + gt[1].v[i] * pt[1].v[i]) + gt[2].v[i] * pt[2].v[i];
  });
  // Collapse: each finer level's accumulator is its weighted bands plus the expanded
  // coarser accumulator; the expansions are read cell by cell, never stored.
  for (std::size_t l = n - 1; l-- > 0;) {
    const std::size_t r = G[l][0].rows, c = G[l][0].cols;
    // The coarser sides are read from the grid, since halving loses parity: 5 and 6 columns both
    // give 3.
    const std::vector<ExpandTaps> xs = expand_taps(c, G[l + 1][0].cols),
                                  ys = expand_taps(r, G[l + 1][0].rows);
    Grid finer(r, c);
    parallel_rows(r, [&](std::size_t y) {
      std::vector<float> scratch(7 * c);  // three filtered rows, then the expanded rows of G_0..2
      float* up[3] = {scratch.data() + 3 * c, scratch.data() + 4 * c, scratch.data() + 5 * c};
      float* up_acc = scratch.data() + 6 * c;
      for (std::size_t k = 0; k < 3; ++k) expand_row(G[l + 1][k], ys[y], xs, up[k], scratch.data());
      expand_row(acc, ys[y], xs, up_acc, scratch.data());
      for (std::size_t x = 0; x < c; ++x) {
        const std::size_t i = y * c + x;
        float band[3];
        for (std::size_t k = 0; k < 3; ++k) band[k] = G[l][k].v[i] - up[k][x];
        const float total = ((0.0f + P[l][0].v[i]) + P[l][1].v[i]) + P[l][2].v[i];
        float detail;
        if (total < kWeightFloor) {
          detail = ((band[0] + band[1]) + band[2]) / 3.0f;
        } else {
          detail = (band[0] * (P[l][0].v[i] / total) + band[1] * (P[l][1].v[i] / total)) +
                   band[2] * (P[l][2].v[i] / total);
        }
        finer.v[i] = detail + up_acc[x];
      }
    });
    // Swapped in only after all rows are done, because each of them reads the coarser accumulator.
    acc = std::move(finer);
  }
  const float anchor = mid_grey_anchor(p);
  const Grid& middle = G[0][1];
  // The gain overwrites the accumulator in place; each cell reads only its own old value, so
  // chunks do not interfere. Afterwards `acc` holds stops, not lightness.
  Grid& gain = acc;
  parallel_chunks(cells, 1 << 14, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i)
      gain.v[i] = clamp_keep_nan(((anchor + acc.v[i]) - middle.v[i]) * kRangeStops, -kGainLimit, kGainLimit);
  });

  // Guided filter on block means: in each 9 x 9 window the gain is fitted as a line over log
  // luminance.
  const Grid I = block_mean_grid(L), P4 = block_mean_grid(gain);
  const Grid II = cellwise(I.rows, I.cols, [&](std::size_t i) { return I.v[i] * I.v[i]; });
  const Grid IP = cellwise(I.rows, I.cols, [&](std::size_t i) { return I.v[i] * P4.v[i]; });
  const Grid mI = box_mean_grid(I), mP = box_mean_grid(P4), mII = box_mean_grid(II), mIP = box_mean_grid(IP);
  const float keep = 1.0f - p.local_contrast;
  // Covariance over variance, with the epsilon steadying windows of almost no variance. `keep`
  // then flattens the line: at local contrast 1 the slope is 0 and the gain is the window's mean.
  const Grid A = cellwise(I.rows, I.cols, [&](std::size_t i) {
    return std::fmax((mIP.v[i] - mI.v[i] * mP.v[i]) / ((mII.v[i] - mI.v[i] * mI.v[i]) + kGuideEps),
                     kMinSlope) *
           keep;
  });
  // Taken after the slope was scaled, so the line still passes through the window's means: guide
  // -2, gain 1 and slope -0.25 give offset 0.5, and at -2 the gain is 0.5 + 0.5 = 1.
  const Grid B = cellwise(I.rows, I.cols, [&](std::size_t i) { return mP.v[i] - mI.v[i] * A.v[i]; });
  return {box_mean_grid(A), box_mean_grid(B)};
}

// Needs a model with host grids, since one held by `device` has empty ones. Positions count in the
// whole picture: with 500 model columns over 4000 pixels, x = 200 in a part starting at 1000 reads
// column 1200 x 0.125 = 150.
ImageFrame par_rows_frame(const ImageFrame& frame, const FusionModel& model, const Placement& placement,
                          float keep, float amount, float saturation) {
  const std::size_t mr = model.slope.rows, mc = model.slope.cols;
  const float col = static_cast<float>(mc) / static_cast<float>(placement.width);
  const float row = static_cast<float>(mr) / static_cast<float>(placement.height);
  // Saturation fades with the amount: 1.2 at amount 0.5 gives 1.1, and amount 0 gives 1, which
  // skips the power step.
  const float sat = ((saturation - 1.0f) * amount) + 1.0f;
  ImageFrame out(frame.height(), frame.width(), 3, ImageFrame::Unfilled{});
  parallel_rows(frame.height(), [&](std::size_t y) {
    const Taps ty = bilinear_taps(static_cast<float>(y + placement.y0) * row, mr);
    for (std::size_t x = 0; x < frame.width(); ++x) {
      const Taps tx = bilinear_taps(static_cast<float>(x + placement.x0) * col, mc);
      float rgb[3] = {frame.at(y, x, 0), frame.at(y, x, 1), frame.at(y, x, 2)};
      const float Lp = log2_luminance(rgb[0], rgb[1], rgb[2]);
      auto read = [&](const Grid& g) {
        return bilinear(g.at(ty.a, tx.a), g.at(ty.a, tx.b), g.at(ty.b, tx.a), g.at(ty.b, tx.b), tx.f, ty.f);
      };
      // Luminance comes from the full-size pixel, so fine edges count although the model is
      // coarse. The line may be read outside the luminances it was fitted on, hence another clamp.
      const float g = clamp_keep_nan(Lp * read(model.slope) + read(model.offset), -kGainLimit, kGainLimit);
      const float gain = keep + amount * std::exp2(g);
      for (float& c : rgb) c *= gain;
      // A grey pixel has ratios of 1 and stays unchanged. The sign is handled apart because pow of
      // a negative base with a fractional exponent is NaN.
      if (sat != 1.0f) {
        const float Y = std::fmax(spectral::luminance_rec709(rgb[0], rgb[1], rgb[2]), kLuminanceFloor);
        for (float& c : rgb) {
          const float q = c / Y;
          const float sign = q > 0.0f ? 1.0f : (q < 0.0f ? -1.0f : 0.0f);
          c = Y * sign * std::pow(std::fabs(q), sat);
        }
      }
      for (std::size_t c = 0; c < 3; ++c) out.at(y, x, c) = rgb[c];
    }
  });
  return out;
}

}  // namespace tintaver::film_simulation

#include "spectral/locus.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "spectral/illuminants.hpp"
#include "util/stop.hpp"

namespace tintaver::gamut {
namespace {

constexpr Xy kD65 = {0.31271f, 0.32902f};
constexpr std::size_t kSmoothPoints = 1024;
constexpr std::size_t kRawLocusSamples = 65;  // 380 nm to 700 nm

// Edge k of the polygon against the ray from c along d: the distance s along the ray
// to the edge's line and whether the ray crosses the edge there (within a small
// tolerance at its ends; never for an edge parallel to the ray).
struct EdgeCrossing {
  float s;
  bool hit;
};

inline EdgeCrossing edge_crossing(Xy c, Xy d, Xy p0, Xy p1) {
  const float ex = p1.x - p0.x, ey = p1.y - p0.y;
  const float den = d.x * ey - d.y * ex;
  const float s = ((c.y - p0.y) * ex - (c.x - p0.x) * ey) / den;
  const float u = (d.x * (c.y - p0.y) - d.y * (c.x - p0.x)) / den;
  return {s, std::fabs(den) > 1e-12f && s > 1e-9f && u >= -1e-5f && u <= 1.00001f};
}

// The nearest crossing of the ray from c along the unit direction d with the polygon:
// the least distance of the edges it crosses, which does not depend on the order the
// edges are compared in, so that four edges are worked out side by side on vector lanes
// with the single edge's arithmetic.
std::optional<float> ray_hit(Xy c, Xy d, const std::vector<Xy>& polygon) {
  const std::size_t edges = polygon.empty() ? 0 : polygon.size() - 1;
  float best = std::numeric_limits<float>::infinity();
  bool found = false;
  std::size_t k = 0;
#if defined(__SSE2__)
  if (edges >= 4) {
    const float* xy = &polygon[0].x;
    static_assert(sizeof(Xy) == 2 * sizeof(float));
    const __m128 cx = _mm_set1_ps(c.x), cy = _mm_set1_ps(c.y), dx = _mm_set1_ps(d.x), dy = _mm_set1_ps(d.y);
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 tiny = _mm_set1_ps(1e-12f), nearest = _mm_set1_ps(1e-9f);
    const __m128 before = _mm_set1_ps(-1e-5f), past = _mm_set1_ps(1.00001f);
    __m128 least = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 any = _mm_setzero_ps();
    for (; k + 4 <= edges; k += 4) {
      // Points k .. k + 4, their x and y apart.
      const __m128 a = _mm_loadu_ps(xy + 2 * k), b = _mm_loadu_ps(xy + 2 * k + 4);
      const __m128 a1 = _mm_loadu_ps(xy + 2 * k + 2), b1 = _mm_loadu_ps(xy + 2 * k + 6);
      const __m128 x0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                   y0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
      const __m128 x1 = _mm_shuffle_ps(a1, b1, _MM_SHUFFLE(2, 0, 2, 0)),
                   y1 = _mm_shuffle_ps(a1, b1, _MM_SHUFFLE(3, 1, 3, 1));
      const __m128 ex = _mm_sub_ps(x1, x0), ey = _mm_sub_ps(y1, y0);
      const __m128 den = _mm_sub_ps(_mm_mul_ps(dx, ey), _mm_mul_ps(dy, ex));
      const __m128 ry = _mm_sub_ps(cy, y0), rx = _mm_sub_ps(cx, x0);
      const __m128 s = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(ry, ex), _mm_mul_ps(rx, ey)), den);
      const __m128 u = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(dx, ry), _mm_mul_ps(dy, rx)), den);
      const __m128 hit =
          _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(_mm_and_ps(den, abs_mask), tiny), _mm_cmpgt_ps(s, nearest)),
                     _mm_and_ps(_mm_cmpge_ps(u, before), _mm_cmple_ps(u, past)));
      const __m128 closer = _mm_and_ps(hit, _mm_cmplt_ps(s, least));
      least = _mm_or_ps(_mm_and_ps(closer, s), _mm_andnot_ps(closer, least));
      any = _mm_or_ps(any, hit);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, least);
    found = _mm_movemask_ps(any) != 0;
    for (const float v : lanes)
      if (v < best) best = v;
  }
#endif
  for (; k < edges; ++k) {
    const EdgeCrossing e = edge_crossing(c, d, polygon[k], polygon[k + 1]);
    if (e.hit && e.s < best) best = e.s;
    found = found || e.hit;
  }
  if (!found) return std::nullopt;
  return best;
}

// Gaussian low-pass of a closed curve of 1024 samples by its real discrete Fourier
// transform (bins 0..512), in double precision.
std::vector<double> low_pass(const std::vector<float>& d) {
  const std::size_t n = d.size();
  std::vector<double> cos_table(n), sin_table(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    cos_table[k] = std::cos(a);
    sin_table[k] = std::sin(a);
  }
  const std::size_t bins = n / 2 + 1;
  std::vector<double> re(bins), im(bins);
  for (std::size_t m = 0; m < bins; ++m) {
    double sr = 0.0, si = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t idx = (m * k) % n;
      sr += d[k] * cos_table[idx];
      si -= d[k] * sin_table[idx];
    }
    const double w = std::exp(-0.5 * (static_cast<double>(m) / 5.0) * (static_cast<double>(m) / 5.0));
    re[m] = sr * w;
    im[m] = si * w;
  }
  // Inverse of a real spectrum: bins 1..n/2-1 count twice, 0 and n/2 once.
  std::vector<double> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    double v = re[0];
    for (std::size_t m = 1; m < bins; ++m) {
      const std::size_t idx = (m * k) % n;
      const double term = re[m] * cos_table[idx] - im[m] * sin_table[idx];
      v += (m == n / 2) ? term : 2.0 * term;
    }
    out[k] = std::max(v / static_cast<double>(n), 1e-12);
  }
  return out;
}

std::vector<Xy> unit_directions() {
  std::vector<Xy> dirs(kSmoothPoints);
  for (std::size_t k = 0; k < kSmoothPoints; ++k) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(kSmoothPoints);
    dirs[k] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
  }
  return dirs;
}

}  // namespace

std::vector<Xy> cmf_chromaticities() {
  const auto cmfs = spectral::cie1931_cmfs();
  std::vector<Xy> points(kRawLocusSamples);
  for (std::size_t i = 0; i < kRawLocusSamples; ++i) {
    const float sum = std::max(cmfs[i][0] + cmfs[i][1] + cmfs[i][2], 1e-12f);
    points[i] = {cmfs[i][0] / sum, cmfs[i][1] / sum};
  }
  return points;
}

const std::vector<Xy>& spectral_locus() {
  static const std::vector<Xy> locus = [] {
    auto points = cmf_chromaticities();
    points.push_back(points.front());
    return points;
  }();
  return locus;
}

std::vector<float> locus_distances(Xy centre, std::span<const Xy> directions) {
  std::vector<float> out(directions.size());
  for (std::size_t k = 0; k < directions.size(); ++k) {
    const auto hit = ray_hit(centre, directions[k], spectral_locus());
    if (!hit) stop("the compression centre is inside the locus, so every ray hits it");
    out[k] = *hit;
  }
  return out;
}

const std::vector<Xy>& smoothed_locus() {
  static const std::vector<Xy> locus = [] {
    const auto dirs = unit_directions();
    const auto d = locus_distances(kD65, dirs);
    const auto s = low_pass(d);
    double scale = INFINITY;
    for (std::size_t k = 0; k < kSmoothPoints; ++k) scale = std::min(scale, d[k] / s[k]);
    std::vector<Xy> points(kSmoothPoints + 1);
    for (std::size_t k = 0; k < kSmoothPoints; ++k) {
      const float r = static_cast<float>(s[k] * scale);
      points[k] = {kD65.x + dirs[k].x * r, kD65.y + dirs[k].y * r};
    }
    points[kSmoothPoints] = points[0];
    return points;
  }();
  return locus;
}

Xy compress_along_locus_ray(Xy p, Xy centre, const RayCompression& params, LocusChoice locus) {
  const float dx = p.x - centre.x, dy = p.y - centre.y;
  const float f = std::sqrt(dx * dx + dy * dy);
  if (f < 1e-9f) return p;
  const Xy dir = {dx / f, dy / f};
  const auto hit = ray_hit(centre, dir, locus == LocusChoice::Smoothed ? smoothed_locus() : spectral_locus());
  if (!hit) return p;
  const float t = *hit;
  const float r = f / std::max(t, 1e-12f);
  const float th = params.threshold;
  if (r <= th) return p;
  const float excess = r - th;
  const float rc = th + excess / std::pow(1.0f + std::pow(excess / (params.limit - th), params.power),
                                          1.0f / params.power);
  return {centre.x + dir.x * rc * t, centre.y + dir.y * rc * t};
}

}  // namespace tintaver::gamut

#include "spectral/locus.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "spectral/illuminants.hpp"
#include "util/stop.hpp"

namespace tintaver::gamut {
namespace {

constexpr Xy kD65 = {0.31271f, 0.32902f};
constexpr std::size_t kSmoothPoints = 1024;
constexpr std::size_t kRawLocusSamples = 65;  // 380 nm to 700 nm

// The nearest crossing of the ray from c along the unit direction d with the polygon.
// Every edge is worked out without a branch, an edge parallel to the ray as well (its
// quotients are then left out), so that the loop runs on vector lanes: the least
// distance does not depend on the order the edges are compared in.
std::optional<float> ray_hit(Xy c, Xy d, const std::vector<Xy>& polygon) {
  float best = std::numeric_limits<float>::infinity();
  bool found = false;
  const Xy* p = polygon.data();
  for (std::size_t k = 0; k + 1 < polygon.size(); ++k) {
    const Xy p0 = p[k], p1 = p[k + 1];
    const float ex = p1.x - p0.x, ey = p1.y - p0.y;
    const float den = d.x * ey - d.y * ex;
    const float s = ((c.y - p0.y) * ex - (c.x - p0.x) * ey) / den;
    const float u = (d.x * (c.y - p0.y) - d.y * (c.x - p0.x)) / den;
    const bool hit = std::fabs(den) > 1e-12f && s > 1e-9f && u >= -1e-5f && u <= 1.00001f;
    best = hit && s < best ? s : best;
    found = found || hit;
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
  const float rc =
      th + excess / std::pow(1.0f + std::pow(excess / (params.limit - th), params.power), 1.0f / params.power);
  return {centre.x + dir.x * rc * t, centre.y + dir.y * rc * t};
}

}  // namespace tintaver::gamut

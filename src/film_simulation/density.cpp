#include "film_simulation/density.hpp"

#include <cmath>
#include <cstdio>

#include "util/float_cast.hpp"
#include "util/parallel.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

// The largest index whose abscissa is at or below q, by halving; `base` moves to the
// middle while not xs[mid] > q.
std::size_t search_base(const std::vector<float>& xs, float q) {
  std::size_t base = 0, size = xs.size();
  while (size > 1) {
    const std::size_t half = size / 2, mid = base + half;
    if (!(xs[mid] > q)) base = mid;
    size -= half;
  }
  return base;
}

// A standard normal CDF in double precision, 0.5 erfc(-z / sqrt 2).
double phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

}  // namespace

float interp_curve(std::span<const float> xs, std::span<const float> ys, float x) {
  if (xs.size() != ys.size()) stop("a curve's abscissa and ordinate have one length ({} vs {})", xs.size(), ys.size());
  const std::size_t n = xs.size();
  if (n == 0) return 0.0f;
  if (n == 1) return ys[0];
  if (x <= xs[0]) return ys[0];
  if (x >= xs[n - 1]) return ys[n - 1];
  if (std::isnan(x)) {
    std::fputs("WARNING: NaN value in interpolation query, returning 0.0\n", stderr);
    return 0.0f;
  }
  std::size_t base = 0, size = n;
  while (size > 1) {
    const std::size_t half = size / 2, mid = base + half;
    if (xs[mid] <= x) base = mid;
    size -= half;
  }
  if (!(xs[base] < x) && !(xs[base] > x)) return ys[base];
  const std::size_t i = xs[base] < x ? base + 1 : base;
  if (i == 0) return ys[0];
  if (i >= n) return ys[n - 1];
  const float x0 = xs[i - 1], x1 = xs[i], y0 = ys[i - 1], y1 = ys[i];
  return y0 + ((x - x0) / (x1 - x0)) * (y1 - y0);
}

Sampled Sampled::build(StridedFloats xs, StridedFloats ys) {
  Sampled s;
  const std::size_t count = std::min(xs.size, ys.size);
  for (std::size_t k = 0; k < count; ++k) {
    if (std::isnan(ys[k])) continue;
    s.xs_.push_back(xs[k]);
    s.ys_.push_back(ys[k]);
  }
  const std::size_t n = s.xs_.size();
  for (std::size_t k = 0; k + 1 < n; ++k)
    s.segments_.push_back({s.xs_[k], s.ys_[k], s.xs_[k + 1] - s.xs_[k], s.ys_[k + 1] - s.ys_[k]});
  // A curve too long for its intervals to be counted exactly in a float is searched.
  if (n >= 2 && n <= (std::size_t{1} << 24)) {
    const float step = s.xs_[1] - s.xs_[0];
    if (step > 0.0f) {
      bool even = true;
      for (std::size_t k = 1; k < n && even; ++k) {
        even = std::fabs((s.xs_[k] - s.xs_[k - 1]) - step) <= step * 1e-4f;
      }
      if (even) {
        s.arm_ = Arm::Uniform;
        s.first_ = s.xs_[0];
        s.inv_step_ = 1.0f / step;
        s.last_interval_ = static_cast<float>(n - 2);
      }
    }
  }
  return s;
}

std::size_t Sampled::uneven_interval(float q) const {
  const std::size_t n = xs_.size();
  const std::size_t base = search_base(xs_, q);
  const std::size_t above = xs_[base] <= q ? base + 1 : base;
  return above == 0 ? 0 : std::min(above - 1, n - 2);
}

std::array<Sampled, 3> sampled_curves(const film_data::Array2& density_curves, std::span<const float> log_exposure) {
  if (density_curves.cols != 3) stop("Density curves must have 3 CMY channels (got {})", density_curves.cols);
  if (log_exposure.size() != density_curves.rows) {
    stop("Log exposure and density curves must have same length ({} vs {})", log_exposure.size(),
         density_curves.rows);
  }
  const StridedFloats xs = StridedFloats::of(log_exposure);
  return {Sampled::build(xs, StridedFloats::column(density_curves, 0)),
          Sampled::build(xs, StridedFloats::column(density_curves, 1)),
          Sampled::build(xs, StridedFloats::column(density_curves, 2))};
}

ImageFrame apply_density_curves(const ImageFrame& input, const film_data::Array2& density_curves,
                                std::span<const float> log_exposure, ExposureScale scale) {
  if (input.channels() != 3) stop("Input must have 3 RGB channels (got {})", input.channels());
  const std::array<Sampled, 3> curves = sampled_curves(density_curves, log_exposure);
  ImageFrame out(input.height(), input.width(), 3, ImageFrame::Unfilled{});
  const bool linear = scale == ExposureScale::Linear;
  parallel_rows(input.height(), [&](std::size_t r) {
    const std::span<const float> in = input.row(r);
    const std::span<float> dst = out.row(r);
    for (std::size_t i = 0; i + 2 < in.size(); i += 3)
      for (std::size_t c = 0; c < 3; ++c) {
        const float e = linear ? log10_exposure(in[i + c]) : in[i + c];
        dst[i + c] = floor_density(curves[c].at(e));
      }
  });
  return out;
}

float eval_density_model(const film_data::DensityCurvesModel& model, std::size_t c, bool positive, float x) {
  const std::size_t layers = model.centers.cols;
  if (layers == 0) return -0.0f;
  if (c >= model.centers.rows || c >= model.amplitudes.rows || c >= model.sigmas.rows ||
      model.amplitudes.cols < layers || model.sigmas.cols < layers) {
    stop("the density model has channel {} and {} layers in all three matrices", c, layers);
  }
  float sum = -0.0f;
  for (std::size_t k = 0; k < layers; ++k) {
    float z = (x - model.centers(c, k)) / model.sigmas(c, k);
    if (positive) z = -z;
    sum += model.amplitudes(c, k) * static_cast<float>(phi(static_cast<double>(z)));
  }
  return sum;
}

}  // namespace tintaver::film_simulation

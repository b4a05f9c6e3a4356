// Characteristic curves: log exposure to density by piecewise-linear lookup, curves
// prepared for fast repeated lookups (with an arm for evenly spaced samples), whole
// images developed channel by channel, and the parametric model of normal CDFs.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "film_data/profile.hpp"
#include "film_simulation/frame.hpp"
#include "util/float_cast.hpp"

namespace tintaver::film_simulation {

// A strided sequence of floats, e.g. one column of a row-major matrix.
struct StridedFloats {
  const float* data = nullptr;
  std::size_t size = 0;
  std::size_t stride = 1;

  float operator[](std::size_t i) const { return data[i * stride]; }
  static StridedFloats of(std::span<const float> s) { return {s.data(), s.size(), 1}; }
  static StridedFloats column(const film_data::Array2& m, std::size_t c) {
    return {m.values.data() + c, m.rows, m.cols};
  }
};

// Piecewise-linear value of the curve at x, constant beyond both ends; a NaN query
// writes a warning to standard error and gives 0.
float interp_curve(std::span<const float> xs, std::span<const float> ys, float x);

// One channel's curve without its NaN samples.
class Sampled {
 public:
  enum class Arm { Uniform, Uneven };

  static Sampled build(StridedFloats xs, StridedFloats ys);

  // The curve's value at q, unclamped, constant beyond both ends; inline, as it is read
  // for every sample of a frame.
  float at(float q) const {
    const std::size_t n = xs_.size();
    if (n == 0) return 0.0f;
    if (n == 1 || q <= xs_[0]) return ys_[0];
    if (q >= xs_[n - 1]) return ys_[n - 1];
    const Segment& s = segments_[interval(q)];
    return s.y0 + ((q - s.x0) / s.dx) * s.dy;
  }

  Arm arm() const { return arm_; }
  const std::vector<float>& xs() const { return xs_; }
  const std::vector<float>& ys() const { return ys_; }
  float first() const { return first_; }
  float inv_step() const { return inv_step_; }

 private:
  // One interval of the curve: its start and its rise over its run, each the same float
  // the samples' differences give, kept together so that a lookup reads one place.
  struct Segment {
    float x0, y0, dx, dy;
  };

  // The interval of a q strictly inside the curve's range (or NaN, which takes the first).
  std::size_t interval(float q) const {
    if (arm_ != Arm::Uniform) return uneven_interval(q);
    const std::size_t last = segments_.size() - 1;
    // In range the guess is at least 0 and at most about n - 1, and a NaN guess is 0;
    // the uniform arm's curves are short enough for the last interval's number to be a
    // float and the guess a 32-bit integer.
    const float guess = (q - first_) * inv_step_;
    std::size_t lo = guess > 0.0f ? static_cast<std::uint32_t>(std::min(guess, last_interval_)) : 0;
    while (lo > 0 && !(segments_[lo].x0 <= q)) --lo;
    while (lo < last && segments_[lo + 1].x0 <= q) ++lo;
    return lo;
  }
  std::size_t uneven_interval(float q) const;

  Arm arm_ = Arm::Uneven;
  std::vector<float> xs_, ys_;
  std::vector<Segment> segments_;  // n - 1 intervals for n samples
  float first_ = 0, inv_step_ = 0, last_interval_ = 0;
};

// How a frame of exposures is given: as log10 exposures, or as linear ones whose log10
// is taken sample by sample as they are read (a sample not above 0 reads as -inf), so
// that no frame of logs is made.
enum class ExposureScale { Log10, Linear };

// log10 of a linear exposure; one not above 0 gives -inf.
inline float log10_exposure(float v) { return v > 0.0f ? std::log10(v) : -std::numeric_limits<float>::infinity(); }

// max(v, 0) with a NaN taken as 0, as std::fmax(v, 0.0f) gives, without its library call.
inline float floor_density(float v) { return v > 0.0f ? v : 0.0f; }

// The three curves of an N x 3 matrix of densities over N log exposures.
std::array<Sampled, 3> sampled_curves(const film_data::Array2& density_curves, std::span<const float> log_exposure);

// Develops H x W x 3 exposures through curve k (column k of the N x 3 density curves
// over the N log exposures) into densities, never below 0 (NaN to 0).
ImageFrame apply_density_curves(const ImageFrame& input, const film_data::Array2& density_curves,
                                std::span<const float> log_exposure, ExposureScale scale = ExposureScale::Log10);

// The model density of channel c at x: a sum over layers of amplitude x Phi(z), with z
// negated for a positive stock.
float eval_density_model(const film_data::DensityCurvesModel& model, std::size_t c, bool positive, float x);

}  // namespace tintaver::film_simulation

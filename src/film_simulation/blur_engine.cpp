#include "film_simulation/blur_engine.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "util/float_cast.hpp"
#include "util/float_order.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr float kFullResolutionWidth = 8.0f;  // narrower terms stay on rung 0
// Gaussians from this width on use the recursive filter, narrower ones the FIR with
// reflected borders: every term of a ladder's rungs then is a Gaussian as the device
// blurs it. Young and van Vliet's recursion departs from a Gaussian by about 2 % of a
// sharp step at 3 px (still 1 % at 8) and repeats the edge sample at the borders,
// which a narrow blur of sharp detail shows; its cost not growing with the width
// matters only for the wide terms of a full evaluation and the single wide blurs.
constexpr float kRecursiveSigma = kFullResolutionWidth;
constexpr float kTruncate = 4.0f;  // FIR radius in sigmas

bool weighs(const MixtureTerm& t) {
  return t.weight != 0.0f;
}
bool weighs(const RgbMixtureTerm& t) {
  return t.weights[0] != 0.0f || t.weights[1] != 0.0f || t.weights[2] != 0.0f;
}

float max_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

template <typename Term>
BasicRungLadder<Term> ladder_of(std::vector<Term> terms) {
  std::erase_if(terms, [](const Term& t) { return !weighs(t); });
  std::stable_sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) {
    return total_order_key(a.width) < total_order_key(b.width);
  });
  BasicRungLadder<Term> ladder(1);
  std::vector<float> variance{0.0f};
  for (const Term& t : terms) {
    const float s = t.width;
    if (s < kFullResolutionWidth) {
      ladder.front().terms.push_back(t);
      continue;
    }
    if (ladder.empty()) stop("rung 0 exists");
    const std::uint64_t F = ladder.back().factor;
    const std::uint64_t n = saturating_cast<std::uint64_t>(std::floor(s / 3.0f));
    const std::uint64_t h = n / F;
    if (h >= 2) {
      if (variance.empty()) stop("a variance per rung");
      ladder.push_back({{}, h, F * h});
      variance.push_back(variance.back() + static_cast<float>(F * F) * static_cast<float>(h * h) * 0.25f);
    }
    Term residual = t;
    residual.width =
        std::sqrt(max_ignoring_nan(s * s - variance.back(), 0.0f)) / static_cast<float>(ladder.back().factor);
    ladder.back().terms.push_back(residual);
  }
  return ladder;
}

void accumulate_mean(const PlaneView& input, const PlaneView& acc, float weight) {
  double sum = 0.0;
  for (std::size_t r = 0; r < input.rows; ++r)
    for (std::size_t c = 0; c < input.cols; ++c) sum += input.at(r, c);
  const float mean = static_cast<float>(sum / static_cast<double>(input.rows * input.cols));
  for (std::size_t r = 0; r < acc.rows; ++r)
    for (std::size_t c = 0; c < acc.cols; ++c) acc.at(r, c) = acc.at(r, c) + weight * mean;
}

}  // namespace

// The sum of the terms of rungs 1 on of the ladder, at rung 1's size, from rung 1's
// plane: each further rung a box decimation of the one before, its terms blurred
// there and the coarser sums added in upsampled.
Plane coarse_rungs_sum_from(Plane first, const RungLadder& ladder) {
  std::vector<Plane> planes;  // planes[k - 1] is rung k's decimation of rung k - 1
  std::vector<Plane> accs;
  planes.push_back(std::move(first));
  for (std::size_t k = 2; k < ladder.size(); ++k)
    planes.push_back(decimate(planes.back().view(), ladder[k].step));
  // Every term overwrites the temporary before it reads it, so one plane of rung 1's
  // size (the largest) serves each rung's terms, FIR and recursive alike, unwritten
  // when made. A rung's first term writes its sum fresh, so the sum is not cleared
  // first either: a fresh sum starts from zero, as a cleared one would.
  Plane temp(planes.front().rows, planes.front().cols, Plane::Unfilled{});
  for (std::size_t k = 1; k < ladder.size(); ++k) {
    Plane& plane = planes[k - 1];
    const PlaneView t{temp.data.data(), plane.rows, plane.cols, plane.cols, 1};
    if (ladder[k].terms.empty()) {
      accs.emplace_back(plane.rows, plane.cols);
      continue;
    }
    accs.emplace_back(plane.rows, plane.cols, Plane::Unfilled{});
    bool fresh = true;
    for (const MixtureTerm& term : ladder[k].terms) {
      accumulate_gaussian(plane.view(), t, t, accs.back().view(), term.width, term.weight, fresh);
      fresh = false;
    }
  }
  for (std::size_t k = ladder.size() - 1; k >= 2; --k) {
    upsample_accumulate(accs[k - 1].view(), accs[k - 2].view(), ladder[k].step);
    accs.pop_back();
  }
  return std::move(accs[0]);
}

RungLadder build_rung_ladder(const std::vector<MixtureTerm>& terms) {
  return ladder_of(terms);
}

RgbRungLadder build_rung_ladder_gpu(std::vector<RgbMixtureTerm> terms) {
  return ladder_of(std::move(terms));
}

void accumulate_gaussian(const PlaneView& input, const PlaneView& a, const PlaneView& b, const PlaneView& acc,
                         float sigma, float weight, bool fresh) {
  // The FIR passes write a fresh sum in their last pass; any other term is added to zeros.
  const bool fir = sigma > 0.0f && sigma < kRecursiveSigma;
  if (fresh && !fir) fill_rows(acc, 0.0f);
  if (sigma <= 0.0f) return accumulate_rows(acc, input, weight);
  // An infinitely wide Gaussian (a width beyond the float range) has no recursive
  // coefficients; its limit over a reflected plane is the plane's mean.
  if (std::isinf(sigma)) return accumulate_mean(input, acc, weight);
  if (sigma >= kRecursiveSigma) {
    const IirCoefficients k = iir_coefficients(sigma);
    iir_rows(input, b, k);
    iir_columns_accumulate(b, acc, k, weight);
    return;
  }
  const std::vector<float> taps = gaussian_taps(sigma, kTruncate);
  fir_rows(input, a, taps);
  fir_columns_accumulate(a, acc, taps, weight, fresh);
}

void parallel_gaussian_blur(const PlaneView& input, const PlaneView& temp, const PlaneView& output,
                            float sigma, float truncate) {
  if (!temp.same_shape(input))
    stop("Temp buffer size mismatch: {}x{} for {}x{}", temp.rows, temp.cols, input.rows, input.cols);
  if (!output.same_shape(input))
    stop("Output buffer size mismatch: {}x{} for {}x{}", output.rows, output.cols, input.rows, input.cols);
  if (sigma <= 0.0f) return copy_rows(output, input);
  if (sigma >= kRecursiveSigma) {
    const IirCoefficients k = iir_coefficients(sigma);
    iir_rows(input, output, k);
    iir_columns(output, k);
    return;
  }
  const std::vector<float> taps = gaussian_taps(sigma, truncate);
  fir_rows(input, temp, taps);
  fir_columns(temp, output, taps);
}

Plane gaussian_blur_plane(const PlaneView& input, float sigma, float truncate) {
  Plane temp(input.rows, input.cols), out(input.rows, input.cols);
  parallel_gaussian_blur(input, temp.view(), out.view(), sigma, truncate);
  return out;
}

Plane decimate(const PlaneView& input, std::uint64_t factor) {
  if (factor == 0) stop("a decimation factor is at least 1");
  auto ceil_div = [factor](std::size_t n) { return n / factor + (n % factor != 0 ? 1 : 0); };
  // Every sample of the decimation is a block's mean: written whole, it is not cleared first.
  Plane out(ceil_div(input.rows), ceil_div(input.cols), Plane::Unfilled{});
  decimate_rows(input, out.view(), factor);
  return out;
}

BlurScratch::BlurScratch(BufferPool& pool, std::mutex& lock, bool fast)
    : pool_(pool), lock_(lock), fast_(fast), rows_(pool.height()), cols_(pool.width()) {}

BlurScratch::~BlurScratch() {
  std::lock_guard guard(lock_);
  if (a_taken_) pool_.give_back_temp(std::move(a_));
  if (c_taken_) pool_.give_back_temp(std::move(c_));
}

PlaneView BlurScratch::view(PooledArray& p, bool& taken) {
  if (!taken) {
    std::lock_guard guard(lock_);
    p = pool_.take_temp();
    taken = true;
  }
  return {p.data.data(), rows_, cols_, cols_, 1};
}

void blur_channel_mixture(BlurScratch& scratch, const std::vector<MixtureTerm>& terms, const PlaneView& acc) {
  blur_mixture(scratch.c(), scratch, terms, acc);
}

void blur_mixture(const PlaneView& c, BlurScratch& scratch, const std::vector<MixtureTerm>& terms,
                  const PlaneView& acc) {
  blur_mixture_into(c, scratch, terms, acc, acc);
}

void blur_mixture_into(const PlaneView& c, BlurScratch& scratch, const std::vector<MixtureTerm>& terms,
                       const PlaneView& acc, const PlaneView& out, bool fresh) {
  const PlaneView a = scratch.a(), b = scratch.b();
  const bool apart =
      out.data != acc.data || out.col_stride != acc.col_stride || out.row_stride != acc.row_stride;
  // The first term added writes acc fresh; with none, acc is cleared.
  const auto add = [&](const PlaneView& input, const PlaneView& ta, const PlaneView& tb, const PlaneView& sum,
                       const MixtureTerm& t) {
    accumulate_gaussian(input, ta, tb, sum, t.width, t.weight, fresh);
    fresh = false;
  };
  if (!scratch.fast()) {
    for (const MixtureTerm& t : terms)
      if (t.weight != 0.0f) add(c, a, b, acc, t);
    if (fresh) fill_rows(acc, 0.0f);
    if (apart) copy_rows(out, acc);
    return;
  }
  const RungLadder ladder = build_rung_ladder(terms);
  for (const MixtureTerm& t : ladder.front().terms) add(c, a, b, acc, t);
  if (fresh) fill_rows(acc, 0.0f);
  if (ladder.size() == 1) {
    if (apart) copy_rows(out, acc);
    return;
  }
  Plane coarse = coarse_rungs_sum_from(decimate(c, ladder[1].step), ladder);
  upsample_add_into(coarse.view(), acc, out, ladder[1].step);
}

std::optional<std::vector<FirTerm>> fir_terms(const RungLadder& ladder) {
  if (ladder.empty() || ladder.front().terms.empty()) return std::nullopt;
  std::vector<FirTerm> firs;
  for (const MixtureTerm& t : ladder.front().terms) {
    if (!(t.width > 0.0f && t.width < kRecursiveSigma)) return std::nullopt;
    firs.push_back({gaussian_taps(t.width, kTruncate), t.weight});
  }
  return firs;
}

std::optional<FirTerm> single_fir_term(const RungLadder& ladder) {
  if (ladder.empty() || ladder.front().terms.size() != 1) return std::nullopt;
  std::optional<std::vector<FirTerm>> firs = fir_terms(ladder);
  if (!firs) return std::nullopt;
  return std::move(firs->front());
}

bool blur_mixture_in_place(const PlaneView& c, BlurScratch& scratch, const std::vector<MixtureTerm>& terms) {
  if (!scratch.fast()) return false;
  const RungLadder ladder = build_rung_ladder(terms);
  const std::optional<FirTerm> finest = single_fir_term(ladder);
  if (!finest || !fir_fits_in_place(c, finest->taps)) return false;
  // The coarse rungs read the plane before its own term overwrites it.
  Plane coarse;
  if (ladder.size() > 1) coarse = coarse_rungs_sum_from(decimate(c, ladder[1].step), ladder);
  fir_in_place(c, finest->taps, finest->weight);
  if (ladder.size() > 1) upsample_add_into(coarse.view(), c, c, ladder[1].step);
  return true;
}

std::uint64_t top_rung_factor(const std::vector<MixtureTerm>& terms) {
  const RungLadder ladder = build_rung_ladder(terms);
  if (ladder.empty()) stop("rung 0 always exists");
  return ladder.back().factor;
}

}  // namespace tintaver::film_simulation

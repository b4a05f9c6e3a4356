/*
 * Re-derives a film's density curves from its three-sub-layer model under changed contrast and
 * developer exhaustion. morph_channel turns one channel of the model into MorphParams, calling
 * exhaustion_shift when exhaustion is above zero; sublayer_densities then evaluates those
 * parameters at a log exposure. morph_chemistry_layers does this over a whole grid, and
 * apply_look_chemistry puts the result into a copy of a profile.
 */
#include "film_simulation/chemistry.hpp"

#include <cmath>
#include <cstdint>

#include "util/float_order.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr float kWidthFloor = 0.05f;
// A Gumbel distribution whose median is z = 0 and whose slope there is the normal's:
// -ln(ln 2) and ln 2 / (2 / sqrt(2 pi)).
constexpr float kGumbelShift = 0.36651292f;
constexpr float kGumbelScale = 0.86873114f;
// The widest bracket tried is 0.25 x 2^11, or 512 either side of zero.
constexpr int kBracketTries = 12;

float normal_cdf(float z) {
  if (std::isnan(z)) return z;
  return static_cast<float>(0.5 * std::erfc(-static_cast<double>(z) / std::sqrt(2.0)));
}

// Sub-layer indices by centre, ascending in IEEE total order; equal centres keep
// their index order.
std::array<std::size_t, 3> by_centre(const std::array<float, 3>& c) {
  std::array<std::size_t, 3> order{0, 1, 2};
  // An insertion sort that swaps on strictly smaller keys, which keeps ties in index order:
  // centres 0.4, -0.2, 0.1 give the order 1, 2, 0.
  for (std::size_t i = 1; i < 3; ++i)
    for (std::size_t j = i; j > 0 && total_order_key(c[order[j]]) < total_order_key(c[order[j - 1]]); --j)
      std::swap(order[j], order[j - 1]);
  return order;
}

float total_density(const MorphParams& p, bool positive, float x) {
  const std::array<float, 3> d = sublayer_densities(p, positive, x);
  return (d[0] + d[1]) + d[2];
}

// The shift of every centre that makes the exhausted curve meet the unexhausted one
// at log exposure 0.
double exhaustion_shift(const MorphParams& p, bool positive) {
  MorphParams fresh = p;
  fresh.exhaustion = 0.0f;
  const float target = total_density(fresh, positive, 0.0f);
  // Rounds delta to float before adding it, as morph_channel does with the final shift, so the
  // search measures the curve that will be used.
  auto shifted = [&](double delta) {
    MorphParams q = p;
    for (float& c : q.centres) c = c + static_cast<float>(delta);
    return total_density(q, positive, 0.0f);
  };
  auto f = [&](double delta) { return static_cast<double>(shifted(delta) - target); };
  if (std::fabs(f(0.0)) <= 1e-12) return 0.0;
  double lo = -0.25, hi = 0.25;
  // Doubles the bracket until the two ends differ in sign. If none does, the answer is 0, meaning
  // no shift; a NaN density fails each of these tests and ends there too.
  for (int attempt = 0;; ++attempt) {
    if (attempt == kBracketTries) return 0.0;
    const double flo = f(lo), fhi = f(hi);
    if (flo == 0.0) return lo;
    if (fhi == 0.0) return hi;
    if (flo * fhi < 0.0) break;
    lo *= 2.0;
    hi *= 2.0;
  }
  // With positive amplitudes, moving the centres up lowers a negative's density and raises a
  // positive's. Remembering which side of the target lo is on lets one bisection serve both.
  const bool lo_above = shifted(lo) >= target;
  while (hi - lo > 1e-10) {
    const double mid = (lo + hi) * 0.5;
    // Ends the search if the midpoint rounds onto an end, where halving could make no more
    // progress.
    if (!(lo < mid && mid < hi)) break;
    if ((shifted(mid) >= target) == lo_above)
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) * 0.5;
}

}  // namespace

std::array<float, 3> sublayer_densities(const MorphParams& p, bool positive, float x) {
  std::array<float, 3> out;
  for (std::size_t k = 0; k < 3; ++k) {
    float z = (x - p.centres[k]) / p.widths[k];
    if (positive) z = -z;
    float F = normal_cdf(z);
    if (p.exhaustion > 0.0f) {
      const float G = std::exp(-std::exp(-(z / kGumbelScale + kGumbelShift)));
      // Both responses are 0.5 at z = 0 and differ away from it: at z = -1 the normal gives 0.159
      // and the skewed one 0.112, so an exhaustion of 0.5 gives 0.135.
      F = p.exhaustion * G + (1.0f - p.exhaustion) * F;
    }
    out[k] = p.amplitudes[k] * F;
  }
  return out;
}

MorphParams morph_channel(const film_data::DensityCurvesModel& model, std::size_t ch, const Chemistry& chem,
                          bool positive) {
  std::array<float, 3> c, A, s;
  for (std::size_t k = 0; k < 3; ++k) {
    c[k] = model.centers(ch, k);
    A[k] = model.amplitudes(ch, k);
    s[k] = model.sigmas(ch, k);
  }
  // The fast sub-layer is the one with the lowest centre, whatever its column in the model.
  const std::size_t fast = by_centre(c)[0];
  const float channel_factor[3] = {chem.gamma_factor_red, chem.gamma_factor_green, chem.gamma_factor_blue};
  const float base = channel_factor[ch] * chem.gamma_factor;
  MorphParams p;
  for (std::size_t k = 0; k < 3; ++k) {
    const float g = k == fast ? base * chem.gamma_factor_fast : base * chem.gamma_factor_slow;
    // Dividing centre and width by g equals multiplying log exposure by g, so contrast pivots
    // about log exposure 0 and the density there stays put unless the width floor applies. Centre
    // 0.6 and width 0.3 at g = 1.5 become 0.4 and 0.2.
    p.centres[k] = c[k] / g;
    const float w = s[k] / g;
    p.widths[k] = w < kWidthFloor ? kWidthFloor : w;
    p.amplitudes[k] = A[k];
  }
  p.exhaustion = chem.developer_exhaustion;
  // Must follow the loop above, since the search reads the finished centres, widths and
  // amplitudes. One delta for all three centres keeps their spacing.
  if (p.exhaustion > 0.0f) {
    const float delta = static_cast<float>(exhaustion_shift(p, positive));
    for (float& centre : p.centres) centre = centre + delta;
  }
  return p;
}

MorphedCurves morph_chemistry_layers(const film_data::DensityCurvesModel& model,
                                     const std::vector<float>& log_exposure, const Chemistry& chemistry,
                                     bool positive) {
  // morph_channel reads three columns and indexes a three-entry factor table by channel without
  // checking, so both shape tests come first.
  if (model.centers.cols != 3 || model.amplitudes.cols != 3 || model.sigmas.cols != 3)
    stop("the morph identifies a fast, a mid and a slow sub-layer, and this model has neither");
  const std::size_t channels = model.centers.rows, n = log_exposure.size();
  if (channels > 3 || model.amplitudes.rows != channels || model.sigmas.rows != channels)
    stop(
        "the model's centres, amplitudes and widths describe the same channels, at most three, not {}, {} "
        "and {}",
        channels, model.amplitudes.rows, model.sigmas.rows);
  std::vector<MorphParams> params;
  for (std::size_t ch = 0; ch < channels; ++ch)
    params.push_back(morph_channel(model, ch, chemistry, positive));
  MorphedCurves out;
  out.curves = {n, channels, std::vector<float>(n * channels)};
  out.layers = {n, 3, channels, std::vector<float>(n * 3 * channels)};
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t ch = 0; ch < channels; ++ch) {
      const std::array<float, 3> d = sublayer_densities(params[ch], positive, log_exposure[i]);
      for (std::size_t k = 0; k < 3; ++k) out.layers(i, k, ch) = d[k];
      // Summed in the same order as total_density, so the curve rounds exactly as the one the
      // exhaustion search matched.
      out.curves(i, ch) = (d[0] + d[1]) + d[2];
    }
  return out;
}

film_data::SharedProfile apply_look_chemistry(const film_data::Profile& profile, const Chemistry& chemistry) {
  auto out = std::make_shared<film_data::Profile>(profile);
  // Works from the model, which the copy keeps unchanged, and not from the present curves, so
  // applying chemistry to an earlier result replaces it instead of stacking.
  MorphedCurves m = morph_chemistry_layers(profile.data.density_curves_model, profile.data.log_exposure,
                                           chemistry, profile.info.type == film_data::ProfileType::Positive);
  out->data.density_curves = std::move(m.curves);
  out->data.density_curves_layers = std::move(m.layers);
  return out;
}

}  // namespace tintaver::film_simulation

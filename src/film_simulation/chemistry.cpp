#include "film_simulation/chemistry.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

// The Gumbel cumulative distribution that replaces the normal one under exhaustion:
// median at z = 0 (0.36651292 = -ln(ln 2)) and the normal's slope there
// (0.86873114 = ln 2 / (2 / sqrt(2 pi))).
constexpr float kGumbelScale = 0.86873114f;
constexpr float kGumbelShift = 0.36651292f;
constexpr float kWidthFloor = 0.05f;
constexpr int kBracketTries = 12;

// IEEE-754 total order key of a float.
std::int32_t total_order_key(float v) {
  const std::int32_t bits = std::bit_cast<std::int32_t>(v);
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}

float normal_cdf(float z) { return static_cast<float>(0.5 * std::erfc(-static_cast<double>(z) / std::sqrt(2.0))); }

float total_density(const MorphParams& p, bool positive, float x) {
  const std::array<float, 3> d = sublayer_densities(p, positive, x);
  return (d[0] + d[1]) + d[2];
}

// The sub-layer indices by centre, ascending; equal centres keep their order.
std::array<std::size_t, 3> order_by_centre(const std::array<float, 3>& c) {
  std::array<std::size_t, 3> order{0, 1, 2};
  for (std::size_t i = 1; i < 3; ++i)
    for (std::size_t j = i; j > 0 && total_order_key(c[order[j]]) < total_order_key(c[order[j - 1]]); --j)
      std::swap(order[j], order[j - 1]);
  return order;
}

// The shift of every centre that makes the exhausted curve meet the unexhausted one at
// log exposure 0, by bracketing then bisection; 0 when no bracket is found.
float exhaustion_shift(const MorphParams& unexhausted, float exhaustion, bool positive) {
  const float target = total_density(unexhausted, positive, 0.0f);
  const auto sum_at = [&](float shift) {
    MorphParams p = unexhausted;
    for (float& c : p.centres) c += shift;
    p.exhaustion = exhaustion;
    return total_density(p, positive, 0.0f);
  };
  if (std::fabs(sum_at(0.0f) - target) <= 1e-12f) return 0.0f;
  float lo = -0.25f, hi = 0.25f;
  bool bracketed = false;
  for (int i = 0; i < kBracketTries && !bracketed; ++i) {
    const float f_lo = sum_at(lo) - target;
    const float f_hi = sum_at(hi) - target;
    if (f_lo == 0.0f) return lo;
    if (f_hi == 0.0f) return hi;
    if (f_lo * f_hi < 0.0f) {
      bracketed = true;
    } else {
      lo *= 2.0f;
      hi *= 2.0f;
    }
  }
  if (!bracketed) return 0.0f;
  const bool lo_above = sum_at(lo) >= target;
  while (hi - lo > 1e-10f) {
    const float mid = (lo + hi) * 0.5f;
    if (!(mid > lo && mid < hi)) break;
    if ((sum_at(mid) >= target) == lo_above)
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) * 0.5f;
}

bool has_three_sublayers(const film_data::DensityCurvesModel& m) {
  return m.centers.cols == 3 && m.amplitudes.cols == 3 && m.sigmas.cols == 3;
}

}  // namespace

Status check_chemistry(const Chemistry& c) {
  const std::pair<const char*, float> factors[] = {
      {"gamma_factor", c.gamma_factor},           {"gamma_factor_fast", c.gamma_factor_fast},
      {"gamma_factor_slow", c.gamma_factor_slow}, {"gamma_factor_red", c.gamma_factor_red},
      {"gamma_factor_green", c.gamma_factor_green}, {"gamma_factor_blue", c.gamma_factor_blue}};
  for (const auto& [name, v] : factors)
    if (!(v > 0.0f) || !std::isfinite(v))
      return error("the development chemistry's {} must be a positive finite number, not {}", name, v);
  if (!std::isfinite(c.developer_exhaustion))
    return error("the development chemistry's developer_exhaustion must be finite, not {}", c.developer_exhaustion);
  return success();
}

std::array<float, 3> sublayer_densities(const MorphParams& p, bool positive, float x) {
  std::array<float, 3> out;
  for (std::size_t k = 0; k < 3; ++k) {
    float z = (x - p.centres[k]) / p.widths[k];
    if (positive) z = -z;
    float f = normal_cdf(z);
    if (p.exhaustion > 0.0f) {
      const float g = std::exp(-std::exp(-(z / kGumbelScale + kGumbelShift)));
      f = p.exhaustion * g + (1.0f - p.exhaustion) * f;
    }
    out[k] = p.amplitudes[k] * f;
  }
  return out;
}

MorphParams morph_channel(const film_data::DensityCurvesModel& m, std::size_t ch, const Chemistry& chem,
                          bool positive) {
  MorphParams p;
  std::array<float, 3> centres, gains;
  for (std::size_t k = 0; k < 3; ++k) centres[k] = m.centers(ch, k);
  const float channel_factor[3] = {chem.gamma_factor_red, chem.gamma_factor_green, chem.gamma_factor_blue};
  const float base = channel_factor[std::min<std::size_t>(ch, 2)] * chem.gamma_factor;
  gains.fill(base * chem.gamma_factor_slow);
  gains[order_by_centre(centres)[0]] = base * chem.gamma_factor_fast;
  for (std::size_t k = 0; k < 3; ++k) {
    p.centres[k] = centres[k] / gains[k];
    p.amplitudes[k] = m.amplitudes(ch, k);
    p.widths[k] = std::max(m.sigmas(ch, k) / gains[k], kWidthFloor);
  }
  const float exhaustion = chem.developer_exhaustion;
  const float shift = exhaustion > 0.0f ? exhaustion_shift(p, exhaustion, positive) : 0.0f;
  for (float& c : p.centres) c += shift;
  p.exhaustion = exhaustion;
  return p;
}

MorphedCurves morph_chemistry_layers(const film_data::DensityCurvesModel& model, std::span<const float> log_exposure,
                                     const Chemistry& chemistry, bool positive) {
  if (!has_three_sublayers(model))
    stop("the morph identifies a fast, a mid and a slow sub-layer, and this model has neither");
  const std::size_t channels = model.centers.rows;
  const std::size_t n = log_exposure.size();
  std::vector<MorphParams> params;
  for (std::size_t ch = 0; ch < channels; ++ch) params.push_back(morph_channel(model, ch, chemistry, positive));
  MorphedCurves out;
  out.curves = {n, channels, std::vector<float>(n * channels)};
  out.layers = {n, 3, channels, std::vector<float>(n * 3 * channels)};
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t ch = 0; ch < channels; ++ch) {
      const std::array<float, 3> d = sublayer_densities(params[ch], positive, log_exposure[i]);
      for (std::size_t k = 0; k < 3; ++k) out.layers(i, k, ch) = d[k];
      out.curves(i, ch) = (d[0] + d[1]) + d[2];
    }
  }
  return out;
}

Result<film_data::Profile> apply_look_chemistry(const film_data::Profile& profile, const Chemistry& chemistry) {
  if (Status ok = check_chemistry(chemistry); !ok) return ok.error();
  const film_data::DensityCurvesModel& model = profile.data.density_curves_model;
  const std::size_t channels = model.centers.rows;
  if (!has_three_sublayers(model) || channels != 3 || model.amplitudes.rows != channels ||
      model.sigmas.rows != channels)
    return error("'{}': the morph identifies a fast, a mid and a slow sub-layer of three channels, and this model "
                 "has {}x{} centres",
                 profile.info.stock, model.centers.rows, model.centers.cols);
  film_data::Profile out = profile;
  MorphedCurves morphed = morph_chemistry_layers(model, profile.data.log_exposure, chemistry,
                                                 profile.info.type == film_data::ProfileType::Positive);
  out.data.density_curves = std::move(morphed.curves);
  out.data.density_curves_layers = std::move(morphed.layers);
  return out;
}

}  // namespace tintaver::film_simulation

/*
 * Turns diffusion settings into a blur mixture: one mix amount and, for each channel, a list of
 * weighted Gaussian terms. diffusion_profile picks a family row, adjusts it by the settings and
 * builds core, halo and bloom in turn. For each, component_terms spreads a nominal width over
 * several widths with weights summing to 1, and append_component_terms scales those to pixels and
 * splits them into the Gaussians of a tail shape. The component shares also sum to 1, so overall
 * strength sits in mixture.mix alone. Only the halo differs between channels, through its warmth
 * tilt.
 */
#include "film_simulation/diffusion_filter.hpp"

#include <algorithm>
#include <cmath>

namespace tintaver::film_simulation {
namespace {

// One preset row. diffusion_profile indexes kFamilies with the family enum cast to an integer, so
// the rows must stay in enum order.
struct Family {
  float core_um, halo_um, bloom_um, bloom_exponent, warmth, mix_factor, core_weight, halo_weight,
      bloom_weight;
};

// Glimmerglass, BlackProMist, ProMist, CineBloom; each family's weights sum to 1.
constexpr Family kFamilies[] = {
    {10.0f, 50.0f, 260.0f, 3.2f, 0.0f, 0.65f, 0.6f, 0.3f, 0.1f},
    {16.0f, 95.0f, 380.0f, 3.5f, 0.65f, 0.75f, 0.4f, 0.47f, 0.13f},
    {14.0f, 150.0f, 650.0f, 2.9f, 0.4f, 1.05f, 0.28f, 0.42f, 0.3f},
    {20.0f, 200.0f, 1000.0f, 2.5f, 0.85f, 1.0f, 0.22f, 0.3f, 0.48f},
};

// How much a warm halo leans to red (+) or blue (-) in its wide part.
constexpr float kWarmthTilt[3] = {1.3f, 0.15f, -1.45f};

// Applied after scaling, so it is in pixels; it keeps a tiny width from reaching core_and_tail as
// zero.
constexpr float kWidthFloor = 1e-6f;

// The strength curve, piecewise linear in log2(strength) through (1/8, 0.1),
// (1/4, 0.2), (1/2, 0.35), (1, 0.55) and (2, 0.75), held at both ends.
float strength_curve(float strength) {
  constexpr float kLog2[] = {-3.0f, -2.0f, -1.0f, 0.0f, 1.0f};
  constexpr float kValue[] = {0.1f, 0.2f, 0.35f, 0.55f, 0.75f};
  // NaN needs its own test: it would pass through std::max, fail each comparison below and come
  // out as 0.75. Here it gives 0.1, as zero and negative strengths do.
  const float s = std::isnan(strength) ? 1e-6f : std::max(strength, 1e-6f);
  const float x = std::log2(s);
  if (x <= kLog2[0]) return kValue[0];
  for (int i = 1; i < 5; ++i) {
    // The knots lie one apart in log2, so the slope needs no division. Strength 0.75 has log2 of
    // about -0.415 and gives 0.35 + 0.585 * 0.2, about 0.467.
    if (x <= kLog2[i]) return kValue[i - 1] + (x - kLog2[i - 1]) * (kValue[i] - kValue[i - 1]);
  }
  return kValue[4];
}

// One channel's halo weights tilted by the warmth along the ramp from narrow to wide.
std::vector<float> tilt_halo_weights(const std::vector<float>& q, float warmth, std::size_t channel) {
  const std::size_t n = q.size();
  // A single weight has no narrow or wide end, and the ramp would divide by n - 1 = 0.
  if (n < 2) return q;
  std::vector<float> ramp(n);
  float sum_q = 0, sum_rq = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ramp[i] = 2.0f * static_cast<float>(i) / static_cast<float>(n - 1) - 1.0f;
    sum_q += q[i];
    sum_rq += ramp[i] * q[i];
  }
  // Measuring the ramp from its weighted mean makes the tilt cancel out over the sum, so it moves
  // weight between widths without adding any.
  const float mean = sum_rq / sum_q;
  std::vector<float> tilted(n);
  float sum_t = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Three weights of 1/3 with warmth 0.65 on channel 0 give a tilt of 0.845, so about 0.052,
    // 0.333 and 0.615. A tilt above 1 can push the narrow end below zero; the clamp stops that,
    // and the rescale below restores the sum.
    tilted[i] = std::max(q[i] * (1.0f + warmth * kWarmthTilt[channel] * (ramp[i] - mean)), 0.0f);
    sum_t += tilted[i];
  }
  if (!(sum_t > 0.0f)) return q;
  for (float& t : tilted) t *= sum_q / sum_t;
  return tilted;
}

// Appends one component to the three channel lists: each of its terms becomes the
// Gaussians of the tail shape, their weights summing to the term's.
void append_component_terms(BlurMixture& mixture, const std::vector<float>& widths,
                            const std::array<std::vector<float>, 3>& weights, float share, float scale,
                            bool full) {
  const TailShape shape = full ? TailShape::ThreeTerm : TailShape::TwoTerm;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const float b = std::max(scale * widths[i], kWidthFloor);
    // The shape depends on the width and not on the channel, so it is built once with unit weight
    // and then scaled for each channel.
    const std::vector<MixtureTerm> unit = core_and_tail(0.0f, b, 1.0f, shape, TailFloor::BeforeShape);
    for (std::size_t c = 0; c < 3; ++c) {
      const float a = share * weights[c][i];
      for (const MixtureTerm& t : unit) mixture.terms[c].push_back({a * t.weight, t.width});
    }
  }
}

}  // namespace

ComponentTerms component_terms(float size_factor, const DiffusionComponent& c) {
  const float d = c.width_um * std::max(size_factor, 1e-6f);
  ComponentTerms out;
  // This test also keeps count - 1 from being zero in the spacing below.
  if (c.count >= 2 && c.spread > 1.0f) {
    const float lo = std::log(d / c.spread), hi = std::log(d * c.spread);
    float sum = 0;
    for (std::size_t i = 0; i < c.count; ++i) {
      // Widths are evenly spaced in the logarithm: d = 50, spread 2 and count 3 give 25, 50 and
      // 100.
      const float w = std::exp(lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(c.count - 1));
      out.widths.push_back(w);
      // With exponent 3.2 the weight goes as w to the power -1.2, so a width 6.25 times larger
      // gets about 0.11 of the weight.
      out.weights.push_back(c.shape == ComponentShape::Flat ? 1.0f : std::pow(w, 2.0f - c.exponent));
      sum += out.weights.back();
    }
    for (float& w : out.weights) w /= sum;
  } else {
    out.widths = {d};
    out.weights = {1.0f};
  }
  return out;
}

std::optional<BlurMixture> diffusion_profile(const DiffusionSettings& s, bool full, float um_per_pixel) {
  if (!s.is_active()) return std::nullopt;
  const Family& f = kFamilies[static_cast<std::size_t>(s.family)];
  BlurMixture mixture;
  mixture.mix = std::clamp(f.mix_factor * strength_curve(s.strength), 0.0f, 0.99f);
  if (!(mixture.mix > 0.0f)) return std::nullopt;

  const float core = f.core_weight * std::max(s.core_intensity, 0.0f);
  const float halo = f.halo_weight * std::max(s.halo_intensity, 0.0f);
  const float bloom = f.bloom_weight * std::max(s.bloom_intensity, 0.0f);
  // Dividing by the total makes the intensities relative: doubling all three changes nothing. With
  // weights 0.6, 0.3 and 0.1 and the bloom intensity at zero, the shares are 2/3, 1/3 and 0, and
  // the bloom's terms are still appended with zero weight.
  const float total = core + halo + bloom;
  if (!(total > 0.0f)) return std::nullopt;
  const float warmth = std::clamp(f.warmth + s.halo_warmth, -1.5f, 1.5f);
  // Converts widths to pixels: at spatial_scale 1 and 5 um per pixel, 50 um becomes 10 pixels.
  const float scale = s.spatial_scale / um_per_pixel;

  const ComponentTerms c = component_terms(s.core_size, {ComponentShape::Flat, 0.0f, 2, f.core_um, 1.5f});
  append_component_terms(mixture, c.widths, {c.weights, c.weights, c.weights}, core / total, scale, full);

  const ComponentTerms h = component_terms(s.halo_size, {ComponentShape::Flat, 0.0f, 3, f.halo_um, 2.0f});
  append_component_terms(mixture, h.widths,
                         {tilt_halo_weights(h.weights, warmth, 0), tilt_halo_weights(h.weights, warmth, 1),
                          tilt_halo_weights(h.weights, warmth, 2)},
                         halo / total, scale, full);

  const ComponentTerms b =
      component_terms(s.bloom_size, {ComponentShape::PowerLaw, f.bloom_exponent, 4, f.bloom_um, 2.5f});
  append_component_terms(mixture, b.widths, {b.weights, b.weights, b.weights}, bloom / total, scale, full);
  return mixture;
}

}  // namespace tintaver::film_simulation

#include "film_simulation/blur_engine.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "util/float_cast.hpp"
#include "util/stop.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr float kFullResolutionWidth = 8.0f;  // narrower terms stay on rung 0

bool weighs(const MixtureTerm& t) { return t.weight != 0.0f; }
bool weighs(const RgbMixtureTerm& t) { return t.weights[0] != 0.0f || t.weights[1] != 0.0f || t.weights[2] != 0.0f; }

// IEEE-754 total order key of a float: negatives before positives, NaNs at the ends.
std::int32_t total_order_key(float v) {
  const std::int32_t bits = std::bit_cast<std::int32_t>(v);
  return bits < 0 ? bits ^ 0x7fffffff : bits;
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

}  // namespace

RungLadder build_rung_ladder(const std::vector<MixtureTerm>& terms) { return ladder_of(terms); }

RungLadder build_rung_ladder_nonzero(std::vector<MixtureTerm> terms) { return ladder_of(std::move(terms)); }

RgbRungLadder build_rung_ladder_gpu(std::vector<RgbMixtureTerm> terms) { return ladder_of(std::move(terms)); }

std::uint64_t top_rung_factor(const std::vector<MixtureTerm>& terms) {
  const RungLadder ladder = build_rung_ladder(terms);
  if (ladder.empty()) stop("rung 0 always exists");
  return ladder.back().factor;
}

}  // namespace tintaver::film_simulation

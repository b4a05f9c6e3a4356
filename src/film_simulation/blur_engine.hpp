// The multi-rung blur engine: single-channel planes blurred by mixtures of Gaussians,
// narrow terms at full resolution and wide ones on box-decimated rungs, with the
// pooled scratch planes the blurs share.
#pragma once

#include <cstdint>
#include <vector>

namespace tintaver::film_simulation {

// weight x (plane convolved with a normalised Gaussian of sigma `width` pixels).
struct MixtureTerm {
  float weight = 0.0f;
  float width = 0.0f;
  bool operator==(const MixtureTerm&) const = default;
};

// A term shared by three channels with a weight each; the form the GPU passes use.
struct RgbMixtureTerm {
  float weights[3] = {0.0f, 0.0f, 0.0f};
  float width = 0.0f;
};

// One grid of a ladder: its terms with residual widths in this rung's pixels, the
// decimation step from the previous rung and the factor from full resolution.
template <typename Term>
struct BasicRung {
  std::vector<Term> terms;
  std::uint64_t step = 1;
  std::uint64_t factor = 1;
};
template <typename Term>
using BasicRungLadder = std::vector<BasicRung<Term>>;

using Rung = BasicRung<MixtureTerm>;
using RungLadder = BasicRungLadder<MixtureTerm>;
using RgbRungLadder = BasicRungLadder<RgbMixtureTerm>;

RungLadder build_rung_ladder(const std::vector<MixtureTerm>& terms);
RungLadder build_rung_ladder_nonzero(std::vector<MixtureTerm> terms);
RgbRungLadder build_rung_ladder_gpu(std::vector<RgbMixtureTerm> terms);
// The cumulative decimation factor of the coarsest rung the terms need.
std::uint64_t top_rung_factor(const std::vector<MixtureTerm>& terms);

}  // namespace tintaver::film_simulation

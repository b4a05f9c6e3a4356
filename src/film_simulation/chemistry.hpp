// Development chemistry: the contrast factors and developer exhaustion that the
// film density and paper development settings carry, applied to a stock's
// density-curve model before its curves are read.
#pragma once

#include <array>
#include <span>

#include "film_data/profile.hpp"
#include "util/result.hpp"
#include "util/siphash.hpp"

namespace tintaver::film_simulation {

struct Chemistry {
  float gamma_factor = 1.0f;        // every sub-layer of every channel
  float gamma_factor_fast = 1.0f;   // the fastest sub-layer of each channel
  float gamma_factor_slow = 1.0f;   // the two other sub-layers
  float gamma_factor_red = 1.0f;    // channel 0
  float gamma_factor_green = 1.0f;  // channel 1
  float gamma_factor_blue = 1.0f;   // channel 2
  float developer_exhaustion = 0.0f;  // weight of the skewed response; 0 or less: none

  void hash_fields(HashStream& h) const {
    h.f32(gamma_factor).f32(gamma_factor_fast).f32(gamma_factor_slow);
    h.f32(gamma_factor_red).f32(gamma_factor_green).f32(gamma_factor_blue);
    h.f32(developer_exhaustion);
  }
  bool operator==(const Chemistry&) const = default;
};

// One channel's morphed model: a centre, an amplitude and a width per sub-layer (in
// the model's column order) and the exhaustion weight.
struct MorphParams {
  std::array<float, 3> centres{};
  std::array<float, 3> amplitudes{};
  std::array<float, 3> widths{};
  float exhaustion = 0.0f;
};

// The morph's results over a log-exposure grid: per sample and channel the total
// density, and per sample, sub-layer and channel each sub-layer's own density.
struct MorphedCurves {
  film_data::Array2 curves;  // sample x channel
  film_data::Array3 layers;  // sample x sub-layer x channel
};

// An error naming the first factor a render cannot develop with: a contrast factor
// that is not a positive finite number (it divides every centre and width), or a
// developer exhaustion that is not finite.
Status check_chemistry(const Chemistry& chemistry);

// Each sub-layer's density at log exposure x: amplitude x Phi(z) with z negated for a
// positive stock, blended with a skewed response by the exhaustion weight.
std::array<float, 3> sublayer_densities(const MorphParams& params, bool positive, float x);

// The morphed parameters of channel `ch` of a model with three sub-layer columns.
MorphParams morph_channel(const film_data::DensityCurvesModel& model, std::size_t ch, const Chemistry& chemistry,
                          bool positive);

// Every channel of the model developed over the grid; the model must have three columns.
MorphedCurves morph_chemistry_layers(const film_data::DensityCurvesModel& model,
                                     std::span<const float> log_exposure, const Chemistry& chemistry, bool positive);

// A copy of the profile whose density curves (total and per sub-layer) are the morph of
// its own model; an error when the chemistry or the model cannot be developed.
Result<film_data::Profile> apply_look_chemistry(const film_data::Profile& profile, const Chemistry& chemistry);

}  // namespace tintaver::film_simulation

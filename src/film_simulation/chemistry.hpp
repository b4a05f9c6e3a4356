// Development chemistry: the contrast factors and developer exhaustion that the
// film density and paper development settings carry, applied to a stock's
// density-curve model before its curves are read.
#pragma once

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

}  // namespace tintaver::film_simulation

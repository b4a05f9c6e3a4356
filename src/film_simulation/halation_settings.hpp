// Scatter, halation and highlight-boost parameters of the optical effects stage,
// read by the in-film scatter and halation blur.
#pragma once

#include <cstdint>

#include "util/siphash.hpp"

namespace tintaver::film_simulation {

struct HalationSettings {
  float scatter_amount = 1.0f;          // mix of the in-film scatter; 0 or less: off
  float scatter_spatial_scale = 1.0f;   // factor on every scatter width
  float halation_amount = 1.0f;         // factor on the stock's halation strength
  float halation_spatial_scale = 1.0f;  // factor on the bounce distance
  float scatter_core_um[3] = {2.2f, 2.0f, 1.6f};
  float scatter_tail_um[3] = {9.3f, 9.7f, 9.1f};
  float scatter_tail_weight[3] = {0.78f, 0.65f, 0.67f};
  float boost_ev = 0.0f;
  float boost_range = 0.3f;
  float protect_ev = 4.0f;
  float boost_ceiling_ev = 8.0f;
  std::uint32_t halation_n_bounces = 3;
  float halation_bounce_decay = 0.5f;
  bool halation_renormalize = true;

  void hash_fields(HashStream& h) const {
    h.f32(scatter_amount).f32(scatter_spatial_scale).f32(halation_amount).f32(halation_spatial_scale);
    for (const float* triple : {scatter_core_um, scatter_tail_um, scatter_tail_weight}) {
      h.usize(3);
      for (int c = 0; c < 3; ++c) h.f32(triple[c]);
    }
    h.f32(boost_ev).f32(boost_range).f32(protect_ev).f32(boost_ceiling_ev);
    h.u32(halation_n_bounces).f32(halation_bounce_decay).boolean(halation_renormalize);
  }
};

}  // namespace tintaver::film_simulation

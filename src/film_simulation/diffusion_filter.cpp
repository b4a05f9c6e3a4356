#include "film_simulation/diffusion_filter.hpp"

namespace tintaver::film_simulation {

void DiffusionSettings::hash_fields(HashStream& h) const {
  h.boolean(enabled).enumeration(family);
  h.f32(strength).f32(spatial_scale).f32(halo_warmth);
  h.f32(core_intensity).f32(halo_intensity).f32(bloom_intensity);
  h.f32(core_size).f32(halo_size).f32(bloom_size);
}

}  // namespace tintaver::film_simulation

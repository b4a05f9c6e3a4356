#include "film_simulation/diffusion_filter.hpp"

namespace tintaver::film_simulation {

void hash_diffusion_part(HashStream& h, const DiffusionSettings& d) {
  h.boolean(d.enabled).enumeration(d.family);
  h.f32(d.strength).f32(d.spatial_scale).f32(d.halo_warmth);
  h.f32(d.core_intensity).f32(d.halo_intensity).f32(d.bloom_intensity);
  h.f32(d.core_size).f32(d.halo_size).f32(d.bloom_size);
}

}  // namespace tintaver::film_simulation

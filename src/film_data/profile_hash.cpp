/*
 * Hashes the stock id, then the curve values in row-major order; other profile differences leave
 * the hash unchanged.
 */
#include "film_data/profile_hash.hpp"

#include "util/siphash.hpp"

namespace tintaver::film_data {

std::uint64_t profile_hash(const Profile& profile) {
  HashStream h;
  h.text(profile.info.stock);
  for (float v : profile.data.density_curves.values) h.f32_bits(v);
  return h.finish();
}

}  // namespace tintaver::film_data

// The hash that stands for a profile in the cache keys of the stages that read it.
#pragma once

#include <cstdint>

#include "film_data/profile.hpp"

namespace tintaver::film_data {

// SipHash of a profile's stock id and the bit patterns of its density curves.
std::uint64_t profile_hash(const Profile& profile);

}  // namespace tintaver::film_data

// The DIR coupler base matrices of the film stocks: nine numbers per stock or kind of
// film, from which the film density stage's coupler model scales its inhibition.
#pragma once

#include <array>

#include "film_data/profile.hpp"

namespace tintaver::film_data {

// The six off-diagonal entries of a 3 x 3 matrix in row order ([0][1], [0][2],
// [1][0], [1][2], [2][0], [2][1]), then its three diagonal entries.
using CouplerBase = std::array<float, 9>;

// The base values of a film: three slide stocks by id, then by kind (positive, cine
// negative under tungsten or daylight reference light, still negative).
CouplerBase film_reference_record(const Profile& film);

// A row-major 3 x 3 matrix from the base values: diagonal entries times the
// same-layer factor, the others times the inter-layer factor.
std::array<float, 9> scaled_matrix3(const CouplerBase& base, float same_layer, float inter_layer);

}  // namespace tintaver::film_data

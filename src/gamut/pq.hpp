// The PQ curve (SMPTE ST 2084) on a value normalised to [0, 1], its inverse, and the
// input warp that spaces a 3-D table's grid by it.
#pragma once

#include <cstddef>
#include <vector>

namespace tintaver::gamut {

inline constexpr std::size_t PQ_TABLE_SIZE = 65536;
inline constexpr float PQ_MAX_IDX = 65535.0f;

float pq_encode(float y);
float pq_decode(float t);

// The warp of a table of `resolution` points an axis: PQ_TABLE_SIZE grid coordinates,
// entry j for the normalised input (j / 65535)^2, so that a look-up through the
// square root of the normalised input lands on a PQ-spaced grid.
std::vector<float> pq_warp(std::size_t resolution);

}  // namespace tintaver::gamut

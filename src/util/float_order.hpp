// Sorting floats by IEEE-754 total order, as an integer key.
#pragma once

#include <bit>
#include <cstdint>

namespace tintaver {

// The total order key of a float: negatives before positives, -0 before +0, NaNs at
// the ends by sign.
constexpr std::int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}

}  // namespace tintaver

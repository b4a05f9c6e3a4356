// Float-to-integer conversion that saturates at the target's range and sends NaN
// to 0 (a plain C++ cast is undefined outside the range).
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace tintaver {

template <typename I, typename F>
constexpr I saturating_cast(F v) {
  static_assert(std::is_integral_v<I> && std::is_floating_point_v<F>);
  if (v != v) return 0;
  constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
  constexpr F hi = static_cast<F>(std::numeric_limits<I>::max());
  if (v <= lo) return std::numeric_limits<I>::min();
  if (v >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

}  // namespace tintaver

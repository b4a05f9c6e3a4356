#pragma once
// The baseline lanes of the passes, and whether they may take wider ones.
//
// The wide entry points are compiled for their instruction set and take in the
// lane types' operations and the loops written over them by inlining. Without
// optimisation the compiler does not inline them, and 256- and 512-bit vectors
// would then pass between functions compiled for different instruction sets, in
// registers one side never reads. An unoptimised build therefore keeps to the
// baseline lanes, which give the same floats.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>

namespace tintaver::film_simulation {

#if defined(__OPTIMIZE__)
inline constexpr bool kWideLanesInlined = true;
#else
inline constexpr bool kWideLanesInlined = false;
#endif

// Whether the passes may take eight floats side by side: where the processor has
// 256-bit lanes and this build inlined the wide entry points.
inline bool eight_lanes() {
#if defined(__x86_64__)
  static const bool wide = kWideLanesInlined && __builtin_cpu_supports("avx2");
  return wide;
#else
  return false;
#endif
}

// Four floats side by side, the baseline lanes the passes' loops are written over.
#if defined(__SSE2__)
struct FourFloats {
  using V = __m128;
  static constexpr std::size_t kWidth = 4;
  static V zero() { return _mm_setzero_ps(); }
  static V load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V set(float v) { return _mm_set1_ps(v); }
  static V add(V a, V b) { return _mm_add_ps(a, b); }
  static V mul(V a, V b) { return _mm_mul_ps(a, b); }
};
#endif

}  // namespace tintaver::film_simulation

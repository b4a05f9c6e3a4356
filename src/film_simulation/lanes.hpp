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
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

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

#if defined(__x86_64__)
// Floats `at` and `at + 1` of `values` for each of eight lanes, read as one eight-byte
// pair a lane: pixels 0, 1, 4 and 5 in one vector and 2, 3, 6 and 7 in another, so that
// a shuffle sorts the pairs' floats into the lanes' order. The pairs are plain loads: a
// gather waits several times as long for them.
[[gnu::target("avx2")]] inline void eight_pairs(const float* values, __m256i at, __m256& first,
                                                __m256& second) {
  alignas(32) std::int32_t k[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(k), at);
  const auto pair = [values](std::int32_t i) {
    double v;
    std::memcpy(&v, values + i, sizeof v);
    return v;
  };
  const __m256 low = _mm256_castpd_ps(_mm256_setr_pd(pair(k[0]), pair(k[1]), pair(k[4]), pair(k[5])));
  const __m256 high = _mm256_castpd_ps(_mm256_setr_pd(pair(k[2]), pair(k[3]), pair(k[6]), pair(k[7])));
  first = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
  second = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}
#endif

}  // namespace tintaver::film_simulation

// Characteristic curves: log exposure to density by piecewise-linear lookup, curves
// prepared for fast repeated lookups (with an arm for evenly spaced samples), whole
// images developed channel by channel, and the parametric model of normal CDFs.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "film_data/profile.hpp"
#include "film_simulation/frame.hpp"
#include "film_simulation/lanes.hpp"
#include "util/float_cast.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tintaver::film_simulation {

// A strided sequence of floats, e.g. one column of a row-major matrix.
struct StridedFloats {
  const float* data = nullptr;
  std::size_t size = 0;
  std::size_t stride = 1;

  float operator[](std::size_t i) const { return data[i * stride]; }
  static StridedFloats of(std::span<const float> s) { return {s.data(), s.size(), 1}; }
  static StridedFloats column(const film_data::Array2& m, std::size_t c) {
    return {m.values.data() + c, m.rows, m.cols};
  }
};

// Piecewise-linear value of the curve at x, constant beyond both ends; a NaN query
// writes a warning to standard error and gives 0.
float interp_curve(std::span<const float> xs, std::span<const float> ys, float x);

// One channel's curve without its NaN samples.
class Sampled {
 public:
  enum class Arm { Uniform, Uneven };

  static Sampled build(StridedFloats xs, StridedFloats ys);

  // The curve's value at q, unclamped, constant beyond both ends; inline, as it is read
  // for every sample of a frame.
  float at(float q) const {
    const std::size_t n = xs_.size();
    if (n == 0) return 0.0f;
    if (n == 1 || q <= xs_[0]) return ys_[0];
    if (q >= xs_[n - 1]) return ys_[n - 1];
    const Segment& s = segments_[interval(q)];
    return s.y0 + ((q - s.x0) / (s.x1 - s.x0)) * s.dy;
  }

#if defined(__SSE2__)
  // at() on four lanes, the same operations in the same order: true with the four
  // values in `out` for an evenly sampled curve whose every lane lies in the interval
  // its first guess names, else false with nothing written (at() then reads the lanes
  // one at a time).
  [[gnu::always_inline]] bool at4(__m128 q, __m128& out) const {
    if (arm_ != Arm::Uniform) return false;
    const std::size_t n = xs_.size();
    const __m128 below = _mm_cmple_ps(q, _mm_set1_ps(xs_[0]));
    const __m128 above = _mm_cmpge_ps(q, _mm_set1_ps(xs_[n - 1]));
    const __m128 guess = _mm_mul_ps(_mm_sub_ps(q, _mm_set1_ps(first_)), _mm_set1_ps(inv_step_));
    const __m128i lo = _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(guess, _mm_set1_ps(last_interval_))),
                                     _mm_castps_si128(_mm_cmpgt_ps(guess, _mm_setzero_ps())));
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), lo);
    __m128 x0 = _mm_loadu_ps(&segments_[at[0]].x0), next = _mm_loadu_ps(&segments_[at[1]].x0),
           y0 = _mm_loadu_ps(&segments_[at[2]].x0), dy = _mm_loadu_ps(&segments_[at[3]].x0);
    _MM_TRANSPOSE4_PS(x0, next, y0, dy);
    const __m128 dx = _mm_sub_ps(next, x0);
    const __m128 first_interval = _mm_castsi128_ps(_mm_cmpeq_epi32(lo, _mm_setzero_si128()));
    const __m128 settled = _mm_and_ps(_mm_or_ps(first_interval, _mm_cmple_ps(x0, q)), _mm_cmpnle_ps(next, q));
    if (_mm_movemask_ps(_mm_or_ps(settled, _mm_or_ps(below, above))) != 0xF) return false;
    const __m128 inside = _mm_add_ps(y0, _mm_mul_ps(_mm_div_ps(_mm_sub_ps(q, x0), dx), dy));
    const __m128 high = _mm_or_ps(_mm_and_ps(above, _mm_set1_ps(ys_[n - 1])), _mm_andnot_ps(above, inside));
    out = _mm_or_ps(_mm_and_ps(below, _mm_set1_ps(ys_[0])), _mm_andnot_ps(below, high));
    return true;
  }
#endif

#if defined(__x86_64__)
  // at4 on sixteen lanes of 512 bits, the same operations in the same order, the
  // intervals' numbers gathered; false with nothing written where at4 would be false
  // for some four of the lanes.
  [[gnu::target("avx512f"), gnu::always_inline]] inline bool at16(__m512 q, __m512& out) const {
    if (arm_ != Arm::Uniform) return false;
    const std::size_t n = xs_.size();
    const __mmask16 below = _mm512_cmp_ps_mask(q, _mm512_set1_ps(xs_[0]), _CMP_LE_OS);
    const __mmask16 above = _mm512_cmp_ps_mask(q, _mm512_set1_ps(xs_[n - 1]), _CMP_GE_OS);
    const __m512 guess = _mm512_mul_ps(_mm512_sub_ps(q, _mm512_set1_ps(first_)), _mm512_set1_ps(inv_step_));
    // The masked forms, on every lane, give what the plain ones do.
    constexpr __mmask16 all = 0xFFFF;
    const __m512i lo =
        _mm512_maskz_cvttps_epi32(_mm512_cmp_ps_mask(guess, _mm512_setzero_ps(), _CMP_GT_OS),
                                  _mm512_maskz_min_ps(all, guess, _mm512_set1_ps(last_interval_)));
    const __m512i at = _mm512_maskz_slli_epi32(all, lo, 2);
    const float* base = &segments_[0].x0;
    const __m512 none = _mm512_setzero_ps();
    const __m512 x0 = _mm512_mask_i32gather_ps(none, all, at, base, 4);
    const __m512 next = _mm512_mask_i32gather_ps(none, all, at, base + 1, 4);
    const __m512 y0 = _mm512_mask_i32gather_ps(none, all, at, base + 2, 4);
    const __m512 dy = _mm512_mask_i32gather_ps(none, all, at, base + 3, 4);
    const __m512 dx = _mm512_sub_ps(next, x0);
    const __mmask16 first_interval = _mm512_cmpeq_epi32_mask(lo, _mm512_setzero_si512());
    const __mmask16 settled = static_cast<__mmask16>(
        (first_interval | _mm512_cmp_ps_mask(x0, q, _CMP_LE_OS)) & _mm512_cmp_ps_mask(next, q, _CMP_NLE_US));
    if (static_cast<__mmask16>(settled | below | above) != 0xFFFF) return false;
    const __m512 inside = _mm512_add_ps(y0, _mm512_mul_ps(_mm512_div_ps(_mm512_sub_ps(q, x0), dx), dy));
    const __m512 high = _mm512_mask_blend_ps(above, inside, _mm512_set1_ps(ys_[n - 1]));
    out = _mm512_mask_blend_ps(below, high, _mm512_set1_ps(ys_[0]));
    return true;
  }
#endif

#if defined(__x86_64__)
  // at4 on eight lanes of 256 bits, the same operations in the same order, each lane's
  // interval read whole in one read of four floats as at4 reads it; false with nothing
  // written where at4 would be false for some four of the lanes.
  [[gnu::target("avx2"), gnu::always_inline]] inline bool at8(__m256 q, __m256& out) const {
    if (arm_ != Arm::Uniform) return false;
    const std::size_t n = xs_.size();
    const __m256 below = _mm256_cmp_ps(q, _mm256_set1_ps(xs_[0]), _CMP_LE_OS);
    const __m256 above = _mm256_cmp_ps(q, _mm256_set1_ps(xs_[n - 1]), _CMP_GE_OS);
    const __m256 guess = _mm256_mul_ps(_mm256_sub_ps(q, _mm256_set1_ps(first_)), _mm256_set1_ps(inv_step_));
    const __m256i lo =
        _mm256_and_si256(_mm256_cvttps_epi32(_mm256_min_ps(guess, _mm256_set1_ps(last_interval_))),
                         _mm256_castps_si256(_mm256_cmp_ps(guess, _mm256_setzero_ps(), _CMP_GT_OS)));
    alignas(32) std::int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), lo);
    // Lanes 0-3 in the low halves and 4-7 in the high ones, each half turned as at4 turns
    // its four intervals.
    __m256 r[4];
    for (int k = 0; k < 4; ++k)
      r[k] = _mm256_setr_m128(_mm_loadu_ps(&segments_[at[k]].x0), _mm_loadu_ps(&segments_[at[k + 4]].x0));
    const __m256 r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3];
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 x0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 next = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 y0 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 dy = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 dx = _mm256_sub_ps(next, x0);
    const __m256 first_interval = _mm256_castsi256_ps(_mm256_cmpeq_epi32(lo, _mm256_setzero_si256()));
    const __m256 settled = _mm256_and_ps(_mm256_or_ps(first_interval, _mm256_cmp_ps(x0, q, _CMP_LE_OS)),
                                         _mm256_cmp_ps(next, q, _CMP_NLE_US));
    if (_mm256_movemask_ps(_mm256_or_ps(settled, _mm256_or_ps(below, above))) != 0xFF) return false;
    const __m256 inside = _mm256_add_ps(y0, _mm256_mul_ps(_mm256_div_ps(_mm256_sub_ps(q, x0), dx), dy));
    const __m256 high =
        _mm256_or_ps(_mm256_and_ps(above, _mm256_set1_ps(ys_[n - 1])), _mm256_andnot_ps(above, inside));
    out = _mm256_or_ps(_mm256_and_ps(below, _mm256_set1_ps(ys_[0])), _mm256_andnot_ps(below, high));
    return true;
  }
#endif

  Arm arm() const {
    return arm_;
  }
  const std::vector<float>& xs() const {
    return xs_;
  }
  const std::vector<float>& ys() const {
    return ys_;
  }
  float first() const {
    return first_;
  }
  float inv_step() const {
    return inv_step_;
  }

 private:
  // One interval of the curve: its two ends, its start's value and its rise (the same
  // float the samples' difference gives; its run is x1 - x0, computed where it is read),
  // kept together so that a lookup reads one place, its next interval's start with it.
  struct Segment {
    float x0, x1, y0, dy;
  };

  // The interval of a q strictly inside the curve's range (or NaN, which takes the first).
  std::size_t interval(float q) const {
    if (arm_ != Arm::Uniform) return uneven_interval(q);
    const std::size_t last = segments_.size() - 1;
    // In range the guess is at least 0 and at most about n - 1, and a NaN guess is 0;
    // the uniform arm's curves are short enough for the last interval's number to be a
    // float and the guess a 32-bit integer.
    const float guess = (q - first_) * inv_step_;
    std::size_t lo = guess > 0.0f ? static_cast<std::uint32_t>(std::min(guess, last_interval_)) : 0;
    while (lo > 0 && !(segments_[lo].x0 <= q)) --lo;
    while (lo < last && segments_[lo + 1].x0 <= q) ++lo;
    return lo;
  }
  std::size_t uneven_interval(float q) const;

  Arm arm_ = Arm::Uneven;
  std::vector<float> xs_, ys_;
  std::vector<Segment> segments_;  // n - 1 intervals for n samples
  float first_ = 0, inv_step_ = 0, last_interval_ = 0;
};

// How a frame of exposures is given: as log10 exposures, or as linear ones whose log10
// is taken sample by sample as they are read (a sample not above 0 reads as -inf), so
// that no frame of logs is made.
enum class ExposureScale { Log10, Linear };

// log10 of a linear exposure; one not above 0 gives -inf.
inline float log10_exposure(float v) {
  return v > 0.0f ? std::log10(v) : -std::numeric_limits<float>::infinity();
}

// log10_exposure of n samples from `in` into `out`, the very floats the single one
// gives, several lanes at a time where the processor allows.
void log10_exposures(const float* in, float* out, std::size_t n);

// max(v, 0) with a NaN taken as 0, as std::fmax(v, 0.0f) gives, without its library call.
inline float floor_density(float v) {
  return v > 0.0f ? v : 0.0f;
}

#if defined(__SSE2__)
// floor_density on four lanes.
inline __m128 floor_density4(__m128 v) {
  return _mm_and_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()), v);
}

// Four pixels' samples of channel c, interleaved three to a pixel from p, as lanes.
inline __m128 channel4(const float* p, std::size_t c) {
  return _mm_setr_ps(p[c], p[3 + c], p[6 + c], p[9 + c]);
}

inline void store_channel4(float* p, std::size_t c, __m128 v) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, v);
  for (std::size_t j = 0; j < 4; ++j) p[3 * j + c] = lanes[j];
}
#endif

#if defined(__x86_64__)
// Whether the processor has the 512-bit lanes of at16 and the sixteen-pixel reads below.
bool sixteen_lanes();

// floor_density on sixteen lanes.
[[gnu::target("avx512f")]] inline __m512 floor_density16(__m512 v) {
  return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_GT_OS), v);
}

// The three channels of sixteen pixels, interleaved three to a pixel from p, as lanes.
[[gnu::target("avx512f")]] inline void channels16(const float* p, __m512 (&out)[3]) {
  const __m512 a = _mm512_loadu_ps(p), b = _mm512_loadu_ps(p + 16), c = _mm512_loadu_ps(p + 32);
  // Channel k's lane i is sample 3i + k: from a and b where that is below 32, else from c.
  alignas(64) static constexpr std::int32_t kFirst[3][16] = {
      {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0},
      {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 0, 0, 0, 0, 0},
      {2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 0, 0, 0, 0, 0, 0}};
  alignas(64) static constexpr std::int32_t kSecond[3][16] = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 21, 24, 27, 30},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 19, 22, 25, 28, 31}};
  for (std::size_t k = 0; k < 3; ++k) {
    const __m512 ab = _mm512_permutex2var_ps(a, _mm512_load_si512(kFirst[k]), b);
    out[k] = _mm512_permutex2var_ps(ab, _mm512_load_si512(kSecond[k]), c);
  }
}

// Sixteen pixels' three channels written interleaved, three samples to a pixel, from p.
[[gnu::target("avx512f")]] inline void store_channels16(float* p, const __m512 (&v)[3]) {
  // Sample g of the 48 is channel g % 3 of pixel g / 3: channels 0 and 1 first, then 2.
  alignas(64) static constexpr std::int32_t kFirst[3][16] = {
      {0, 16, 0, 1, 17, 0, 2, 18, 0, 3, 19, 0, 4, 20, 0, 5},
      {21, 0, 6, 22, 0, 7, 23, 0, 8, 24, 0, 9, 25, 0, 10, 26},
      {0, 11, 27, 0, 12, 28, 0, 13, 29, 0, 14, 30, 0, 15, 31, 0}};
  alignas(64) static constexpr std::int32_t kSecond[3][16] = {
      {0, 1, 16, 3, 4, 17, 6, 7, 18, 9, 10, 19, 12, 13, 20, 15},
      {0, 21, 2, 3, 22, 5, 6, 23, 8, 9, 24, 11, 12, 25, 14, 15},
      {26, 1, 2, 27, 4, 5, 28, 7, 8, 29, 10, 11, 30, 13, 14, 31}};
  for (std::size_t k = 0; k < 3; ++k) {
    const __m512 ab = _mm512_permutex2var_ps(v[0], _mm512_load_si512(kFirst[k]), v[1]);
    _mm512_storeu_ps(p + 16 * k, _mm512_permutex2var_ps(ab, _mm512_load_si512(kSecond[k]), v[2]));
  }
}
#endif

#if defined(__x86_64__)
// floor_density on eight lanes.
[[gnu::target("avx2")]] inline __m256 floor_density8(__m256 v) {
  return _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OS), v);
}

// The three channels of eight pixels, interleaved three to a pixel from p, as lanes:
// six reads of four floats (pixels 0-3 in the low halves, 4-7 in the high ones) sorted
// by shuffles.
[[gnu::target("avx2")]] inline void channels8(const float* p, __m256 (&out)[3]) {
  const __m256 m03 = _mm256_setr_m128(_mm_loadu_ps(p), _mm_loadu_ps(p + 12));
  const __m256 m14 = _mm256_setr_m128(_mm_loadu_ps(p + 4), _mm_loadu_ps(p + 16));
  const __m256 m25 = _mm256_setr_m128(_mm_loadu_ps(p + 8), _mm_loadu_ps(p + 20));
  const __m256 xy = _mm256_shuffle_ps(m14, m25, _MM_SHUFFLE(2, 1, 3, 2));
  const __m256 yz = _mm256_shuffle_ps(m03, m14, _MM_SHUFFLE(1, 0, 2, 1));
  out[0] = _mm256_shuffle_ps(m03, xy, _MM_SHUFFLE(2, 0, 3, 0));
  out[1] = _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0));
  out[2] = _mm256_shuffle_ps(yz, m25, _MM_SHUFFLE(3, 0, 3, 1));
}

// Eight pixels' three channels written interleaved, three samples to a pixel, from p:
// channels8 the other way round.
[[gnu::target("avx2")]] inline void store_channels8(float* p, const __m256 (&v)[3]) {
  const __m256 rxy = _mm256_shuffle_ps(v[0], v[1], _MM_SHUFFLE(2, 0, 2, 0));
  const __m256 ryz = _mm256_shuffle_ps(v[1], v[2], _MM_SHUFFLE(3, 1, 3, 1));
  const __m256 rzx = _mm256_shuffle_ps(v[2], v[0], _MM_SHUFFLE(3, 1, 2, 0));
  const __m256 r03 = _mm256_shuffle_ps(rxy, rzx, _MM_SHUFFLE(2, 0, 2, 0));
  const __m256 r14 = _mm256_shuffle_ps(ryz, rxy, _MM_SHUFFLE(3, 1, 2, 0));
  const __m256 r25 = _mm256_shuffle_ps(rzx, ryz, _MM_SHUFFLE(3, 1, 3, 1));
  _mm_storeu_ps(p, _mm256_castps256_ps128(r03));
  _mm_storeu_ps(p + 4, _mm256_castps256_ps128(r14));
  _mm_storeu_ps(p + 8, _mm256_castps256_ps128(r25));
  _mm_storeu_ps(p + 12, _mm256_extractf128_ps(r03, 1));
  _mm_storeu_ps(p + 16, _mm256_extractf128_ps(r14, 1));
  _mm_storeu_ps(p + 20, _mm256_extractf128_ps(r25, 1));
}
#endif

// The lanes the frame passes read pixels on, for loops written once over them: one
// channel of L::kWidth pixels to a vector, the arithmetic a float's, the curves' read
// true where every lane lies in the interval its first guess names.
#if defined(__SSE2__)
struct FourPixels : FourFloats {
  static V sub(V a, V b) { return _mm_sub_ps(a, b); }
  static V div(V a, V b) { return _mm_div_ps(a, b); }
  static V floor(V v) { return floor_density4(v); }
  static void channels(const float* p, V (&out)[3]) {
    for (std::size_t c = 0; c < 3; ++c) out[c] = channel4(p, c);
  }
  static void store_channels(float* p, const V (&v)[3]) {
    for (std::size_t c = 0; c < 3; ++c) store_channel4(p, c, v[c]);
  }
  static bool read(const Sampled& curve, V q, V& out) { return curve.at4(q, out); }
};
#endif

// The lane type passes only between functions that the sixteen-pixel loops inline into
// themselves with the instruction set they need, never through a call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__x86_64__)
struct EightPixels {
  using V = __m256;
  static constexpr std::size_t kWidth = 8;
  [[gnu::target("avx2")]] static V set(float v) { return _mm256_set1_ps(v); }
  [[gnu::target("avx2")]] static V load(const float* p) { return _mm256_loadu_ps(p); }
  [[gnu::target("avx2")]] static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  [[gnu::target("avx2")]] static V add(V a, V b) { return _mm256_add_ps(a, b); }
  [[gnu::target("avx2")]] static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  [[gnu::target("avx2")]] static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  [[gnu::target("avx2")]] static V div(V a, V b) { return _mm256_div_ps(a, b); }
  [[gnu::target("avx2")]] static V floor(V v) { return floor_density8(v); }
  [[gnu::target("avx2")]] static void channels(const float* p, V (&out)[3]) { channels8(p, out); }
  [[gnu::target("avx2")]] static void store_channels(float* p, const V (&v)[3]) { store_channels8(p, v); }
  [[gnu::target("avx2")]] static bool read(const Sampled& curve, V q, V& out) { return curve.at8(q, out); }
};

struct SixteenPixels {
  using V = __m512;
  static constexpr std::size_t kWidth = 16;
  [[gnu::target("avx512f")]] static V set(float v) { return _mm512_set1_ps(v); }
  [[gnu::target("avx512f")]] static V load(const float* p) { return _mm512_loadu_ps(p); }
  [[gnu::target("avx512f")]] static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
  [[gnu::target("avx512f")]] static V add(V a, V b) { return _mm512_add_ps(a, b); }
  [[gnu::target("avx512f")]] static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
  [[gnu::target("avx512f")]] static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
  [[gnu::target("avx512f")]] static V div(V a, V b) { return _mm512_div_ps(a, b); }
  [[gnu::target("avx512f")]] static V floor(V v) { return floor_density16(v); }
  [[gnu::target("avx512f")]] static void channels(const float* p, V (&out)[3]) { channels16(p, out); }
  [[gnu::target("avx512f")]] static void store_channels(float* p, const V (&v)[3]) { store_channels16(p, v); }
  [[gnu::target("avx512f")]] static bool read(const Sampled& curve, V q, V& out) {
    return curve.at16(q, out);
  }
};
#endif

// The densities of the pixels from p (interleaved log exposures e into d) in groups of
// L::kWidth while a whole group is left before n: each lane as the single read, a
// group the curves do not allow read one sample at a time, or, with `stop_on_miss`,
// left with the rest; where it stopped.
template <typename L>
std::size_t develop_lanes(const float* e, float* d, std::size_t p, std::size_t n,
                          const std::array<Sampled, 3>& curves, bool stop_on_miss) {
  for (; p + L::kWidth <= n; p += L::kWidth) {
    typename L::V q[3], v[3];
    L::channels(e + 3 * p, q);
    bool lanes = true;
    for (std::size_t c = 0; c < 3 && lanes; ++c) lanes = L::read(curves[c], q[c], v[c]);
    if (!lanes) {
      if (stop_on_miss) break;
      for (std::size_t i = 3 * p; i < 3 * (p + L::kWidth); ++i) d[i] = floor_density(curves[i % 3].at(e[i]));
      continue;
    }
    for (std::size_t c = 0; c < 3; ++c) v[c] = L::floor(v[c]);
    L::store_channels(d + 3 * p, v);
  }
  return p;
}
#pragma GCC diagnostic pop

// The three curves of an N x 3 matrix of densities over N log exposures.
std::array<Sampled, 3> sampled_curves(const film_data::Array2& density_curves,
                                      std::span<const float> log_exposure);

// Develops H x W x 3 exposures through curve k (column k of the N x 3 density curves
// over the N log exposures) into densities, never below 0 (NaN to 0).
ImageFrame apply_density_curves(const ImageFrame& input, const film_data::Array2& density_curves,
                                std::span<const float> log_exposure,
                                ExposureScale scale = ExposureScale::Log10);
// The same densities written over the exposures.
void apply_density_curves_in_place(ImageFrame& frame, const film_data::Array2& density_curves,
                                   std::span<const float> log_exposure,
                                   ExposureScale scale = ExposureScale::Log10);

// The model density of channel c at x: a sum over layers of amplitude x Phi(z), with z
// negated for a positive stock.
float eval_density_model(const film_data::DensityCurvesModel& model, std::size_t c, bool positive, float x);

}  // namespace tintaver::film_simulation

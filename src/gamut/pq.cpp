#include "gamut/pq.hpp"

#include <algorithm>
#include <cmath>

#include "util/parallel.hpp"

namespace tintaver::gamut {
namespace {

// SMPTE ST 2084 constants.
constexpr float kM1 = 2610.0f / 16384.0f;
constexpr float kM2 = 2523.0f / 32.0f;
constexpr float kC1 = 3424.0f / 4096.0f;
constexpr float kC2 = 2413.0f / 128.0f;
constexpr float kC3 = 2392.0f / 128.0f;
constexpr float kInvM1 = 6.277395f;
constexpr float kInvM2 = 0.012683313f;

}  // namespace

// The outer power of 78.8 magnifies every rounding of its base, so both curves are
// evaluated in double precision (with the same single-precision constants) and
// rounded once; the grid then lands on its own indices to within 1e-4.
float pq_encode(float y) {
  const double p = std::pow(static_cast<double>(y), static_cast<double>(kM1));
  return static_cast<float>(std::pow((kC1 + kC2 * p) / (1.0 + kC3 * p), static_cast<double>(kM2)));
}

float pq_decode(float t) {
  const double p = std::pow(static_cast<double>(t), static_cast<double>(kInvM2));
  return static_cast<float>(std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), static_cast<double>(kInvM1)));
}

std::vector<float> pq_warp(std::size_t resolution) {
  // The curve at each index is the same for every resolution: it is evaluated once a
  // process (two powers in double precision an entry), and each table scales it. Its
  // entries are evaluated across the pool, which the first table of a render waits on:
  // isolated, so that the thread making it takes no other task meanwhile, which could
  // ask for the curve again on this thread while it is being made.
  static const std::vector<float> curve = [] {
    std::vector<float> c(PQ_TABLE_SIZE);
    tbb::this_task_arena::isolate([&] {
      parallel_chunks(PQ_TABLE_SIZE, 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) {
          const float t = static_cast<float>(j) / PQ_MAX_IDX;
          c[j] = pq_encode((t * t * 100.0f) / 100.0f);
        }
      });
    });
    return c;
  }();
  std::vector<float> warp(PQ_TABLE_SIZE);
  const float top = static_cast<float>(resolution - 1);
  for (std::size_t j = 0; j < PQ_TABLE_SIZE; ++j) warp[j] = top * curve[j];
  return warp;
}

}  // namespace tintaver::gamut

#include "gamut/pq.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tintaver::gamut {
namespace {

// Every entry of a table's warp is its resolution's top index times the curve at
// that entry, whichever thread made which entries of the curve, and tables asked for
// from several threads at once, the first of them making the curve, agree.
TEST(PqWarp, EveryEntryIsTheCurveAtItsIndexScaled) {
  std::vector<std::vector<float>> warps(4);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < warps.size(); ++k)
    threads.emplace_back([&, k] { warps[k] = pq_warp(k % 2 ? 64 : 36); });
  for (auto& t : threads) t.join();
  for (std::size_t k = 0; k < warps.size(); ++k) {
    const float top = k % 2 ? 63.0f : 35.0f;
    ASSERT_EQ(warps[k].size(), PQ_TABLE_SIZE);
    for (std::size_t j = 0; j < PQ_TABLE_SIZE; ++j) {
      const float t = static_cast<float>(j) / PQ_MAX_IDX;
      ASSERT_EQ(warps[k][j], top * pq_encode((t * t * 100.0f) / 100.0f)) << k << " " << j;
    }
  }
}

}  // namespace
}  // namespace tintaver::gamut

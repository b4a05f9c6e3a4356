/*
 * Exercises the cache of stage outputs, the rounding of floats through 16 bits, and a table bake
 * that runs ahead of its use. The cache tests store small frames under integer keys and then ask
 * which keys survive eviction, a resize or the off switch. The bake test drives one bake object
 * through success, a repeated key, failure and clearing, with a gate and a short sleep to keep
 * bakes unfinished while it is queried.
 */
#include "film_simulation/stage_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "util/half.hpp"

namespace tintaver::film_simulation {
namespace {

StageOutput host_output(std::size_t h, std::size_t w) {
  return share_host(ImageFrame(h, w, 3));
}

TEST(StageCache, EvictsLeastRecentlyUsedAtCapacity) {
  StageCache cache(1);
  cache.put(1, host_output(1, 1));
  cache.put(2, host_output(1, 1));
  EXPECT_FALSE(cache.contains(1));
  EXPECT_TRUE(cache.contains(2));

  // Despite its name this cache holds two outputs, so the third put evicts one.
  StageCache three(2);
  three.put(1, host_output(1, 1));
  three.put(2, host_output(1, 1));
  ASSERT_TRUE(three.get(1));  // 1 becomes most recent
  three.put(3, host_output(1, 1));
  EXPECT_TRUE(three.contains(1));
  EXPECT_FALSE(three.contains(2));
}

TEST(StageCache, SwitchedOffMissesAndDropsButKeepsEntries) {
  StageCache cache(4);
  cache.put(7, host_output(1, 1));
  cache.set_enabled(false);
  EXPECT_EQ(cache.get(7), nullptr);
  // contains ignores the switch, so it shows what is still stored while get misses.
  EXPECT_TRUE(cache.contains(7));

  auto lone = host_output(2, 2);
  // The weak pointer shows whether the frame is freed. The put must take the sole owner by move,
  // as a copy left here would keep the frame alive.
  std::weak_ptr<const StageFrame> watch = lone;
  cache.put(8, std::move(lone));
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(cache.contains(8));

  cache.set_enabled(true);
  EXPECT_NE(cache.get(7), nullptr);
}

TEST(StageCache, ResizeToZeroKeepsTheMostRecentEntry) {
  StageCache cache(4);
  for (std::uint64_t k = 1; k <= 3; ++k) cache.put(k, host_output(1, 1));
  cache.resize(0);
  // A capacity of 0 is raised to 1.
  EXPECT_EQ(cache.capacity(), 1u);
  EXPECT_TRUE(cache.contains(3));
  EXPECT_FALSE(cache.contains(2));
}

TEST(StageCache, ContainsLeavesRecencyAlone) {
  StageCache cache(2);
  cache.put(1, host_output(1, 1));
  cache.put(2, host_output(1, 1));
  EXPECT_TRUE(cache.contains(1));  // no recency change: 1 stays the oldest
  cache.put(3, host_output(1, 1));
  EXPECT_FALSE(cache.contains(1));
}

TEST(StageCache, CountsHostFrameBytes) {
  StageCache cache(4);
  cache.put(1, host_output(100, 200));
  // 100 * 200 pixels * 3 channels * 4 bytes.
  EXPECT_EQ(cache.bytes(), 240'000u);
}

TEST(HalfProbe, RoundsThroughBinary16) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 65504 is the largest finite binary16 value. 65520 lies halfway to the next step, 65536, and
  // the tie goes to infinity; 1 + 2^-11 lies halfway between 1 and 1 + 2^-10, and the tie goes to
  // the even 1.
  std::vector<float> v{65520.0f,  65504.0f, 1.0f + std::ldexp(1.0f, -11), nan, 70000.0f, 0.1f,
                       -65520.0f, 1.0f};
  round_through_f16(v);
  EXPECT_EQ(v[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(v[1], 65504.0f);
  EXPECT_EQ(v[2], 1.0f);
  EXPECT_TRUE(std::isnan(v[3]));
  EXPECT_EQ(v[4], std::numeric_limits<float>::infinity());
  EXPECT_EQ(v[5], 0.0999755859375f);
  EXPECT_EQ(v[6], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(v[7], 1.0f);
  std::vector<float> empty;
  round_through_f16(empty);
}

}  // namespace
}  // namespace tintaver::film_simulation

namespace tintaver::film_simulation {
namespace {

// A bake started ahead hands its table to a take for its key (waiting for it), none to a
// take for another key; the same key starts no second bake unless the first failed, and
// emptying it waits for the bake under way, which still fills the cache it writes to.
TEST(TableBake, TakesTheTableOfItsKeyAndBakesAgainOnlyAfterAFailure) {
  TableBake<int> ahead;
  std::atomic<int> bakes{0};
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  LutCache<int> cache(2);
  ahead.start(7, [&, gate] {
    gate.wait();
    ++bakes;
    auto made = std::make_shared<const int>(70);
    cache.put(7, made);
    return Result<std::shared_ptr<const int>>(made);
  });
  // Must return without waiting: the gate opens after this line, so a take that waited for bake 7
  // would hang.
  EXPECT_FALSE(ahead.take(8));
  go.set_value();
  auto made = ahead.take(7);
  // The outer test says whether there is a bake for the key, the inner one whether it succeeded;
  // the third star below reads through the shared pointer.
  ASSERT_TRUE(made && *made);
  EXPECT_EQ(***made, 70);
  // This bake would make 71; getting 70 shows that the finished one was kept and that take does
  // not use it up.
  ahead.start(7, [&] { return Result<std::shared_ptr<const int>>(std::make_shared<const int>(71)); });
  EXPECT_EQ(***ahead.take(7), 70);
  EXPECT_EQ(bakes.load(), 1);

  ahead.start(9, [] { return Result<std::shared_ptr<const int>>(Error{"no such stock"}); });
  auto failed = ahead.take(9);
  ASSERT_TRUE(failed);
  EXPECT_FALSE(*failed);
  ahead.start(9, [] { return Result<std::shared_ptr<const int>>(std::make_shared<const int>(90)); });
  EXPECT_EQ(***ahead.take(9), 90);
  EXPECT_FALSE(ahead.take(7));  // the last bake started is 9's

  // The sleep makes it likely that clear arrives mid-bake; clear must wait, or the lookup right
  // after it could miss.
  ahead.start(5, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cache.put(5, std::make_shared<const int>(50));
    return Result<std::shared_ptr<const int>>(std::make_shared<const int>(50));
  });
  ahead.clear();
  EXPECT_TRUE(cache.get(5));
  EXPECT_FALSE(ahead.take(5));
}

}  // namespace
}  // namespace tintaver::film_simulation

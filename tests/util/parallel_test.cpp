// Work run in the background arena gives the pool's threads up to work of normal
// priority: while a background loop keeps every thread of the pool busy, a loop of
// normal priority whose pieces each wait until as many pieces run at once as the pool
// has threads still gets them all; and the thread that runs background work yields
// its core at the system's level too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include <tbb/task.h>

#include "util/parallel.hpp"

namespace tintaver {
namespace {

TEST(InBackground, NormalWorkTakesThePoolsThreadsFromIt) {
  const int threads = tbb::this_task_arena::max_concurrency();
  ASSERT_GE(threads, 2) << "a pool of one thread has none to give";
  std::atomic<bool> stop{false}, background_busy{false};
  std::thread background([&] {
    in_background([&] {
      // One long loop of short pieces, as a render's rows are, cut short once the normal
      // loop is done.
      parallel_chunks(std::size_t(1) << 30, 1, [&](std::size_t, std::size_t) {
        background_busy.store(true);
        if (stop.load()) tbb::task::current_context()->cancel_group_execution();
        else std::this_thread::sleep_for(std::chrono::microseconds(200));
      });
    });
  });
  while (!background_busy.load()) std::this_thread::yield();
  // Every piece waits until all of them run at once: the loop ends only when it holds
  // every thread of the pool; the wait's long limit only keeps a failure from hanging.
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  bool all_met = true;
  parallel_chunks(std::size_t(threads), 1, [&](std::size_t, std::size_t) {
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived >= threads; })) all_met = false;
  });
  stop.store(true);
  background.join();
  EXPECT_TRUE(all_met) << "a piece waited a minute for the others of the " << threads;
}

// The thread that runs background work yields its core too: it runs at the background
// niceness, while a thread of the process that runs no background work keeps its own.
TEST(InBackground, TheCallingThreadRunsAtTheBackgroundNiceness) {
  const auto niceness = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
  const int before = niceness();
  ASSERT_LT(before, kBackgroundNiceness) << "the test runs already at the background niceness";
  int during = before, after = before;
  std::thread background([&] {
    in_background([&] { during = niceness(); });
    after = niceness();
  });
  background.join();
  EXPECT_EQ(during, kBackgroundNiceness);
  EXPECT_EQ(after, kBackgroundNiceness) << "the thread keeps the niceness until it ends";
  EXPECT_EQ(niceness(), before) << "another thread of the process keeps its niceness";
}

// Work handed on to a thread of its own runs as its caller's does: in the background
// when the caller runs background work, at the normal priority when it does not.
TEST(InBackground, WorkHandedOnRunsAsItsCallerRuns) {
  EXPECT_FALSE(runs_in_background());
  bool handed_from_background = false, handed_from_normal = true, inside = false;
  std::thread background([&] {
    in_background([&] {
      inside = runs_in_background();
      std::thread(as_caller_runs([&] { handed_from_background = runs_in_background(); })).join();
    });
  });
  background.join();
  std::thread(as_caller_runs([&] { handed_from_normal = runs_in_background(); })).join();
  EXPECT_TRUE(inside);
  EXPECT_TRUE(handed_from_background) << "work handed on from the background ran at the normal priority";
  EXPECT_FALSE(handed_from_normal) << "work handed on from a normal thread ran in the background";
  int value = 0;
  bool after = true;
  std::thread([&] {
    value = in_background([] { return 7; });
    after = runs_in_background();
  }).join();
  EXPECT_EQ(value, 7) << "the background work's value comes back";
  EXPECT_FALSE(after) << "the mark outlived the background work";
}

// A waiter at the foreground gate goes on only once every render that raised it has
// lowered it again: with two raised it is held until both are lowered, and a gate that
// was never raised (or is clear again) lets it through at once.
TEST(ForegroundGate, HoldsTheWaiterUntilEveryRaiseIsLowered) {
  ForegroundGate gate;
  EXPECT_FALSE(gate.wait_until_clear()) << "a gate never raised held its waiter";
  std::atomic<bool> passed{false};
  gate.raise();
  std::optional<ForegroundWork> second(std::in_place, gate);
  bool held = false;
  std::thread waiter([&] {
    held = gate.wait_until_clear();
    passed.store(true);
  });
  // Either the waiter is held at the gate or it went through it.
  while (gate.waiting() == 0 && !passed.load()) std::this_thread::yield();
  EXPECT_FALSE(passed.load()) << "the waiter went through a raised gate";
  gate.lower();
  // Still held by the second raise.
  EXPECT_EQ(gate.waiting(), 1) << "one lowering of two let the waiter go";
  EXPECT_FALSE(passed.load());
  second.reset();
  waiter.join();
  EXPECT_TRUE(passed.load());
  EXPECT_TRUE(held) << "the waiter held at the gate says it went through at once";
  EXPECT_EQ(gate.waiting(), 0);
  EXPECT_FALSE(gate.wait_until_clear()) << "a gate clear again held its waiter";
}

}  // namespace
}  // namespace tintaver

// Work run in the background arena gives the pool's threads up to work of normal
// priority: while a background loop keeps every thread of the pool busy, a loop of
// normal priority whose pieces each wait until as many pieces run at once as the pool
// has threads still gets them all; and the thread that runs background work yields
// its core at the system's level too.
#include "util/parallel.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tbb/task.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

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
        if (stop.load())
          tbb::task::current_context()->cancel_group_execution();
        else
          std::this_thread::sleep_for(std::chrono::microseconds(200));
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

// Every cell of a wavefront runs once, after the cell above it and the cell before it:
// each cell sums what those two left, so a cell run too early, twice or never shows in
// the grid's sums, which must be the binomial counts of paths to each cell. On grids of
// one cell, one row, one column and many of each, on the whole pool and on one thread.
TEST(ParallelWavefront, EachCellRunsOnceAfterTheCellsAboveAndBeforeIt) {
  for (const int threads : {1, tbb::this_task_arena::max_concurrency()})
    for (const auto& [rows, cols] : {std::pair<std::size_t, std::size_t>{1, 1}, {1, 40}, {40, 1}, {37, 23}}) {
      SCOPED_TRACE(::testing::Message() << rows << " x " << cols << " on " << threads << " threads");
      std::vector<std::uint64_t> paths(rows * cols, 0);
      std::vector<std::atomic<int>> ran(rows * cols), after_ran(rows * cols);
      std::atomic<bool> early_after{false};
      tbb::task_arena arena(threads);
      arena.execute([&] {
        parallel_wavefront(
            rows, cols,
            [&](std::size_t i, std::size_t k) {
              const std::uint64_t above = i > 0 ? paths[(i - 1) * cols + k] : 0;
              const std::uint64_t before = k > 0 ? paths[i * cols + k - 1] : 0;
              paths[i * cols + k] = i == 0 && k == 0 ? 1 : above + before;
              ran[i * cols + k].fetch_add(1);
            },
            [&](std::size_t i, std::size_t k) {
              if (ran[i * cols + k].load() != 1) early_after.store(true);
              after_ran[i * cols + k].fetch_add(1);
            });
      });
      EXPECT_FALSE(early_after.load()) << "a cell's after step ran before the cell";
      for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t k = 0; k < cols; ++k) {
          std::uint64_t choose = 1;  // (i + k) choose k
          for (std::size_t j = 1; j <= k; ++j) choose = choose * (i + j) / j;
          ASSERT_EQ(paths[i * cols + k], choose) << i << "," << k;
          ASSERT_EQ(ran[i * cols + k].load(), 1) << i << "," << k;
          ASSERT_EQ(after_ran[i * cols + k].load(), 1) << i << "," << k;
        }
    }
}

// A cell whose thread is held up (as a thread that loses its core on a busy machine
// is) holds up only the cells behind it: on two threads, the first row's second cell
// waits until the third row's first cell has run, which needs the other thread to go
// on down the first column instead of waiting for the held cell. The wait's long limit
// only keeps a failure from hanging.
TEST(ParallelWavefront, AHeldCellHoldsUpOnlyTheCellsBehindIt) {
  std::mutex m;
  std::condition_variable cv;
  bool third_row_began = false, met = false;
  tbb::task_arena arena(2);
  arena.execute([&] {
    parallel_wavefront(
        4, 3,
        [&](std::size_t i, std::size_t k) {
          std::unique_lock lock(m);
          if (i == 2 && k == 0) {
            third_row_began = true;
            cv.notify_all();
          }
          if (i == 0 && k == 1)
            met = cv.wait_for(lock, std::chrono::seconds(60), [&] { return third_row_began; });
        },
        [](std::size_t, std::size_t) {});
  });
  EXPECT_TRUE(met) << "the cells of the first column waited for a cell they do not follow";
}

}  // namespace
}  // namespace tintaver

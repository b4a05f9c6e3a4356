// The process-wide data-parallel pool (oneTBB). Work is split into fixed pieces so
// that results never depend on the number of threads: each piece writes only its
// own outputs and any reduction combines pieces in index order.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace tintaver {

// The scheduling niceness a background thread runs at: the system gives it a tenth of
// a core's time where a thread of the default niceness wants the same core.
inline constexpr int kBackgroundNiceness = 10;

// Raises the calling thread's niceness to kBackgroundNiceness (never lowers it). An
// unprivileged process cannot lower it again: the thread keeps it until it ends.
void lower_thread_priority();

// Marks the calling thread as running background work for its lifetime.
class BackgroundMark {
 public:
  BackgroundMark();
  ~BackgroundMark();
  BackgroundMark(const BackgroundMark&) = delete;
  BackgroundMark& operator=(const BackgroundMark&) = delete;

 private:
  bool was_;
};

// Runs `work` on the calling thread, a thread of its own that ends after it, in an
// arena of low priority: the pool's threads join its parallel pieces only while no
// work of normal priority (the view's renders) wants them, and go back to that work at
// the end of the piece they are on. The calling thread itself, which runs the pieces
// no pool thread takes and the work's serial steps (reading and writing files), yields
// its core to the view's threads as well.
template <typename Work>
decltype(auto) in_background(Work&& work) {
  lower_thread_priority();
  tbb::task_arena arena(tbb::task_arena::automatic, 1, tbb::task_arena::priority::low);
  return arena.execute([&]() -> decltype(auto) {
    const BackgroundMark mark;
    return work();
  });
}

// Whether the calling thread runs work of in_background now.
bool runs_in_background();

// `work` made to run, on the thread it is handed to, as the calling thread's work runs:
// in the background when the caller is in it, so that a table an export starts on a
// thread of its own yields to the view as the export does.
template <typename Work>
auto as_caller_runs(Work work) {
  return [background = runs_in_background(), work = std::move(work)]() mutable -> decltype(auto) {
    if (background) return in_background(work);
    return work();
  };
}

// The mark the view's renders raise while they run. Background work (an export) looks at
// it between its steps and waits while it is raised, so that a render of the view does
// not share the pool with a step of the export begun beside it; the step the export is
// on when the mark goes up runs to its end.
class ForegroundGate {
 public:
  // One more render of the view in flight.
  void raise();
  // One fewer; the last one lets the waiting work go on.
  void lower();
  // Returns once no render of the view is in flight; true when it had to wait.
  bool wait_until_clear();
  // How many threads wait_until_clear holds now.
  int waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable clear_;
  int raised_ = 0;
  int waiting_ = 0;
};

// The process's one gate, shared by the view's workers and the exports.
ForegroundGate& foreground_gate();

// Holds `gate` raised for its lifetime.
class ForegroundWork {
 public:
  explicit ForegroundWork(ForegroundGate& gate) : gate_(gate) { gate_.raise(); }
  ~ForegroundWork() { gate_.lower(); }
  ForegroundWork(const ForegroundWork&) = delete;
  ForegroundWork& operator=(const ForegroundWork&) = delete;

 private:
  ForegroundGate& gate_;
};

// Calls body(begin, end) over [0, n) in pieces of at most `grain` items, in parallel.
template <typename Body>
void parallel_chunks(std::size_t n, std::size_t grain, Body&& body) {
  if (n == 0) return;
  if (grain == 0) grain = 1;
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, n, grain),
      [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); }, tbb::simple_partitioner());
}

// Calls body(row) for every row in [0, rows), rows spread over the pool.
template <typename Body>
void parallel_rows(std::size_t rows, Body&& body) {
  parallel_chunks(rows, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) body(r);
  });
}

// Runs cell(i, k) for every cell of a grid of `rows` x `cols`, each once the cell above
// it, (i - 1, k), and the cell before it, (i, k - 1), have run: work whose every piece
// needs the results of those two, such as rows whose every pixel is predicted from the
// row above and the pixel before it. No thread waits for another: the thread that
// finishes a cell's last predecessor hands the cell to the pool, and a thread with
// nothing ready goes back to the pool, so a thread that loses its core on a busy
// machine holds up only the cells behind it, not the cores of the threads waiting.
// after(i, k) runs on the cell's thread once the cells that follow it are handed on:
// work on the cell's results that no other cell needs.
template <typename Cell, typename After>
void parallel_wavefront(std::size_t rows, std::size_t cols, Cell&& cell, After&& after) {
  if (rows == 0 || cols == 0) return;
  // How many of each cell's predecessors have not run yet.
  std::vector<std::atomic<std::uint8_t>> waiting(rows * cols);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t k = 0; k < cols; ++k)
      waiting[i * cols + k].store(static_cast<std::uint8_t>((i > 0) + (k > 0)), std::memory_order_relaxed);
  const std::size_t first = 0;
  tbb::parallel_for_each(&first, &first + 1, [&](std::size_t at, tbb::feeder<std::size_t>& feeder) {
    const std::size_t i = at / cols, k = at % cols;
    cell(i, k);
    // The cell below is handed on last, so that this thread goes on with it, down the
    // rows whose results it holds in its cache, and a thread that steals takes the one
    // beside it.
    if (k + 1 < cols && waiting[at + 1].fetch_sub(1, std::memory_order_acq_rel) == 1) feeder.add(at + 1);
    if (i + 1 < rows && waiting[at + cols].fetch_sub(1, std::memory_order_acq_rel) == 1)
      feeder.add(at + cols);
    after(i, k);
  });
}

// Makes items 0 … n−1 in parallel with make(i) and hands each to use(i, item) on one
// thread at a time, in index order, with a bounded number of items in flight: for
// work whose pieces are independent but whose results must leave in order (a file).
template <typename Make, typename Use>
void parallel_in_order(std::size_t n, Make&& make, Use&& use) {
  using Item = std::invoke_result_t<Make&, std::size_t>;
  if (n == 0) return;
  std::size_t next = 0;
  const auto in_flight = static_cast<std::size_t>(2 * tbb::this_task_arena::max_concurrency());
  tbb::parallel_pipeline(in_flight,
                         tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                                             [&](tbb::flow_control& fc) -> std::size_t {
                                                               if (next == n) {
                                                                 fc.stop();
                                                                 return n;
                                                               }
                                                               return next++;
                                                             }) &
                             tbb::make_filter<std::size_t, std::pair<std::size_t, Item>>(
                                 tbb::filter_mode::parallel,
                                 [&](std::size_t i) { return std::pair<std::size_t, Item>(i, make(i)); }) &
                             tbb::make_filter<std::pair<std::size_t, Item>, void>(
                                 tbb::filter_mode::serial_in_order, [&](std::pair<std::size_t, Item> made) {
                                   use(made.first, std::move(made.second));
                                 }));
}

// A deterministic parallel sum: fixed pieces of `grain` items are summed in order
// and the piece sums are added in piece order.
template <typename T, typename Item>
T parallel_sum(std::size_t n, std::size_t grain, Item&& item) {
  if (n == 0) return T{};
  if (grain == 0) grain = 1;
  const std::size_t pieces = (n + grain - 1) / grain;
  std::vector<T> partial(pieces, T{});
  parallel_chunks(pieces, 1, [&](std::size_t pb, std::size_t pe) {
    for (std::size_t p = pb; p < pe; ++p) {
      T acc{};
      const std::size_t end = (p + 1) * grain < n ? (p + 1) * grain : n;
      for (std::size_t i = p * grain; i < end; ++i) acc += item(i);
      partial[p] = acc;
    }
  });
  T total{};
  for (const T& v : partial) total += v;
  return total;
}

}  // namespace tintaver

// The process-wide data-parallel pool (oneTBB). Work is split into fixed pieces so
// that results never depend on the number of threads: each piece writes only its
// own outputs and any reduction combines pieces in index order.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>
#include <vector>

namespace tintaver {

// Calls body(begin, end) over [0, n) in pieces of at most `grain` items, in parallel.
template <typename Body>
void parallel_chunks(std::size_t n, std::size_t grain, Body&& body) {
  if (n == 0) return;
  if (grain == 0) grain = 1;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                    [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); },
                    tbb::simple_partitioner());
}

// Calls body(row) for every row in [0, rows), rows spread over the pool.
template <typename Body>
void parallel_rows(std::size_t rows, Body&& body) {
  parallel_chunks(rows, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) body(r);
  });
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

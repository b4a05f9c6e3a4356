// A view worker's stage caches keep at most its own bound of outputs a stage, whatever
// the preferences ask for: the draft worker one, the clean worker as many as asked
// and as fit in its bytes.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "app/view_renders.hpp"
#include "film_simulation/pipeline.hpp"

namespace tintaver::app {
namespace {

std::vector<std::size_t> capacities(const std::vector<std::shared_ptr<film_simulation::StageCache>>& caches) {
  std::vector<std::size_t> out;
  for (const auto& cache : caches) out.push_back(cache->capacity());
  return out;
}

// The capacities of the caches of a pipeline made for `entries` a stage, then resized
// to `resized` when given.
std::vector<std::size_t> made_for(std::size_t entries, std::optional<std::size_t> resized = std::nullopt) {
  auto pipeline = film_simulation::create_pipeline(entries);
  if (resized)
    for (auto& stage : pipeline->stages()) stage->resize_cache(*resized);
  return capacities(pipeline->cache_handles());
}

TEST(ViewWorker, EachStageKeepsTheFewerOfTheAskedAndTheWorkersOwnOutputs) {
  constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::size_t bound, at_start, asked_later, kept_at_start, kept_later;
  };
  for (const Case& c : {Case{kDraftCacheEntries, 4, 8, 1, 1}, Case{kUnbounded, 4, 8, 4, 8},
                        Case{kUnbounded, 1, 3, 1, 3}, Case{2, 1, 6, 1, 2}}) {
    SCOPED_TRACE(testing::Message() << "bound " << c.bound << ", asked " << c.at_start << " then " << c.asked_later);
    ViewWorker worker(true, c.bound);
    worker.start(c.at_start, std::make_shared<RepaintSignal>());
    ASSERT_NE(worker.caches(), nullptr);
    const std::vector<std::shared_ptr<film_simulation::StageCache>> caches = *worker.caches();
    ASSERT_FALSE(caches.empty());
    EXPECT_EQ(capacities(caches), made_for(c.kept_at_start));
    worker.set_cache_entries(c.asked_later);
    // The worker takes its requests in order and ends only after the last one.
    worker.stop();
    EXPECT_EQ(capacities(caches), made_for(c.kept_at_start, c.kept_later));
  }
}

// A bound set on a running worker trims its caches at once and a wider one gives the
// outputs asked for back, never more: the clean worker's byte bound steps its outputs
// down after a render of a large picture and up again for a new source.
TEST(ViewWorker, ANewBoundTrimsTheCachesAndAWiderOneGivesBackWhatWasAsked) {
  ViewWorker worker(true, std::numeric_limits<std::size_t>::max());
  worker.start(4, std::make_shared<RepaintSignal>());
  ASSERT_NE(worker.caches(), nullptr);
  const std::vector<std::shared_ptr<film_simulation::StageCache>> caches = *worker.caches();
  worker.bound_entries(2);
  EXPECT_EQ(worker.kept_entries(), 2u);
  worker.set_cache_entries(3);
  EXPECT_EQ(worker.kept_entries(), 2u) << "the bound holds over a later ask";
  worker.bound_entries(std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(worker.kept_entries(), 3u);
  worker.bound_entries(1);
  worker.stop();
  EXPECT_EQ(capacities(caches), made_for(4, 1));
}

// The clean worker keeps as many looks as fit in its bytes, from its first render of a
// source on: a look of the 24-megapixel still at half size (288 MB) is kept alone, so
// that the next look's outputs take its memory instead of fresh pages.
TEST(ViewWorker, TheCleanWorkerKeepsTheLooksThatFitItsBytes) {
  constexpr std::size_t MB = std::size_t{1} << 20;
  struct Case {
    std::size_t cache_bytes, looks_held, kept, fitting;
  };
  for (const Case& c : {Case{288 * MB, 1, 4, 1}, Case{72 * MB, 1, 4, 4}, Case{144 * MB, 2, 4, 4},
                        Case{300 * MB, 2, 4, 3}, Case{576 * MB, 2, 2, 1}, Case{72 * MB, 1, 2, 2},
                        Case{4096 * MB, 1, 4, 1}, Case{0, 0, 4, 4}}) {
    SCOPED_TRACE(testing::Message() << c.cache_bytes / MB << " MB for " << c.looks_held << " looks, kept "
                                    << c.kept);
    EXPECT_EQ(clean_looks_fitting(c.cache_bytes, c.looks_held, c.kept), c.fitting);
  }
}

TEST(ViewWorker, OnlyAProbedWorkerHandsOutItsCaches) {
  ViewWorker draft(false, kDraftCacheEntries), clean(true, 4);
  EXPECT_EQ(clean.caches(), nullptr) << "no caches before the worker starts";
  draft.start(4, std::make_shared<RepaintSignal>());
  clean.start(4, std::make_shared<RepaintSignal>());
  ASSERT_NE(draft.caches(), nullptr);
  EXPECT_TRUE(draft.caches()->empty());
  EXPECT_EQ(draft.runs(), nullptr);
  ASSERT_NE(clean.caches(), nullptr);
  EXPECT_FALSE(clean.caches()->empty());
  EXPECT_NE(clean.runs(), nullptr);
}

}  // namespace
}  // namespace tintaver::app

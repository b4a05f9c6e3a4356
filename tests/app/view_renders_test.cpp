// A view worker's stage caches keep the outputs a stage the preferences ask for, and
// only the clean worker hands its caches out for the probe.
#include "app/view_renders.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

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

// Each stage keeps the outputs the preferences ask for, at the worker's start and after
// a later ask, however many that is.
TEST(ViewWorker, EachStageKeepsTheOutputsAsked) {
  struct Case {
    std::size_t at_start, asked_later;
  };
  for (const Case& c : {Case{4, 8}, Case{4, 2}, Case{1, 3}, Case{16, 16}}) {
    SCOPED_TRACE(testing::Message() << "asked " << c.at_start << " then " << c.asked_later);
    ViewWorker worker(true);
    worker.start(c.at_start, std::make_shared<RepaintSignal>());
    ASSERT_NE(worker.caches(), nullptr);
    const std::vector<std::shared_ptr<film_simulation::StageCache>> caches = *worker.caches();
    ASSERT_FALSE(caches.empty());
    EXPECT_EQ(capacities(caches), made_for(c.at_start));
    worker.set_cache_entries(c.asked_later);
    // The worker takes its requests in order and ends only after the last one.
    worker.stop();
    EXPECT_EQ(capacities(caches), made_for(c.at_start, c.asked_later));
  }
}

TEST(ViewWorker, OnlyAProbedWorkerHandsOutItsCaches) {
  ViewWorker draft(false), clean(true);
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

/*
 * Exercises the common stage base through a small stage that multiplies its input by a gain and
 * counts its runs. process looks for the output under a key made from the upstream key and the
 * settings, and calls run_cpu on a miss. The tests read the run count, the cache and weak pointers
 * to the outputs to tell hits, evictions and fresh runs apart. A second stage adds a hook inside
 * run_cpu to see which outputs are alive mid-run.
 */
#include "film_simulation/stage_trait.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tintaver::film_simulation {
namespace {

// gain goes into the hash, so changing it changes the stage's keys. is_noop stays false even for a
// gain of 1, which leaves the input unchanged.
struct CountingSettings : SettingsBase<CountingSettings> {
  static constexpr std::string_view kName = "Counting";
  float gain = 2.0f;
  bool is_noop() const { return false; }
  void hash_fields(HashStream& h) const { h.f32(gain); }
};

// A stage whose CPU path doubles its input and counts its runs.
class CountingStage : public StageBase<CountingSettings> {
 public:
  using StageBase::StageBase;
  // Cache hits leave this alone, so it counts real work.
  int runs = 0;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext&, const ImageFrame& input) override {
    ++runs;
    ImageFrame out = copy_frame(input);
    for (float& v : out.samples()) v *= settings_.gain;
    return CpuAnswer(std::move(out));
  }
};

StageFrame one_pixel(float v) {
  ImageFrame f(1, 1, 3);
  for (float& s : f.samples()) s = v;
  return StageFrame(std::move(f));
}

TEST(StageSkeleton, CachesOutputsUnderTheChainKey) {
  CountingStage stage(2);
  RunContext ctx;
  auto a = stage.process(ctx, one_pixel(1), 7, {});
  auto b = stage.process(ctx, one_pixel(1), 7, {});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);  // the identical shared output
  EXPECT_EQ(stage.runs, 1);
  EXPECT_TRUE(stage.cache_contains(stage.chain_key(7)));
  // Same pixel, new upstream key: the cache goes by the key and not the pixels, so the stage runs
  // again.
  auto c = stage.process(ctx, one_pixel(1), 8, {});
  EXPECT_EQ(stage.runs, 2);
  EXPECT_EQ((*c)->host().at(0, 0, 0), 2.0f);
}

// A stage whose CPU path calls `during_run` before it makes its output.
class WatchedStage : public CountingStage {
 public:
  using CountingStage::CountingStage;
  // While empty it is skipped, so the runs that fill the cache need no hook.
  std::function<void()> during_run;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override {
    if (during_run) during_run();
    return CountingStage::run_cpu(ctx, input);
  }
};

// A full cache lets its oldest output go before a new one is made, so that the new
// output can take its memory; the newer outputs stay, and a key already held evicts
// nothing.
TEST(StageSkeleton, AFullCacheLetsItsOldestOutputGoBeforeMakingANewOne) {
  WatchedStage stage(2);
  RunContext ctx;
  // Weak, so that the test does not keep outputs alive itself; the shared pointer from process is
  // gone by the end of the push_back statement.
  std::vector<std::weak_ptr<const StageFrame>> made;
  for (std::uint64_t key : {1, 2}) made.push_back(*stage.process(ctx, one_pixel(1), key, {}));
  std::vector<bool> alive;
  stage.during_run = [&] {
    alive.clear();
    for (const auto& w : made) alive.push_back(!w.expired());
  };
  // The third pointer is pushed after process returns, so the hook sees two entries in made and
  // alive gets two flags.
  made.push_back(*stage.process(ctx, one_pixel(1), 3, {}));
  EXPECT_EQ(alive, (std::vector<bool>{false, true})) << "the oldest output goes first, the newer one stays";
  EXPECT_TRUE(stage.cache_contains(stage.chain_key(3)));
  EXPECT_TRUE(stage.cache_contains(stage.chain_key(2)));
  stage.set_caching(false);
  (void)stage.process(ctx, one_pixel(1), 4, {});
  EXPECT_EQ(alive, (std::vector<bool>{false, true, true})) << "a cache switched off evicts nothing";
  stage.set_caching(true);
  // Keys 2 and 3 are stored and 4 was not, so a capacity of 3 leaves one free place for 5.
  stage.resize_cache(3);
  made.push_back(*stage.process(ctx, one_pixel(1), 5, {}));
  EXPECT_EQ(alive, (std::vector<bool>{false, true, true})) << "a cache with room evicts nothing";
  EXPECT_EQ(stage.cache_handle()->size(), 3u);
}

TEST(StageSkeleton, CachingOffRunsEveryTimeAndStoresNothing) {
  CountingStage stage(2);
  RunContext ctx;
  (void)stage.process(ctx, one_pixel(1), 1, {});
  stage.set_caching(false);
  (void)stage.process(ctx, one_pixel(1), 1, {});
  (void)stage.process(ctx, one_pixel(1), 2, {});
  // One run with the cache on and two with it off, the first of those for a key already stored.
  EXPECT_EQ(stage.runs, 3);
  EXPECT_FALSE(stage.cache_contains(stage.chain_key(2)));
  stage.set_caching(true);  // entries stored before the switch are visible again
  (void)stage.process(ctx, one_pixel(1), 1, {});
  EXPECT_EQ(stage.runs, 3);
}

TEST(StageSkeleton, SettingsExchangeCopiesAndKeysFollowTheRecord) {
  CountingStage stage(1);
  CountingSettings s;
  // -0 and 0 compare equal, so they must hash alike, or equal settings would miss the cache.
  s.gain = -0.0f;
  CountingSettings z;
  z.gain = 0.0f;
  EXPECT_EQ(s.chain_key(5), z.chain_key(5));
  EXPECT_EQ(s.settings_hash(), z.settings_hash());
  stage.set_settings(s);
  EXPECT_EQ(stage.chain_key(5), s.chain_key(5));
  // Resets the stage's own record through the untyped access, so the default gain shows up in
  // settings().
  stage.settings_any_mut().reset_to_default();
  EXPECT_EQ(stage.settings().gain, 2.0f);
  EXPECT_EQ(stage.default_settings()->settings_hash(), CountingSettings{}.settings_hash());
  stage.resize_cache(0);
  EXPECT_EQ(stage.cache_handle()->capacity(), 1u);
}

}  // namespace
}  // namespace tintaver::film_simulation

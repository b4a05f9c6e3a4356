/*
 * Drives the whole film pipeline on a tiny frame and checks its order, caching, settings and final
 * conversion. A run takes a shared input frame through twelve stages, each paired by index with a
 * settings object whose chain key folds in the key of the stage before it. Those keys decide what
 * the stage caches can serve again, and the run log maps a caller's run key to the cached output
 * it left. Edited settings are handed to the stages before the next run. The remaining tests cover
 * the byte quantiser and the text of the timing report.
 */
#include "film_simulation/pipeline.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "film_simulation/stages/exposure/exposure_stage.hpp"
#include "film_simulation/stages/grain/grain_stage.hpp"
#include "film_simulation/stages/optical/optical_stage.hpp"

namespace tintaver::film_simulation {
namespace {

// The 4 x 6 x 3 frame has 72 samples, so sample i is i / 72, from 0 to 71/72. All are distinct and
// below 1, which lets tests work out an expected value from a pixel's position.
StageOutput small_input() {
  ImageFrame f(4, 6, 3);
  for (std::size_t i = 0; i < f.size(); ++i) f.data()[i] = static_cast<float>(i) / 72.0f;
  return share_host(std::move(f));
}

// The position in this list is the stage index used by the tests below: 5 is optical effects, 6
// film density and 7 grain.
const std::vector<std::string> kStageNames = {"Stage 1: Exposure Adjustment", "Stage 1.5: Selective",
                                              "Stage 1.6: Colorize",          "HDR Compression",
                                              "Stage 2: Spectral Upsampling", "Stage 3: Optical Effects",
                                              "Stage 6: Film Density",        "Stage 7: Grain",
                                              "Stage 8: Enlarger Projection", "Stage 9: Paper Development",
                                              "Stage 10: Scanner Conversion", "Sharpen"};

TEST(Pipeline, HoldsTheTwelveStagesInOrderWithOneTimingEach) {
  auto p = create_pipeline(2);
  ASSERT_EQ(p->stages().size(), kStageCount);
  // Stages and settings are parallel lists. A settings object out of place would be handed to the
  // wrong stage, so both names are checked at each index.
  for (std::size_t i = 0; i < kStageCount; ++i) {
    EXPECT_EQ(p->stages()[i]->name(), kStageNames[i]);
    EXPECT_EQ(p->settings()[i]->name(), kStageNames[i]);
  }
  RunContext ctx;
  auto run = p->run_stages(ctx, small_input(), FinishMode::Float);
  ASSERT_TRUE(run) << run.message();
  const auto& outcome = std::get<FrameOutcome>(*run);
  ASSERT_EQ(outcome.timings.size(), kStageCount);
  for (std::size_t i = 0; i < kStageCount; ++i) EXPECT_EQ(outcome.timings[i].label, kStageNames[i]);
  // With default settings the samples come out exactly as they went in, so the tests here can use
  // the input as the expected output.
  EXPECT_EQ(outcome.frame->host(), small_input()->host());
}

TEST(Pipeline, PresetCancelStopsBeforeAnyProgress) {
  auto p = create_pipeline(1);
  RunContext ctx;
  // The flag is already true when the run starts, so the run must look at it before it reports the
  // first stage.
  ctx.control.cancel = std::make_shared<std::atomic<bool>>(true);
  int progress_calls = 0;
  ctx.control.progress = [&](std::string_view, std::size_t, std::size_t) { ++progress_calls; };
  auto run = p->finish_float(ctx, small_input());
  ASSERT_FALSE(run);
  EXPECT_EQ(run.message(), "Processing cancelled");
  EXPECT_EQ(progress_calls, 0);
}

TEST(Pipeline, UnchangedSecondRunIsServedFromTheCaches) {
  auto p = create_pipeline(2);
  RunContext ctx;
  auto input = small_input();
  auto first = p->run_stages(ctx, input, FinishMode::Float);
  auto second = p->run_stages(ctx, input, FinishMode::Float);
  ASSERT_TRUE(first && second);
  // The frame handles are compared, not just the samples: the second run has to return the very
  // frame the first one made, which a recomputation with equal values would not satisfy.
  EXPECT_EQ(std::get<FrameOutcome>(*first).frame, std::get<FrameOutcome>(*second).frame);
}

// A run leaves its last output in a stage cache; filed under a run key, the probe finds
// it while that cache holds the output, for that key only, and no longer once evicted.
TEST(Pipeline, RunsFileTheirCachedOutputForTheProbe) {
  auto p = create_pipeline(1);
  RunLog& log = *p->run_log();
  // Before the first run there is no cached output to name, so the optional is empty.
  EXPECT_FALSE(p->last_cached_output());
  auto input = small_input();
  RunContext ctx;
  ASSERT_TRUE(p->run_stages(ctx, input, FinishMode::Float));
  const std::optional<CachedOutput> first = p->last_cached_output();
  ASSERT_TRUE(first);
  EXPECT_LT(first->stage, kStageCount);
  // The 7 is a run key picked by the caller; the log ties it to the stage and cache key where the
  // output lies.
  log.file(7, *first);
  EXPECT_TRUE(served_from_caches(log, p->cache_handles(), 7));
  EXPECT_FALSE(served_from_caches(log, p->cache_handles(), 8));
  EXPECT_FALSE(served_from_caches(log, {}, 7));               // the caches are not known
  ASSERT_TRUE(p->run_stages(ctx, input, FinishMode::Float));  // served from the caches: the same place
  EXPECT_EQ(p->last_cached_output(), first);

  // Changing the exposure gives the output a new cache key. The edit reaches the stages through
  // hand_settings, which takes a snapshot of the edited settings, so it has to come before the
  // run.
  p->stage_settings<ExposureSettings>().input_ev = 1.0f;
  p->hand_settings(*p->snapshot());
  ASSERT_TRUE(p->run_stages(ctx, input, FinishMode::Float));
  ASSERT_TRUE(p->last_cached_output());
  EXPECT_NE(p->last_cached_output()->key, first->key);
  log.file(8, *p->last_cached_output());
  EXPECT_TRUE(served_from_caches(log, p->cache_handles(), 8));
  EXPECT_FALSE(served_from_caches(log, p->cache_handles(), 7));  // one entry per cache: evicted
  // With the caches emptied, run 8 can no longer be served: a filed entry counts only while a
  // cache still holds its output.
  p->clear_caches();
  EXPECT_FALSE(served_from_caches(log, p->cache_handles(), 8));
}

TEST(Pipeline, TheRunLogKeepsTheNewestEntries) {
  RunLog log;
  // The bound is inclusive, so one entry more than the log holds is filed, and run 0, the oldest,
  // drops out.
  for (std::uint64_t run = 0; run <= kRunLogEntries; ++run) log.file(run, {1, run});
  EXPECT_FALSE(log.find(0));
  EXPECT_EQ(log.find(1), (CachedOutput{1, 1}));
  log.file(1, {2, 9});  // filed again: replaced, and newest
  EXPECT_EQ(log.find(1), (CachedOutput{2, 9}));
  // Run 1 was filed again and moved to the newest place, so run 2 is now the oldest and is the one
  // this entry pushes out.
  log.file(kRunLogEntries + 1, {1, 0});
  EXPECT_TRUE(log.find(1));
  EXPECT_FALSE(log.find(2));
}

TEST(Pipeline, ChangingAnEarlierNoopStageChangesLaterKeys) {
  auto p = create_pipeline(2);
  // The key of stage 5 is fed into stage 6, with 42 standing for whatever came before them.
  auto before = p->settings()[6]->chain_key(p->settings()[5]->chain_key(42));
  p->stage_settings<OpticalSettings>().film_format_mm = 24.0f;
  // The new film format leaves the optical stage a no-op, yet the key after it must differ. Later
  // keys follow the settings themselves and not whether the stage touches the frame.
  ASSERT_TRUE(p->settings()[5]->is_noop());
  auto after = p->settings()[6]->chain_key(p->settings()[5]->chain_key(42));
  EXPECT_NE(before, after);
  EXPECT_NE(p->settings()[6]->chain_key(1), p->settings()[6]->chain_key(2));
  // Hashing the same settings twice must give the same value, or an unchanged run would miss its
  // caches.
  EXPECT_EQ(p->settings()[6]->settings_hash(), p->settings()[6]->settings_hash());
}

TEST(Pipeline, SnapshotRestoresEntryByEntry) {
  auto p = create_pipeline(1);
  p->stage_settings<OpticalSettings>().film_format_mm = 60.0f;
  auto snap = p->snapshot();
  // The second pipeline starts from defaults, so its optical hash can match the snapshot only if
  // the 60 mm format was really restored.
  auto q = create_pipeline(1);
  q->restore_snapshot(*snap);
  for (std::size_t i = 0; i < kStageCount; ++i)
    EXPECT_EQ(q->settings()[i]->settings_hash(), (*snap)[i]->settings_hash());
}

TEST(PipelineDeathTest, BrokenInvariantsStopWithTheirSentences) {
  // In this style GoogleTest runs the test binary afresh for each death statement instead of only
  // forking, which matters when the process may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto p = create_pipeline(1);
  ExposureSettings exposure;
  EXPECT_DEATH(p->stages()[7]->set_settings(exposure),
               "stage 'Stage 7: Grain' was handed 'Stage 1: Exposure Adjustment' settings");
  // Eleven settings are one short of the twelve stages. They are clones, so the pipeline keeps its
  // own objects.
  std::vector<std::unique_ptr<StageSettings>> eleven;
  for (std::size_t i = 0; i < 11; ++i) eleven.push_back(p->settings()[i]->clone_box());
  EXPECT_DEATH(p->restore_snapshot(eleven), "a snapshot restores into the pipeline it was taken from");
}

TEST(Pipeline, TapLinesPrintEvenWhenTheVariableIsEmpty) {
  auto p = create_pipeline(1);
  RunContext ctx;
  setenv("TINTAVER_TAP", "", 1);
  ::testing::internal::CaptureStderr();
  auto run = p->run_stages(ctx, small_input(), FinishMode::Float);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The variable is cleared before any assertion can leave the test, so a failure here does not
  // make later tests print taps.
  unsetenv("TINTAVER_TAP");
  ASSERT_TRUE(run);
  // Centre pixel of a 4 x 6 frame is row 2, column 3: samples 45, 46, 47 of 72.
  EXPECT_NE(err.find("TAP Stage 1: Exposure Adjustment   0.62500   0.63889   0.65278\n"), std::string::npos)
      << err;
  // Sharpen is the last stage, so finding its line shows that the taps go on to the end of the
  // run.
  EXPECT_NE(err.find("TAP Sharpen"), std::string::npos);
}

TEST(Pipeline, FinishersGiveBytesAndFloats) {
  auto p = create_pipeline(1);
  RunContext ctx;
  auto bytes = p->finish_bytes(ctx, small_input());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->width, 6u);
  EXPECT_EQ(bytes->height, 4u);
  // Sample 45/72 = 0.625 -> 159.375 truncates to 159; alpha is 255.
  const std::size_t centre = (2 * 6 + 3) * 4;
  EXPECT_EQ(bytes->pixels[centre], 159);
  EXPECT_EQ(bytes->pixels[centre + 3], 255);
  auto floats = p->finish_float(ctx, small_input());
  ASSERT_TRUE(floats);
  // The float finisher returns the samples unquantised, so they equal the input exactly and are
  // not rounded to 255 levels.
  EXPECT_EQ(*floats, small_input()->host());
}

TEST(Quantise, ClampsTruncatesAndSendsNanToZero) {
  ImageFrame f(1, 4, 3);
  // Levels are value x 255 cut down to a whole number: 0.999 gives 254.745 and so 254, 0.5 gives
  // 127, 0.0039 gives 0.9945 and so 0, and 0.004 gives 1.02 and so 1.
  const float values[] = {-1.0f, 0.999f, 2.0f, std::nanf(""), 0.5f, 1.0f, 0.0f, 0.0039f, 0.004f, 1, 1, 1};
  std::copy(std::begin(values), std::end(values), f.data());
  auto bytes = quantise_to_bytes(StageFrame(std::move(f)));
  ASSERT_TRUE(bytes);
  // Three samples become four bytes, so each fourth value here is the opaque alpha and not a
  // converted sample.
  const std::uint8_t expected[] = {0, 254, 255, 255, 0, 127, 255, 255, 0, 0, 1, 255, 255, 255, 255, 255};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes->pixels[i], expected[i]) << i;
}

// Every level of a three-channel frame (its own loop) and of a four-channel one is
// quantise_level's, for values across and beyond the range and the odd ones.
TEST(Quantise, EveryChannelCountGivesTheLevelsOfOneValue) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {-0.0f,           0.0f,   -inf,    inf,  std::nanf(""), 1.0f,
                               255.5f / 255.0f, 1e-30f, -1e-30f, 1e30f};
  // The ramp runs from -0.05 to about 1.10 in steps of 1/2600, roughly ten to a level, so it
  // crosses every level boundary as well as both clamps.
  for (int i = 0; i < 3000; ++i) values.push_back(static_cast<float>(i) / 2600.0f - 0.05f);
  for (const std::size_t channels : {std::size_t{3}, std::size_t{4}}) {
    // The pixel count is rounded up, and the modulo below fills the spare samples from the start
    // of the list. The 3010 values make 1004 pixels of three channels or 753 of four.
    const std::size_t pixels = (values.size() + channels - 1) / channels;
    ImageFrame f(1, pixels, channels);
    for (std::size_t i = 0; i < pixels * channels; ++i) f.data()[i] = values[i % values.size()];
    // The frame is moved into the quantiser, so the inputs are copied first to compute the
    // expected levels from.
    const ImageFrame copy = f;
    auto bytes = quantise_to_bytes(StageFrame(std::move(f)));
    ASSERT_TRUE(bytes);
    for (std::size_t p = 0; p < pixels; ++p) {
      for (std::size_t k = 0; k < 3; ++k)
        ASSERT_EQ(bytes->pixels[p * 4 + k], quantise_level(copy.data()[p * channels + k]))
            << channels << " channels, pixel " << p << " channel " << k << ": "
            << copy.data()[p * channels + k];
      // Alpha is 255 for four-channel frames too: the fourth input sample does not reach the
      // output.
      ASSERT_EQ(bytes->pixels[p * 4 + 3], 255);
    }
  }
}

TEST(TimingReport, FormatsColumnsAndShares) {
  Timings t{{"Stage 1: Exposure Adjustment", std::chrono::milliseconds(30)},
            {"Quantise", std::chrono::microseconds(10'900)},
            {std::string(60, 'x'), std::chrono::milliseconds(0)}};
  // Times are cut to whole milliseconds before they are summed, so 10.9 ms counts as 10 and the
  // total is 40. The shares follow from those figures, 30/40 and 10/40. A label longer than its
  // column is printed whole and pushes the figures to the right.
  const std::string text = timing_report(t);
  EXPECT_EQ(text,
            "stages, 40 ms in total"
            "\n  Stage 1: Exposure Adjustment                            30 ms    75%"
            "\n  Quantise                                                10 ms    25%"
            "\n  " +
                std::string(60, 'x') + "     0 ms     0%");
  // A time of 999 microseconds shows as 0 ms, which makes the total 0 as well. The share must then
  // print as 0% and not come from a division by zero.
  EXPECT_EQ(timing_report({{"a", std::chrono::microseconds(999)}}),
            "stages, 0 ms in total\n  a" + std::string(51, ' ') + "     0 ms     0%");
}

}  // namespace
}  // namespace tintaver::film_simulation

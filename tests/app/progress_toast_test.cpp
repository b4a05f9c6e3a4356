// The progress toast's steps and estimate: equal shares before anything is measured,
// measured steps learning their durations, restarts on an earlier code, never 100 %.
#include "app/progress_toast.hpp"

#include <gtest/gtest.h>

namespace tintaver::app {
namespace {

using Clock = ProgressToast::Clock;
using std::chrono::milliseconds;

TEST(ProgressToast, UnmeasuredStepsShareTheBarEqually) {
  ProgressToast t;
  const auto t0 = Clock::now();
  EXPECT_FLOAT_EQ(toast_progress(t, t0), 1.0f);  // idle
  toast_step(t, 3, t0);
  toast_step(t, 4, t0 + milliseconds(100));
  // Step 3 ended after 0.1 s and counts that; the eleven others share 1/12 each.
  const float total = 0.1f + 11.0f / 12.0f;
  EXPECT_NEAR(toast_progress(t, t0 + milliseconds(100)), 0.1f / total, 1e-4f);
  EXPECT_FLOAT_EQ(t.durations[2], 0.1f);
}

TEST(ProgressToast, RepeatsChangeNothingAndAnEarlierCodeRestarts) {
  ProgressToast t;
  const auto t0 = Clock::now();
  toast_step(t, 5, t0);
  toast_step(t, 5, t0 + milliseconds(300));
  EXPECT_EQ(t.current_code, 5u);
  EXPECT_EQ(*t.step_start, t0);
  toast_step(t, 3, t0 + milliseconds(400));
  EXPECT_EQ(t.first_code, 3u);
  EXPECT_EQ(t.durations[4], 0.0f);  // a restart measures nothing
}

TEST(ProgressToast, LearnsByHalvingTheDifferenceAndStaysBelowTheEnd) {
  ProgressToast t;
  const auto t0 = Clock::now();
  toast_step(t, 14, t0);
  toast_learn(t, 2.0f);
  toast_learn(t, 1.0f);
  EXPECT_FLOAT_EQ(t.durations[13], 1.5f);
  EXPECT_FLOAT_EQ(toast_progress(t, t0 + std::chrono::seconds(60)), 0.99f);
  EXPECT_EQ(toast_icon(0), "?");
  EXPECT_EQ(toast_icon(14), "wave-triangle");
}

}  // namespace
}  // namespace tintaver::app

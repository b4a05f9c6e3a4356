/*
 * Tests the log's level filter, its behaviour while the process ends and the holding back of a
 * thread's lines, along with the choice of the program's mode from its arguments. The filter and
 * mode tests are plain calls on literal input. The held-line test captures both output streams and
 * depends on the order of its steps.
 */
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "cli/dispatch.hpp"

namespace tintaver {
namespace {

// A thread left running when the process ends may log while the statics are destroyed:
// the log's own state is still there for it (the sanitizer build reports a read of it
// once freed).
TEST(LogDeathTest, AThreadLeftRunningLogsWhileTheProcessEnds) {
  // The "threadsafe" style runs the test binary afresh for the child process instead of continuing
  // from a bare fork, which suits a test that deals in threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> started{false};
        std::thread([&started] {
          // The main thread waits for this flag before it calls std::exit, so the logging loop
          // overlaps the destruction of statics. The flag is a local captured by reference, but
          // std::exit does not unwind the stack it lives on.
          started.store(true);
          for (;;) log::debug("tintaver::sheet::scan", "still scanning");
        }).detach();
        while (!started.load()) std::this_thread::yield();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(LogFilter, DefaultLevelFollowsTheDiagnosticModes) {
  EXPECT_EQ(log::level_word({"tintaver"}), "info");
  EXPECT_EQ(log::level_word({"tintaver", "x", "--render"}), "debug");
  // The option's presence is enough for the debug level, even with one value missing; choose_mode
  // falls back to the window for the same arguments.
  EXPECT_EQ(log::level_word({"tintaver", "--raw-to-tiff", "in"}), "debug");
  EXPECT_EQ(log::level_word({"tintaver", "--calibrate-neutral-filters"}), "debug");
}

TEST(LogFilter, GpuTargetsAreLimitedToWarnings) {
  const auto f = *log::Filter::parse(log::default_filter_text("debug"), true);
  EXPECT_TRUE(f.enabled("tintaver::film_simulation::stage_trait", log::Level::Debug));
  EXPECT_FALSE(f.enabled(log::kGpuCoreTarget, log::Level::Info));
  EXPECT_TRUE(f.enabled(log::kShaderTarget, log::Level::Warn));
}

TEST(LogFilter, LongestTargetWinsAndCoversItsChildren) {
  // Both tintaver=info and tintaver::gpu=debug cover "tintaver::gpu::context", and the longer one
  // decides. "tintaverx" shares only leading letters, not a "::" boundary, so the bare "warn"
  // applies and Info is refused.
  const auto f = *log::Filter::parse("warn,tintaver=info,tintaver::gpu=debug", false);
  EXPECT_TRUE(f.enabled("tintaver::gpu::context", log::Level::Debug));
  EXPECT_FALSE(f.enabled("tintaver::app", log::Level::Debug));
  EXPECT_TRUE(f.enabled("tintaver::app", log::Level::Info));
  EXPECT_FALSE(f.enabled("tintaverx", log::Level::Info));
  EXPECT_FALSE(f.enabled("other", log::Level::Info));
}

TEST(LogFilter, StrictParseRefusesWhatDoesNotParse) {
  EXPECT_FALSE(log::Filter::parse("tintaver=loud", false));
  EXPECT_FALSE(log::Filter::parse("", false));
  EXPECT_FALSE(log::Filter::parse("a b", false));
  // With true as the second argument, an entry that does not parse no longer fails the whole
  // filter.
  EXPECT_TRUE(log::Filter::parse("tintaver=loud", true));
}

TEST(Dispatch, ModesAreTriedInOrder) {
  using cli::Mode;
  EXPECT_EQ(cli::choose_mode({"t"}), Mode::Window);
  // The export wins although --render stands first on the command line.
  EXPECT_EQ(cli::choose_mode({"t", "--render", "a", "--export-lut", "b"}), Mode::ExportLut);
  EXPECT_EQ(cli::choose_mode({"t", "--raw-to-tiff", "in"}), Mode::Window);
  EXPECT_EQ(cli::choose_mode({"t", "--raw-to-tiff", "in", "out"}), Mode::RawToTiff);
  // The same option and values that chose RawToTiff above do not count once another argument
  // precedes them.
  EXPECT_EQ(cli::choose_mode({"t", "x", "--raw-to-tiff", "in", "out"}), Mode::Window);
  EXPECT_EQ(cli::choose_mode({"t", "--fit-density-curves-model", "--render"}), Mode::Render);
  EXPECT_EQ(cli::choose_mode({"t", "--make-profiles", "--calibrate-neutral-filters"}), Mode::MakeProfiles);
}

TEST(Dispatch, OptionValuesAreTheNextArgumentOfTheFirstOccurrence) {
  const std::vector<std::string> args{"t", "--open", "--dev", "--open", "x"};
  ASSERT_NE(cli::option_value(args, "--open"), nullptr);
  // The next argument is taken even when it looks like an option, so "--dev" is both a value here
  // and a flag below.
  EXPECT_EQ(*cli::option_value(args, "--open"), "--dev");
  EXPECT_TRUE(cli::has_flag(args, "--dev"));
  EXPECT_EQ(cli::option_value({"t", "--open"}, "--open"), nullptr);
}

// What a thread logs while held back is written only when released, in its order and
// after what other threads wrote meanwhile; held lines never released are dropped.
// (Log lines go to standard output, plain texts to standard error.)
TEST(HeldLines, AreWrittenOnlyWhenReleasedInTheirOrder) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  log::HeldLines kept, dropped;
  std::thread([&] {
    // The hold covers this thread until the lambda ends; the lines themselves stay in kept, which
    // outlives the thread.
    const log::HoldLines hold(kept);
    log::info("tintaver::test", "held one");
    log::plain("held two\n");
    log::info("tintaver::test", "held three");
  }).join();
  std::thread([&] {
    const log::HoldLines hold(dropped);
    log::info("tintaver::test", "never told");
    log::plain("never told\n");
  }).join();
  // This thread holds nothing, so its line is written at once, ahead of lines logged earlier but
  // not yet released.
  log::info("tintaver::test", "told first");
  // Reading the capture also ends it, so it is started again to separate what was written before
  // the release from what the release writes.
  const std::string before = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  kept.release();
  kept.release();  // a second release has nothing left to write
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(before, "");
  EXPECT_EQ(err, "held two\n");
  const auto first = out.find("told first"), one = out.find("held one"), three = out.find("held three");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(one, std::string::npos) << out;
  ASSERT_NE(three, std::string::npos) << out;
  EXPECT_LT(first, one);
  EXPECT_LT(one, three);
  // A second copy would mean that the second release wrote the lines again.
  EXPECT_EQ(out.find("held one", one + 1), std::string::npos) << out;
  EXPECT_EQ(out.find("never told"), std::string::npos) << out;
}

}  // namespace
}  // namespace tintaver

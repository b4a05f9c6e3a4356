#include <gtest/gtest.h>

#include "cli/dispatch.hpp"
#include "util/log.hpp"

namespace tintaver {
namespace {

TEST(LogFilter, DefaultLevelFollowsTheDiagnosticModes) {
  EXPECT_EQ(log::level_word({"tintaver"}), "info");
  EXPECT_EQ(log::level_word({"tintaver", "x", "--render"}), "debug");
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
  EXPECT_TRUE(log::Filter::parse("tintaver=loud", true));
}

TEST(Dispatch, ModesAreTriedInOrder) {
  using cli::Mode;
  EXPECT_EQ(cli::choose_mode({"t"}), Mode::Window);
  EXPECT_EQ(cli::choose_mode({"t", "--render", "a", "--export-lut", "b"}), Mode::ExportLut);
  EXPECT_EQ(cli::choose_mode({"t", "--raw-to-tiff", "in"}), Mode::Window);
  EXPECT_EQ(cli::choose_mode({"t", "--raw-to-tiff", "in", "out"}), Mode::RawToTiff);
  EXPECT_EQ(cli::choose_mode({"t", "x", "--raw-to-tiff", "in", "out"}), Mode::Window);
  EXPECT_EQ(cli::choose_mode({"t", "--fit-density-curves-model", "--render"}), Mode::Render);
  EXPECT_EQ(cli::choose_mode({"t", "--make-profiles", "--calibrate-neutral-filters"}), Mode::MakeProfiles);
}

TEST(Dispatch, OptionValuesAreTheNextArgumentOfTheFirstOccurrence) {
  const std::vector<std::string> args{"t", "--open", "--dev", "--open", "x"};
  ASSERT_NE(cli::option_value(args, "--open"), nullptr);
  EXPECT_EQ(*cli::option_value(args, "--open"), "--dev");
  EXPECT_TRUE(cli::has_flag(args, "--dev"));
  EXPECT_EQ(cli::option_value({"t", "--open"}, "--open"), nullptr);
}

}  // namespace
}  // namespace tintaver

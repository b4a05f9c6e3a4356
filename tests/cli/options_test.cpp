/*
 * Checks the text parsers behind the command line: id=value pairs, single numbers, regions, named
 * choices and sweeps. Each test hands literal text to one parser and compares either the parsed
 * value or the exact sentence in message(). The sentences are compared whole, so rewording an
 * error in the parsers means changing it here too. The tests share no state and can run in any
 * order.
 */
#include "cli/options.hpp"

#include <gtest/gtest.h>

namespace tintaver::cli {
namespace {

TEST(SetPairs, CollectsEveryPairInOrder) {
  // The unrelated --x is passed over and the last --set, with nothing after it, adds no pair and
  // no error, which leaves two pairs.
  auto pairs =
      collect_set_pairs({"t", "--set", "grain_amount=0.5", "--x", "--set", "tone_contrast=1e-1", "--set"});
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 2u);
  EXPECT_EQ((*pairs)[0].name, "grain_amount");
  EXPECT_EQ((*pairs)[0].value, 0.5f);
  EXPECT_EQ((*pairs)[1].name, "tone_contrast");
  EXPECT_EQ((*pairs)[1].value, 0.1f);
  // An empty name is accepted at this stage, while an empty value is refused in the next test.
  auto empty_name = collect_set_pairs({"t", "--set", "=5"});
  ASSERT_TRUE(empty_name);
  EXPECT_EQ((*empty_name)[0].name, "");
}

TEST(SetPairs, RejectsMalformedPairsWithTheirSentences) {
  EXPECT_EQ(collect_set_pairs({"t", "--set", "grain"}).message(), "--set: expected id=value, got grain");
  // The rejected text is empty here, hence the two spaces before "is".
  EXPECT_EQ(collect_set_pairs({"t", "--set", "grain_amount="}).message(),
            "--set grain_amount:  is not a number");
  EXPECT_EQ(collect_set_pairs({"t", "--set", "a=1x"}).message(), "--set a: 1x is not a number");
}

TEST(Options, UnsignedAndFloatParsing) {
  // The second argument is the upper limit: 101 is refused against 100. A leading plus is allowed,
  // a leading space is not.
  EXPECT_EQ(parse_unsigned("+7", 100), 7u);
  EXPECT_FALSE(parse_unsigned("+", 100));
  EXPECT_FALSE(parse_unsigned("-3", 100));
  EXPECT_FALSE(parse_unsigned("101", 100));
  EXPECT_FALSE(parse_unsigned(" 1", 100));
  EXPECT_EQ(parse_float("1e-1"), 0.1f);
  EXPECT_EQ(parse_float("-2.5"), -2.5f);
  EXPECT_EQ(parse_float("+.5"), 0.5f);
  // Overflow yields infinity, not a failed parse.
  EXPECT_TRUE(std::isinf(*parse_float("1e999")));
  EXPECT_FALSE(parse_float(""));
  EXPECT_FALSE(parse_float("1.0.0"));
}

TEST(Options, RegionsAndIsolation) {
  // Spaces around a field are tolerated here, although parse_unsigned refuses " 1".
  auto roi = parse_roi_option(" 10, +20 ,30,40");
  ASSERT_TRUE(roi);
  EXPECT_EQ(roi->x, 10u);
  EXPECT_EQ(roi->y, 20u);
  EXPECT_EQ(roi->height, 40u);
  EXPECT_EQ(parse_roi_option("1,2,3").message(), "--roi: expected x,y,w,h, got 1,2,3");
  // All four numbers parse, but a zero width leaves nothing to cut out.
  EXPECT_EQ(parse_roi_option("1,2,0,4").message(), "--roi: 1,2,0,4 has no area");
  EXPECT_EQ(parse_roi_option("1,b,3,4").message(), "--roi: b is not a whole number of pixels");
  EXPECT_EQ(parse_isolate_option("context").value(), Isolation::Context);
  EXPECT_EQ(parse_isolate_option("Context").message(),
            "--isolate: expected truncation, context or resolution, got Context");
  // Two further spellings are accepted besides the two that the error sentence lists.
  EXPECT_EQ(parse_dichroic_set("custom").value(), DichroicSet::Analytic);
  EXPECT_EQ(parse_dichroic_set("durst_digital_light").value(), DichroicSet::Durst);
  EXPECT_EQ(parse_dichroic_set("Durst").message(),
            "unknown dichroic set 'Durst' -- expected 'durst' or 'analytic'");
}

TEST(Options, SweepResolvesTheControlBeforeTheNumbers) {
  auto known = [](const std::string& n) { return n == "grain_amount"; };
  auto sweep = parse_sweep_text("grain_amount=0..1", known);
  ASSERT_TRUE(sweep);
  EXPECT_EQ(sweep->to, 1.0f);
  EXPECT_EQ(parse_sweep_text("grain_amount", known).message(),
            "--sweep: expected id=from..to, got grain_amount");
  EXPECT_EQ(parse_sweep_text("grain_amount=1", known).message(),
            "--sweep grain_amount: expected from..to, got 1");
  // Both the name and the number are bad; the complaint about the name shows which is looked at
  // first.
  EXPECT_EQ(parse_sweep_text("nope=x..1", known).message(), "--sweep: no control named nope");
  EXPECT_EQ(parse_sweep_text("grain_amount=0..y", known).message(),
            "--sweep grain_amount: y is not a number");
}

}  // namespace
}  // namespace tintaver::cli

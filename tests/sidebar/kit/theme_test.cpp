/*
 * Checks the design token record, its scaling, and the text that lists what has moved off the
 * design. Token lists are views into a Tokens value, the dump functions compare a record with
 * Tokens::DESIGN, and metric and font read the shared live store TOKENS. A test that replaces the
 * store has to put DESIGN back, since others read it and expect design values.
 */
#include "sidebar/kit/theme.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tintaver::sidebar::theme {
namespace {

TEST(DesignTokens, ListsHoldEveryTokenInRecordOrder) {
  Tokens t = Tokens::DESIGN;
  const auto metrics = metric_tokens(t.metrics);
  const auto fonts = font_tokens(t.fonts);
  ASSERT_EQ(metrics.size(), 401u);
  ASSERT_EQ(fonts.size(), 46u);
  EXPECT_EQ(metrics.front().name, "row_h");
  EXPECT_EQ(metrics.back().name, "track_strip_w");
  EXPECT_EQ(fonts.front().name, "label");
  EXPECT_EQ(fonts.back().name, "line_height");
  // The record has no fields beyond the listed ones.
  EXPECT_EQ(sizeof(Metrics), 401 * sizeof(float));
  EXPECT_EQ(sizeof(Fonts), 46 * sizeof(float));

  // An entry's value refers to the field in the record it was made from, so writing through the
  // list changes t itself.
  metrics.front().value = 40.0f;
  Tokens expected = Tokens::DESIGN;
  expected.metrics.row_h = 40.0f;
  EXPECT_EQ(t, expected);

  // Descriptions: the listed companions are empty, every other one is in the tooltip form.
  std::size_t empty = 0;
  for (const auto& list : {metrics, fonts}) {
    for (const TokenEntry& e : list) {
      if (e.description.empty()) {
        ++empty;
        continue;
      }
      // The leading space and final newline are the raw form that reflow_description later trims
      // for display.
      EXPECT_EQ(e.description.front(), ' ') << e.name;
      EXPECT_EQ(e.description.back(), '\n') << e.name;
    }
  }
  EXPECT_EQ(empty, 28u);
  // These checks go by position, so a token inserted or removed ahead of index 48 shifts them and
  // the indices must follow.
  EXPECT_TRUE(metrics[11].description.empty());  // min_left_w
  EXPECT_EQ(metrics[48].name, "shadow_blur");
  EXPECT_TRUE(metrics[48].description.empty());
  EXPECT_FALSE(metrics[47].description.empty());  // shadow_drop
}

TEST(DesignTokens, DesignValuesAndTheLiveStoreBeforeAnyWrite) {
  EXPECT_EQ(metric(&Metrics::row_h), 32.0f);
  EXPECT_EQ(metric(&Metrics::menu_top), 32.5f);
  EXPECT_EQ(font(&Fonts::label), 13.0f);
  EXPECT_EQ(font(&Fonts::line_height), 1.25f);
  EXPECT_FALSE(TOKENS.tab_icon_ink());
}

TEST(DesignTokens, ScalingMultipliesEverySizeButTheLineHeight) {
  EXPECT_EQ(scaled_tokens(Tokens::DESIGN, 1.0f), Tokens::DESIGN);
  const Tokens d = scaled_tokens(Tokens::DESIGN, 2.0f);
  struct Case {
    float got, want;
  };
  // Ratios are multiplied like pixel sizes: triple_share goes from 0.5 to 1 and menu_cap_tracking
  // from 0.1 to 0.2. A zero such as group_gap stays zero, and line_height keeps 1.25 because it
  // already multiplies a font size that has been scaled.
  const Case cases[] = {
      {d.metrics.row_h, 64},         {d.metrics.card_width, 696},
      {d.metrics.menu_top, 65},      {d.fonts.label, 26},
      {d.fonts.menu_label, 27},      {d.metrics.enlarger_yellow, 190},
      {d.metrics.triple_share, 1},   {d.metrics.menu_cap_tracking, 0.2f},
      {d.metrics.slider_cell_px, 3}, {d.metrics.group_gap, 0},
      {d.fonts.line_height, 1.25f},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_FALSE(d.tab_icon_ink);

  Tokens flagged = Tokens::DESIGN;
  flagged.tab_icon_ink = true;
  EXPECT_TRUE(scaled_tokens(flagged, 1.25f).tab_icon_ink);
  // Exact comparison works because the products fit a float without rounding: 32.5 * 1.25 = 40.625
  // and 95 * 1.25 = 118.75.
  EXPECT_EQ(scaled_tokens(Tokens::DESIGN, 1.25f).metrics.menu_top, 40.625f);
  EXPECT_EQ(scaled_tokens(Tokens::DESIGN, 1.25f).metrics.enlarger_yellow, 118.75f);
}

TEST(ChangedLines, ValueTextRules) {
  struct Case {
    float x;
    const char* text;
  };
  // Whole numbers gain ".0", exponents are written out in full, and negative zero keeps its sign.
  // 1e20f shows the integer the float really holds, not the round number in the source. NaN and
  // the infinities get no ".0".
  const Case cases[] = {
      {32.0f, "32.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1200.0f, "1200.0"},
      {32.5f, "32.5"},
      {0.1f, "0.1"},
      {0.04f, "0.04"},
      {40.625f, "40.625"},
      {1e-7f, "0.0000001"},
      {1e20f, "100000002004087734272.0"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(token_value_text(c.x), c.text);
  // The same digits without the added ".0", which token_value_text supplies.
  EXPECT_EQ(shortest_decimal(32.0f), "32");
  EXPECT_EQ(shortest_decimal(0.04f), "0.04");
}

TEST(ChangedLines, OneLinePerMovedTokenInRecordOrder) {
  EXPECT_TRUE(dump_metric_tokens(Tokens::DESIGN.metrics).empty());
  EXPECT_TRUE(dump_font_tokens(Tokens::DESIGN.fonts).empty());

  struct Case {
    float Metrics::*field;
    float value;
    const char* line;
  };
  // Comparison with the design is exact, with no tolerance: the next float above 32 is about
  // 0.0000038 higher and still earns a line. NaN equals nothing, so it counts as moved too.
  const Case cases[] = {
      {&Metrics::row_h, 40.0f, "    row_h = 40.0; // was 32.0"},
      {&Metrics::row_h, 40.5f, "    row_h = 40.5; // was 32.0"},
      {&Metrics::menu_cap_tracking, 0.125f, "    menu_cap_tracking = 0.125; // was 0.1"},
      {&Metrics::group_gap, 2.0f, "    group_gap = 2.0; // was 0.0"},
      {&Metrics::row_h, std::numeric_limits<float>::quiet_NaN(), "    row_h = NaN; // was 32.0"},
      {&Metrics::row_h, std::numeric_limits<float>::infinity(), "    row_h = inf; // was 32.0"},
      {&Metrics::row_h, std::nextafter(32.0f, 33.0f), "    row_h = 32.000004; // was 32.0"},
  };
  for (const Case& c : cases) {
    Metrics m = Tokens::DESIGN.metrics;
    m.*c.field = c.value;
    EXPECT_EQ(dump_metric_tokens(m), std::vector<std::string>{c.line});
  }
  Metrics negative_zero = Tokens::DESIGN.metrics;
  // Negative zero compares equal to the design's 0.0, so there is no line even though its text
  // would differ.
  negative_zero.group_gap = -0.0f;
  EXPECT_TRUE(dump_metric_tokens(negative_zero).empty());

  Metrics two = Tokens::DESIGN.metrics;
  // The later field is set first to show that lines follow the record's order, not the order of
  // the edits.
  two.track_strip_w = 3.0f;
  two.row_h = 40.0f;
  EXPECT_EQ(dump_metric_tokens(two), (std::vector<std::string>{"    row_h = 40.0; // was 32.0",
                                                               "    track_strip_w = 3.0; // was 2.0"}));

  Fonts f = Tokens::DESIGN.fonts;
  f.label = 13.5f;
  f.line_height = 1.5f;
  EXPECT_EQ(dump_font_tokens(f), (std::vector<std::string>{"    label = 13.5; // was 13.0",
                                                           "    line_height = 1.5; // was 1.25"}));
}

TEST(ChangedLines, TheRecordScaledByAQuarterMore) {
  const Tokens t = scaled_tokens(Tokens::DESIGN, 1.25f);
  const auto metrics = dump_metric_tokens(t.metrics);
  const auto fonts = dump_font_tokens(t.fonts);
  // Five metrics give no line, since a zero stays zero at any factor. Among the fonts line_height
  // is the one left out, which makes presets_head_label the last line although line_height ends
  // the record.
  ASSERT_EQ(metrics.size(), 396u);
  ASSERT_EQ(fonts.size(), 45u);
  EXPECT_EQ(metrics.front(), "    row_h = 40.0; // was 32.0");
  EXPECT_EQ(metrics.back(), "    track_strip_w = 2.5; // was 2.0");
  EXPECT_EQ(fonts.back(), "    presets_head_label = 16.25; // was 13.0");
}

TEST(ChangedLines, TheCopiedTextAndTheMovedCount) {
  Tokens t = Tokens::DESIGN;
  EXPECT_EQ(moved_count(t), 0u);
  EXPECT_EQ(changed_lines_text(t), "// nothing moved off the design\n");

  t.tab_icon_ink = true;
  EXPECT_EQ(moved_count(t), 1u);
  EXPECT_EQ(changed_lines_text(t), "// theme::Tokens::DESIGN\n    tab_icon_ink: true, // was false\n");

  t = Tokens::DESIGN;
  t.metrics.row_h = 40.0f;
  const std::string metric_header = "// theme::metric \u2014 token_set!(Metrics, ...)\n";
  const std::string font_header = "// theme::font \u2014 token_set!(Fonts, ...)\n";
  // Sizes are in bytes: the dash takes three in UTF-8, so the metric header has 44 characters but
  // 46 bytes.
  EXPECT_EQ(metric_header.size(), 46u);
  EXPECT_EQ(font_header.size(), 42u);
  EXPECT_EQ(changed_lines_text(t), metric_header + "    row_h = 40.0; // was 32.0\n");

  t.tab_icon_ink = true;
  t.fonts.label = 14.0f;
  // The flag, one metric and one font count as one each. Their sections appear in that order, and
  // a section with nothing moved leaves out its header as well.
  EXPECT_EQ(moved_count(t), 3u);
  EXPECT_EQ(changed_lines_text(t), "// theme::Tokens::DESIGN\n    tab_icon_ink: true, // was false\n" +
                                       metric_header + "    row_h = 40.0; // was 32.0\n" + font_header +
                                       "    label = 14.0; // was 13.0\n");
  // 396 metrics and 45 fonts; scaling leaves the flag alone.
  EXPECT_EQ(moved_count(scaled_tokens(Tokens::DESIGN, 1.25f)), 441u);
}

TEST(TuneScale, OnlyAFiniteFactorAboveZeroIsTaken) {
  struct Case {
    const char* text;
    std::optional<float> factor;
  };
  // The whole text has to be a number, so "1.5x" fails. A single leading plus is allowed, but not
  // a second sign. "inf" and "nan" are turned down even though they are spellings of float values.
  const Case cases[] = {
      {"1.25", 1.25f},     {"+2", 2.0f},           {"1e0", 1.0f},         {"abc", std::nullopt},
      {"0", std::nullopt}, {"-1", std::nullopt},   {"inf", std::nullopt}, {"nan", std::nullopt},
      {"", std::nullopt},  {"1.5x", std::nullopt}, {"+-1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tune_scale_factor(c.text), c.factor) << c.text;
}

TEST(TuneScale, TheStartUpReplacementScalesTheLiveStore) {
  EXPECT_EQ(apply_tune_scale(std::nullopt), std::nullopt);
  // A refused factor returns nothing and leaves the live store as it was; an accepted one is
  // returned after the store has been scaled.
  EXPECT_EQ(apply_tune_scale("nan"), std::nullopt);
  EXPECT_EQ(metric(&Metrics::row_h), 32.0f);
  EXPECT_EQ(apply_tune_scale("1.25"), 1.25f);
  EXPECT_EQ(metric(&Metrics::row_h), 40.0f);
  EXPECT_EQ(font(&Fonts::title), 16.25f);
  EXPECT_EQ(font(&Fonts::line_height), 1.25f);
  // The store outlives this test, so the design values are put back for whichever test runs next.
  TOKENS.replace(Tokens::DESIGN);
  EXPECT_EQ(metric(&Metrics::row_h), 32.0f);
}

}  // namespace
}  // namespace tintaver::sidebar::theme

/*
 * Checks filter curves of three channels, sampled every 5 nm from 380 to 780 nm and held as
 * fractions in the order y, m, c. The flag given to dichroic_filters picks measured readings
 * (false) or computed edges (true), and the set names resolve to the same choice. Parsing and
 * resampling of readings text are exercised separately on small inputs, where the expected values
 * can be worked out by hand.
 */
#include "film_simulation/enlarger_filters.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tintaver::film_simulation {
namespace {

// Expects a multiple of 5 from 380 to 780, giving rows 0 to 80. Other wavelengths truncate to a
// neighbouring row, and 375 would wrap to a huge index.
std::size_t row_of(int nm) {
  return static_cast<std::size_t>((nm - 380) / 5);
}

TEST(DichroicFilters, MeasuredSetResamplesTheBuiltInReadings) {
  auto set = dichroic_filters(false);
  ASSERT_TRUE(set) << set.message();
  struct Row {
    int nm;
    float y, m, c;
  };
  // Published readings of the head, 4 decimals.
  const Row rows[] = {
      {380, 0.0010f, 0.9202f, 0.8349f},  {400, -0.0001f, 0.8979f, 0.7468f}, {500, 0.0547f, 0.3091f, 0.8999f},
      {520, 0.5874f, 0.0062f, 0.9238f},  {585, 0.9463f, 0.0078f, 0.8224f},  {610, 0.9448f, 0.5117f, 0.3690f},
      {740, 0.9243f, 0.8303f, -0.0012f}, {760, 0.9227f, 0.7534f, 0.0005f},  {765, 0.9201f, 0.7534f, 0.0006f},
      {780, 0.9201f, 0.7534f, 0.0006f},
  };
  // The tolerance is half a unit in the fourth decimal, the precision of the table. Slightly
  // negative readings such as -0.0001 are expected to come through without being clamped to zero.
  for (const Row& r : rows) {
    const auto& v = (*set)[row_of(r.nm)];
    EXPECT_NEAR(v[0], r.y, 5e-5) << r.nm;
    EXPECT_NEAR(v[1], r.m, 5e-5) << r.nm;
    EXPECT_NEAR(v[2], r.c, 5e-5) << r.nm;
  }
  // Beyond the last reading every value is that reading.
  for (int nm = 765; nm <= 780; nm += 5)
    for (int c = 0; c < 3; ++c) EXPECT_EQ((*set)[row_of(nm)][c], (*set)[row_of(780)][c]);
}

TEST(DichroicFilters, AnalyticEdges) {
  auto set = dichroic_filters(true);
  ASSERT_TRUE(set);
  const auto at = [&](int nm, int c) { return (*set)[row_of(nm)][c]; };
  struct Point {
    int nm, channel;
    float value;
  };
  // Channel 0 rises through one half between 515 and 520 nm, channel 2 falls through it between
  // 605 and 610 nm, and channel 1 is a trough with its half points at 500 and 610 nm.
  const Point points[] = {{500, 0, 0.0297f}, {515, 0, 0.4531f}, {520, 0, 0.6813f}, {550, 0, 1.0f},
                          {780, 0, 1.0f},    {500, 1, 0.5f},    {610, 1, 0.5f},    {525, 1, 0.0f},
                          {585, 1, 0.0f},    {600, 2, 0.8920f}, {605, 2, 0.6382f}, {610, 2, 0.2979f},
                          {630, 2, 0.0f},    {780, 2, 0.0f}};
  for (const Point& p : points) EXPECT_NEAR(at(p.nm, p.channel), p.value, 5e-5) << p.nm << " " << p.channel;
}

TEST(DichroicFilters, ReadingsTextRules) {
  struct Case {
    const char* text;
    const char* message;  // empty: reads
  };
  // The first case mixes lines to be skipped with two good ones. Had "1, 2, 3" been read as a
  // point at 1 nm, the value at 380 nm would be interpolated below 0.1. Percentages become
  // fractions, so 10 and 30 meet at 0.2 halfway. The message for x5 keeps the field's leading
  // space.
  const Case cases[] = {
      {"400, 10\nno comma\n1, 2, 3\n\n500, 30\r\n", ""},
      {"abc, 10\n", "Failed to parse wavelength: abc"},
      {"500, x5\n", "Failed to parse transmission:  x5"},
      {"no comma here\n", "No data found in filter CSV"},
      {"", "No data found in filter CSV"},
  };
  for (const Case& c : cases) {
    auto curve = resample_filter_readings(c.text);
    if (*c.message) {
      ASSERT_FALSE(curve) << c.text;
      EXPECT_EQ(curve.message(), c.message);
    } else {
      ASSERT_TRUE(curve) << curve.message();
      EXPECT_FLOAT_EQ((*curve)[0], 0.1f);            // constant below the first reading
      EXPECT_FLOAT_EQ((*curve)[row_of(450)], 0.2f);  // halfway
      EXPECT_FLOAT_EQ((*curve)[row_of(780)], 0.3f);  // constant above the last
    }
  }
  // One reading has no neighbour to interpolate with, so it must fill the whole range.
  auto single = resample_filter_readings("550, 80\n");
  ASSERT_TRUE(single);
  for (float v : *single) EXPECT_FLOAT_EQ(v, 0.8f);
}

// Letters are case-sensitive: m is read while Y is refused. The name "custom" selects the analytic
// set too.
TEST(DichroicFilters, LettersAndSetNames) {
  EXPECT_EQ(read_filter_csv("k").message(), "dichroic filter k is not embedded");
  EXPECT_EQ(read_filter_csv("Y").message(), "dichroic filter Y is not embedded");
  EXPECT_TRUE(read_filter_csv("m"));
  EXPECT_FALSE(*dichroic_set_is_analytic("durst"));
  EXPECT_FALSE(*dichroic_set_is_analytic("durst_digital_light"));
  EXPECT_TRUE(*dichroic_set_is_analytic("analytic"));
  EXPECT_TRUE(*dichroic_set_is_analytic("custom"));
  EXPECT_EQ(dichroic_set_is_analytic("").message(),
            "unknown dichroic set '' -- expected 'durst' or 'analytic'");
}

}  // namespace
}  // namespace tintaver::film_simulation

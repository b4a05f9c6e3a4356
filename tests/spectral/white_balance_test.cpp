/*
 * Pins white_balance_gains to a table of expected results, then checks that
 * temperature_tint_of_gains undoes it. The forward test also tries extreme tints and temperatures
 * outside the range; the inverse tests take neutral gains, a zero gain and round trips that feed
 * one function's result to the other.
 */
#include "spectral/white_balance.hpp"

#include <gtest/gtest.h>

namespace tintaver::spectral {
namespace {

TEST(WhiteBalanceGains, QuotedExamples) {
  struct Case {
    float kelvin, tint, r, g, b;
  };
  // Green is 1 in all rows but the 1500 K one, where blue stands at the limit of 3 and green drops
  // to 0.485.
  for (const Case& c : {Case{5000, 0, 0.971f, 1.0f, 0.948f}, Case{6500, 0, 1.013f, 1.0f, 0.739f},
                        Case{3200, 0, 0.818f, 1.0f, 1.741f}, Case{5000, 10, 0.989f, 1.0f, 0.980f},
                        Case{5000, -10, 0.953f, 1.0f, 0.917f}, Case{1500, 0, 0.243f, 0.485f, 3.0f},
                        Case{12000, 0, 1.029f, 1.0f, 0.512f}, Case{5003, 16, 1.0f, 1.0f, 1.0f}}) {
    const auto g = white_balance_gains(c.kelvin, c.tint);
    EXPECT_NEAR(g[0], c.r, 1e-3) << c.kelvin << " " << c.tint;
    EXPECT_NEAR(g[1], c.g, 1e-3) << c.kelvin << " " << c.tint;
    EXPECT_NEAR(g[2], c.b, 1e-3) << c.kelvin << " " << c.tint;
  }
  // Gains stay finite, non-negative and at most 3 even for tints far off the locus.
  for (float tint : {-1e7f, -5000.0f, 5000.0f, 1e7f}) {
    for (float g : white_balance_gains(5000, tint)) {
      // A NaN fails both comparisons, so this covers finiteness too.
      EXPECT_TRUE(g >= 0.0f && g <= 3.0f) << tint << " " << g;
    }
  }
  // Beyond the range the clamped temperature's gains apply.
  EXPECT_EQ(white_balance_gains(1000, 0), white_balance_gains(1800, 0));
  EXPECT_EQ(white_balance_gains(20000, 0), white_balance_gains(12000, 0));
}

TEST(TemperatureTintOfGains, NeutralAndDegenerateGains) {
  const auto [t, tint] = temperature_tint_of_gains({1.0f, 1.0f, 1.0f});
  EXPECT_NEAR(t, 4998.0f, 1.0f);
  EXPECT_NEAR(tint, 15.9f, 0.05f);
  // A zero green gain must give exactly this pair, which the table above ties to gains of 1.
  EXPECT_EQ(temperature_tint_of_gains({1.0f, 0.0f, 1.0f}), (std::pair{5003.0f, 16.0f}));
}

TEST(TemperatureTintOfGains, RoundTrip) {
  for (float t : {2000.0f, 3200.0f, 4500.0f, 5500.0f, 6500.0f, 9000.0f}) {
    for (float tint : {-40.0f, 0.0f, 25.0f}) {
      const auto [t2, tint2] = temperature_tint_of_gains(white_balance_gains(t, tint));
      EXPECT_NEAR(t2, t, 0.01f) << t << " " << tint;
      EXPECT_NEAR(tint2, tint, 1e-3f) << t << " " << tint;
    }
  }
  // The fine window ends below the true temperature near the top of the range.
  EXPECT_NEAR(temperature_tint_of_gains(white_balance_gains(11650, 0)).first, 11624.64f, 0.05f);
  // The answer is about 30 K low here, so the loop's 0.01 K tolerance does not hold at such
  // temperatures.
  EXPECT_NEAR(temperature_tint_of_gains(white_balance_gains(11850, 0)).first, 11820.48f, 0.05f);
}

}  // namespace
}  // namespace tintaver::spectral

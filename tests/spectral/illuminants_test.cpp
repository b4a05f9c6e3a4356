/*
 * Checks illuminants from their name to their spectrum and chromaticity. Parsing turns a name into
 * a kind and a temperature or into an error message, and the spectrum and the chromaticity are
 * both derived from that pair. Named sources carry a temperature of 0. The tables underneath are
 * compared with known values first. Samples lie 5 nm apart from 380 nm, so index i stands for 380
 * + 5i nm.
 */
#include "spectral/illuminants.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "spectral/cie_tables.hpp"

namespace tintaver::spectral {
namespace {

using Kind = IlluminantSpec::Kind;

TEST(Cmfs, HoldThePublishedRows) {
  const Cmfs cmfs = cie1931_cmfs();
  struct Row {
    std::size_t index;
    float x, y, z;
  };
  // Takes the first row, the peak of the second function at 555 nm (index 35) and the last row at
  // 780 nm (index 80).
  for (const Row& r : {Row{0, 0.001368f, 0.000039f, 0.006450f}, Row{35, 0.51205f, 1.0f, 0.00575f},
                       Row{80, 0.000042f, 0.000015f, 0.0f}}) {
    EXPECT_FLOAT_EQ(cmfs[r.index][0], r.x) << wavelength_nm(r.index);
    EXPECT_FLOAT_EQ(cmfs[r.index][1], r.y) << wavelength_nm(r.index);
    EXPECT_FLOAT_EQ(cmfs[r.index][2], r.z) << wavelength_nm(r.index);
  }
}

TEST(DaylightComponents, HoldThePublishedOneDecimalValues) {
  // A flat table with three components for each wavelength, so component c of sample i is at i * 3
  // + c.
  const float* s = tables::kDaylightComponents;
  const float expected[] = {63.4f, 38.5f, 3.0f, 64.6f, 36.7f, 2.1f, 65.8f, 35.0f, 1.2f};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s[i], expected[i]) << i;
  EXPECT_EQ(s[80 * 3 + 0], 65.0f);
  EXPECT_EQ(s[80 * 3 + 1], -10.4f);
  EXPECT_EQ(s[80 * 3 + 2], 6.8f);
  EXPECT_EQ(s[36 * 3 + 0], 100.0f);
}

TEST(ParseIlluminant, NamesAndTemperatures) {
  struct Case {
    const char* name;
    Kind kind;
    std::uint32_t kelvin;
  };
  // The short names are matched as sources of their own, while D5000 is a temperature in the
  // daylight series. Both ends of each range are accepted, and so is a plus sign before the
  // digits.
  for (const Case& c : {Case{"D50", Kind::D50, 0}, Case{"D55", Kind::D55, 0}, Case{"D65", Kind::D65, 0},
                        Case{"D75", Kind::D75, 0}, Case{"T", Kind::T, 0}, Case{"TH-KG3-L", Kind::ThKg3L, 0},
                        Case{"K75P", Kind::K75P, 0}, Case{"D5000", Kind::Daylight, 5000},
                        Case{"D4000", Kind::Daylight, 4000}, Case{"D25000", Kind::Daylight, 25000},
                        Case{"D+5500", Kind::Daylight, 5500}, Case{"BB1000", Kind::Blackbody, 1000},
                        Case{"BB25000", Kind::Blackbody, 25000}, Case{"BB+3200", Kind::Blackbody, 3200}}) {
    auto spec = parse_illuminant(c.name);
    ASSERT_TRUE(spec.ok()) << c.name << ": " << spec.message();
    EXPECT_EQ(*spec, (IlluminantSpec{c.kind, c.kelvin})) << c.name;
  }
}

TEST(ParseIlluminant, RangeMessages) {
  EXPECT_EQ(parse_illuminant("D3999").message(),
            "Daylight-series temperature 3999 K is outside 4000-25000 K");
  // D60 is no named source, so it is read as 60 K and fails on the range, not as an unknown name.
  EXPECT_EQ(parse_illuminant("D60").message(), "Daylight-series temperature 60 K is outside 4000-25000 K");
  EXPECT_EQ(parse_illuminant("BB999").message(), "Blackbody temperature 999 K is outside 1000-25000 K");
  EXPECT_EQ(parse_illuminant("BB25001").message(), "Blackbody temperature 25001 K is outside 1000-25000 K");
}

TEST(ParseIlluminant, UnknownNamesAreQuoted) {
  const std::string accepted =
      ". Accepted: D50, D55, D65, D75, T, TH-KG3-L, K75P, BB<temperature> in Kelvin (e.g. BB3200), or "
      "D<temperature> from 4000 K (e.g. D5500).";
  // None of these is a prefix followed by a number that can be read: a minus sign, missing digits,
  // a space, lower case or a trailing letter all rule it out. BB99999999999 does not fit into 32
  // bits and counts as unknown, not as out of range.
  for (const char* name :
       {"D-5500", "D", "BB", "BB+", "BB 3200", "d6500", "D6500K", "TH-KG3", "BB99999999999", ""}) {
    EXPECT_EQ(parse_illuminant(name).message(), std::string("Unknown illuminant \"") + name + "\"" + accepted)
        << name;
  }
  // Quotes, backslashes and line breaks in the name are escaped, so the message stays on one line.
  EXPECT_EQ(parse_illuminant("a\"b\\c\n").message(), "Unknown illuminant \"a\\\"b\\\\c\\n\"" + accepted);
}

TEST(IlluminantSpd, BlackbodyPeaksAtExactlyOne) {
  for (std::uint32_t k : {1000u, 2856u, 6500u, 25000u}) {
    const Spd spd = illuminant_spd({Kind::Blackbody, k});
    // Equality is meant here, not closeness: the largest sample has to be scaled to 1 without a
    // rounding error.
    EXPECT_EQ(*std::max_element(spd.begin(), spd.end()), 1.0f) << k;
  }
  // By Wien's law 1000 K peaks near 2898 nm, far above the sampled range, so the spectrum rises up
  // to its last sample. 25000 K peaks near 116 nm, below the range, so the first sample is the
  // largest.
  EXPECT_EQ(illuminant_spd({Kind::Blackbody, 1000}).back(), 1.0f);
  EXPECT_EQ(illuminant_spd({Kind::Blackbody, 25000}).front(), 1.0f);
}

TEST(IlluminantSpd, DaylightSeries) {
  // S1 and S2 vanish at 560 nm, where S0 is 100; no sample of the accepted range
  // needs the clamp at 0.
  for (float t = 4000.0f; t <= 25000.0f; t += 500.0f) {
    const Spd spd = daylight_spd(t);
    EXPECT_EQ(spd[36], 100.0f) << t;
    for (float v : spd) EXPECT_GT(v, 0.0f) << t;
  }
  // The named D65 is the series at exactly 6500 K.
  EXPECT_EQ(illuminant_spd({Kind::D65, 0}), daylight_spd(6500.0f));
  // The spectra of D5000 and the named D50 are equal, although their chromaticities are not, as
  // the chromaticity test shows.
  EXPECT_EQ(illuminant_spd({Kind::Daylight, 5000}), illuminant_spd({Kind::D50, 0}));
}

// These spectra are not scaled to a peak of 1 as the blackbody is: one peaks at 1.67436 and
// another at 0.001096. Code that uses them cannot assume a common scale.
TEST(IlluminantSpd, TabulatedSourcesAsStored) {
  const Spd t = illuminant_spd({Kind::T, 0});
  const Spd lamp = illuminant_spd({Kind::ThKg3L, 0});
  const Spd k75p = illuminant_spd({Kind::K75P, 0});
  EXPECT_EQ(t.front(), 0.044291f);
  EXPECT_EQ(t.back(), 2.08293f);
  EXPECT_EQ(*std::max_element(lamp.begin(), lamp.end()), 1.67436f);
  EXPECT_EQ(lamp[49], 1.67436f);  // 625 nm
  EXPECT_EQ(lamp.back(), 0.381891f);
  EXPECT_EQ(*std::max_element(k75p.begin(), k75p.end()), 0.001096f);
  EXPECT_EQ(k75p[18], 0.001096f);  // 470 nm
}

TEST(IlluminantChromaticity, FixedAndComputed) {
  EXPECT_EQ(illuminant_chromaticity({Kind::D65, 0}), (std::pair{0.31271f, 0.32902f}));
  EXPECT_EQ(illuminant_chromaticity({Kind::D50, 0}), (std::pair{0.34567f, 0.35851f}));
  EXPECT_EQ(illuminant_chromaticity({Kind::ThKg3L, 0}).first, 0.42006f);
  // Integrated from the spectrum and so compared within a tolerance, unlike the fixed pairs above.
  const auto bb = illuminant_chromaticity({Kind::Blackbody, 6500});
  EXPECT_NEAR(bb.first, 0.3135f, 5e-4);
  EXPECT_NEAR(bb.second, 0.3237f, 5e-4);
  // The daylight series at 5000 K is computed, close to but not the fixed D50.
  const auto d5000 = illuminant_chromaticity({Kind::Daylight, 5000});
  EXPECT_NE(d5000, illuminant_chromaticity({Kind::D50, 0}));
  EXPECT_NEAR(d5000.first, 0.34567f, 2e-3);
  EXPECT_NEAR(d5000.second, 0.35851f, 2e-3);
}

}  // namespace
}  // namespace tintaver::spectral

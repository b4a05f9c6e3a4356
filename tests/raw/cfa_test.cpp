#include "raw/cfa.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "raw/librawload.hpp"

namespace tintaver {
namespace {

TEST(Cfa, PackedTablesGiveEachPatternsColours) {
  // Colours of sites (0,0), (0,1), (1,0), (1,1).
  const std::vector<std::array<int, 4>> expected{{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}};
  for (std::uint8_t p = 0; p < 4; ++p)
    for (int s = 0; s < 4; ++s) EXPECT_EQ(cfa::colour_at(p, s / 2 + 2, s % 2 + 4), expected[p][s]) << int(p);
}

TEST(Cfa, RecentringFollowsTheCropParity) {
  struct Case {
    std::uint8_t pattern;
    std::uint64_t top, left;
    std::uint8_t expected;
  };
  for (const Case& c : {Case{cfa::kRggb, 0, 1, cfa::kGrbg}, Case{cfa::kBggr, 0, 1, cfa::kGbrg},
                        Case{cfa::kRggb, 1, 0, cfa::kGbrg}, Case{cfa::kRggb, 1, 1, cfa::kBggr},
                        Case{cfa::kGrbg, 2, 4, cfa::kGrbg}, Case{cfa::kGbrg, 1, 1, cfa::kGrbg}})
    EXPECT_EQ(cfa::recentre_pattern(c.pattern, c.top, c.left), c.expected)
        << cfa::pattern_name(c.pattern) << " at " << c.top << "," << c.left;
}

TEST(Cfa, NamesAndLibRawFilterWords) {
  EXPECT_EQ(cfa::pattern_from_name("GBRG"), cfa::kGbrg);
  EXPECT_EQ(cfa::pattern_from_name("gbrg"), cfa::kNotBayer);
  EXPECT_EQ(cfa::pattern_from_name(""), cfa::kNotBayer);
  EXPECT_EQ(librawload::cfa_code(0x94949494), cfa::kRggb);
  EXPECT_EQ(librawload::cfa_code(0x16161616), cfa::kBggr);
  EXPECT_EQ(librawload::cfa_code(0x61616161), cfa::kGrbg);
  EXPECT_EQ(librawload::cfa_code(0x49494949), cfa::kGbrg);
  EXPECT_EQ(librawload::cfa_code(0xb4b4b4b4), cfa::kRggb);  // second green marked as colour 3
  EXPECT_EQ(librawload::cfa_code(9), cfa::kNotBayer);
  EXPECT_EQ(librawload::cfa_code(0), cfa::kNotBayer);
}

std::vector<unsigned> cblack_with(std::vector<unsigned> head) {
  std::vector<unsigned> t(4104, 0);
  std::copy(head.begin(), head.end(), t.begin());
  return t;
}

TEST(Cfa, LibRawLevelsFoldTheBlackPattern) {
  const unsigned rggb = 0x94949494;
  auto flat = cfa::libraw_levels(512, cblack_with({}), rggb, 16383);
  ASSERT_TRUE(flat);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(flat->black[k], 512.0f);
    EXPECT_EQ(flat->white[k], 16383.0f);
  }
  // A 2x2 black pattern whose second green differs from the first is refused.
  EXPECT_FALSE(cfa::libraw_levels(100, cblack_with({0, 0, 0, 0, 2, 2, 10, 20, 30, 40}), rggb, 16383));
  auto folded = cfa::libraw_levels(100, cblack_with({0, 0, 0, 0, 2, 2, 10, 20, 20, 40}), rggb, 16383);
  ASSERT_TRUE(folded);
  EXPECT_EQ(folded->black, (std::array<float, 3>{110, 120, 140}));
  EXPECT_EQ(folded->white, (std::array<float, 3>{16383, 16393, 16413}));
  // A 4x4 pattern with two values stays non-uniform and gives nothing.
  std::vector<unsigned> big{0, 0, 0, 0, 4, 4};
  for (int i = 0; i < 16; ++i) big.push_back(i % 2 ? 8 : 4);
  EXPECT_FALSE(cfa::libraw_levels(0, cblack_with(big), rggb, 16383));
  // A uniform 4x4 pattern is folded into the common black.
  std::vector<unsigned> uniform{0, 0, 0, 0, 4, 4};
  for (int i = 0; i < 16; ++i) uniform.push_back(7);
  auto u = cfa::libraw_levels(0, cblack_with(uniform), rggb, 16383);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->black[1], 7.0f);
  // A white level not above the black is refused; a pattern too large for the table too.
  EXPECT_FALSE(cfa::libraw_levels(16383, cblack_with({}), rggb, 16383));
  EXPECT_FALSE(cfa::libraw_levels(0, cblack_with({0, 0, 0, 0, 100, 100}), rggb, 16383));
}

cfa::RawMosaic levelled_mosaic(std::size_t w, std::size_t h, std::array<std::uint16_t, 3> values) {
  cfa::RawMosaic m;
  m.width = w;
  m.height = h;
  m.black = {100, 110, 110};
  m.white = {4100, 4110, 4110};  // a nominal range of 4000 for every colour
  m.samples.resize(w * h);
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c) m.samples[r * w + c] = values[cfa::colour_at(m.pattern, r, c)];
  return m;
}

TEST(Cfa, HighlightCeilingMovesTheWhiteToASensorThatSaturatesEarly) {
  struct Case {
    std::uint16_t brightest_red;  // the largest sample of the mosaic
    float threshold;
    float red_white;  // expected
  };
  // Red samples 100 above black elsewhere; the ceiling is the largest sample above
  // its black when that lies between 0.75 and 1 of the 4000 range.
  for (const Case& c :
       {Case{3900, 0.75f, 3900}, Case{3200, 0.75f, 3200}, Case{3000, 0.75f, 4100}, Case{4100, 0.75f, 4100},
        Case{3900, 0.0f, 4100}, Case{3900, 1.0f, 3900}, Case{3400, 0.9f, 4100}}) {
    auto m = levelled_mosaic(16, 16, {200, 210, 210});
    m.samples[4 * 16 + 4] = c.brightest_red;  // a red site of RGGB
    cfa::apply_highlight_ceiling(m, c.threshold);
    SCOPED_TRACE(::testing::Message() << c.brightest_red << " at " << c.threshold);
    EXPECT_EQ(m.white[0], c.red_white);
    EXPECT_EQ(m.white[1] - m.black[1], m.white[0] - m.black[0]);  // one ceiling for every colour
  }
}

// The ceiling is the largest sample less its own colour's black wherever in a row
// it lies: in the lanes a row is read on, or in the columns after them.
TEST(Cfa, HighlightCeilingFindsTheBrightestSiteInAnyColumn) {
  for (std::size_t w : {16u, 21u})
    for (std::size_t r : {4u, 5u})
      for (std::size_t c = 0; c < w; ++c) {
        auto m = levelled_mosaic(w, 8, {200, 210, 210});
        m.samples[r * w + c] = 3900;
        cfa::apply_highlight_ceiling(m, 0.75f);
        const int k = cfa::colour_at(m.pattern, r, c);
        ASSERT_EQ(m.white[0], m.black[0] + 3900.0f - m.black[k])
            << w << " wide, row " << r << " column " << c;
      }
}

}  // namespace
}  // namespace tintaver

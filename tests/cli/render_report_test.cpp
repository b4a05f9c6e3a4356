/*
 * Checks the exact text and numbers of timing reports, picture comparisons, crops and image
 * digests, on inputs small enough to work out by hand. Records from run() go into render_report,
 * and one-value pictures from flat() go into compare_roi and cut_roi. Report lines are matched
 * down to their spacing, so a change of wording or column width has to be made here too.
 */
#include "cli/render_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tintaver::render_report {
namespace {

RunRecord run(double ms, std::uint64_t digest = 0, Redo redo = Redo::None,
              std::optional<float> swept = std::nullopt) {
  return {ms, digest, redo, swept, std::nullopt};
}

TEST(RenderReport, NothingBelowTwoRunsThenColdAndWarmLines) {
  EXPECT_EQ(render_report({run(12.0)}, std::nullopt), "");
  const std::string two = render_report({run(120.4), run(40.6)}, std::nullopt);
  EXPECT_EQ(two, "\n=== RENDER, 2 runs ===\ncold  120 ms\nwarm  41 - 41 ms, mean 41  (41)\n");
  const std::string three = render_report({run(100), run(30), run(50)}, std::nullopt);
  // The first run stays out of the mean: (30 + 50) / 2 is 40, while all three runs would give 60.
  EXPECT_NE(three.find("warm  30 - 50 ms, mean 40  (30 50)\n"), std::string::npos);
  EXPECT_EQ(three.find("device"), std::string::npos);
}

TEST(RenderReport, SweepTableCountsRepeatedImages) {
  std::vector<RunRecord> runs{run(10, 0x1111, Redo::None, 0.0f),
                              run(20, 0xabcdef12345678ULL, Redo::Decoded, 0.5f),
                              run(30, 0xabcdef12345678ULL, Redo::None, 1.0f)};
  const std::string s = render_report(runs, SweepInfo{"grain_amount", 0, 1});
  EXPECT_NE(s.find("=== SWEEP grain_amount 0 .. 1, 3 runs ===\n"), std::string::npos) << s;
  EXPECT_NE(s.find("    2      0.5000       20        -        -  12345678  decode\n"), std::string::npos)
      << s;
  // Run 2 decoded again and is not counted as a warm step, which leaves run 3 alone. Its digest
  // equals that of run 2, hence 1 of 1.
  EXPECT_NE(s.find("  1 of 1 warm steps rendered the same image as the step before\n"), std::string::npos);
}

Picture flat(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return {w, h, PictureBytes(std::size_t(w) * h * 4, v)};
}

TEST(CompareRoi, BinsByDistanceFromTheEdge) {
  const std::string same = compare_roi(flat(10, 10, 7), flat(10, 10, 7));
  EXPECT_NE(same.find("whole ROI:  max 0 levels, 0.0000% of channels moved, 0.0000% past 1"),
            std::string::npos);
  // 300 channels are 10 x 10 pixels times three, so alpha is not counted. No pixel lies 8 or more
  // from the edge, and the empty 128+ bin must still print 0 percent rather than the result of 0 /
  // 0.
  EXPECT_NE(same.find("        0-8       max 0   moved   0.0000%   past 1   0.0000%   (300 channels)"),
            std::string::npos)
      << same;
  EXPECT_NE(same.find("        128+      max 0   moved   0.0000%   past 1   0.0000%   (0 channels)"),
            std::string::npos);
  Picture moved = flat(10, 10, 7);
  moved.rgba[0] = 10;  // one channel of the corner pixel, 3 levels
  EXPECT_NE(
      compare_roi(moved, flat(10, 10, 7)).find("max 3 levels, 0.3333% of channels moved, 0.3333% past 1"),
      std::string::npos);
}

TEST(CutRoi, CopiesTheRequestedRowsOutOfTheExtent) {
  Picture rendered = flat(4, 3, 0);
  for (std::size_t i = 0; i < rendered.rgba.size(); ++i) rendered.rgba[i] = static_cast<std::uint8_t>(i);
  const Picture cut = cut_roi(rendered, {10, 20, 4, 3}, {11, 21, 2, 2});
  ASSERT_EQ(cut.width, 2u);
  // Each source byte holds its own offset. The cut starts one row and one column in, at byte 20,
  // and its second row comes from byte 36; ignoring the wider source row would give 28.
  EXPECT_EQ(cut.rgba[0], rendered.rgba[(1 * 4 + 1) * 4]);
  EXPECT_EQ(cut.rgba[8], rendered.rgba[(2 * 4 + 1) * 4]);
}

TEST(ImageDigest, SamplesAboutAHundredThousandBytes) {
  std::vector<std::uint8_t> a(400000, 1), b = a;
  b[1] = 9;  // not sampled with a stride of 4
  EXPECT_EQ(image_digest(a), image_digest(b));
  b[4] = 9;
  EXPECT_NE(image_digest(a), image_digest(b));
}

// The digest is FNV-1a over the first byte and every s-th after it, in their order,
// however the bytes are gathered.
TEST(ImageDigest, IsTheHashOfTheSampledBytesInOrder) {
  for (std::size_t size : {0u, 1u, 99999u, 100000u, 100001u, 1234567u}) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = static_cast<std::uint32_t>(size) + 1;
    for (auto& v : bytes) v = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    // Below 100000 bytes the division gives 0 and the loop would never advance, so the step is at
    // least 1. 1234567 bytes give a step of 12.
    const std::size_t step = std::max<std::size_t>(size / 100000, 1);
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < size; i += step) h = (h ^ bytes[i]) * 0x100000001b3ULL;
    EXPECT_EQ(image_digest(bytes), h) << size;
  }
}

}  // namespace
}  // namespace tintaver::render_report

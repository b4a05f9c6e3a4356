/*
 * Checks how a Band's qualifier and ramps become what the list shows: the folded chips, the shift
 * of a single colour, the fold warning and the wheel's dots. The qualifier's windows give a colour
 * its weight, and the ramps give the shift which that weight scales. The last test draws the list
 * itself and edits the caller's vector through a click.
 */
#include "sidebar/controls/editors/selective_bands.hpp"

#include <gtest/gtest.h>

#include "support/imgui_frame.hpp"
#include "support/paint_sink.hpp"

namespace tintaver::sidebar::editors {
namespace {

TEST(SelectiveBands, AFoldedNewBandShowsTwoEqualChips) {
  // The new band's hue handles are 80, 108, 172 and 200; the chips span the inner pair. With its
  // window off, hue spans the whole circle and chroma falls to 0.185, half of 0.37.
  Band band;
  HueChips chips = folded_chips(band);
  EXPECT_FLOAT_EQ(chips.source_from, 108.0f);
  EXPECT_FLOAT_EQ(chips.source_to, 172.0f);
  EXPECT_FLOAT_EQ(chips.result_from, 108.0f);
  EXPECT_FLOAT_EQ(chips.result_to, 172.0f);
  EXPECT_FLOAT_EQ(chips.source_chroma, 0.195f);
  EXPECT_FLOAT_EQ(chips.result_chroma, 0.195f);
  band.qualifier.chroma.enabled = false;
  band.qualifier.hue->enabled = false;
  chips = folded_chips(band);
  EXPECT_FLOAT_EQ(chips.source_chroma, 0.185f);
  EXPECT_FLOAT_EQ(chips.source_from, 0.0f);
  EXPECT_FLOAT_EQ(chips.source_to, 360.0f);
}

TEST(SelectiveBands, ShiftsAreTheRampsTimesTheWeight) {
  Band band;
  band.hue = {Axis::Hue, 0, 20.0f, 360, 20.0f};
  band.chroma = {Axis::Chroma, 0, 0.5f, 0.37f, 0.5f};
  // The result is ordered hue, chroma, lightness. Hue 140 lies between the inner handles and gets
  // the full shift, 300 lies beyond the outer ones and gets none, and an opacity of 0.5 halves 20
  // to 10.
  const auto inside = band_shift_at(band, 0.6f, 0.2f, 140.0f);
  EXPECT_FLOAT_EQ(inside[0], 20.0f);
  EXPECT_FLOAT_EQ(inside[1], 0.5f);
  EXPECT_FLOAT_EQ(inside[2], 0.0f);
  EXPECT_EQ(band_shift_at(band, 0.6f, 0.2f, 300.0f), (std::array<float, 3>{0, 0, 0}));
  band.qualifier.opacity = 0.5f;
  EXPECT_FLOAT_EQ(band_shift_at(band, 0.6f, 0.2f, 140.0f)[0], 10.0f);
}

TEST(SelectiveBands, AStrongFallingHueRampFoldsItsAxis) {
  Band band;
  EXPECT_FALSE(ramp_folds_over(band, Axis::Hue));
  // Shifted, the anchors land at 138 and 142, still in order, so comparing them alone would not
  // show this fold.
  band.hue = {Axis::Hue, 108.0f, 30.0f, 172.0f, -30.0f};
  EXPECT_TRUE(ramp_folds_over(band, Axis::Hue));
  EXPECT_FALSE(ramp_folds_over(band, Axis::Chroma));
  // Driven by lightness, the shift no longer varies along hue, so hue cannot fold however strong
  // the ramp is.
  band.hue.driver = Axis::Lightness;
  EXPECT_FALSE(ramp_folds_over(band, Axis::Hue));
  band.lightness = {Axis::Lightness, 0.4f, 0.25f, 0.6f, -0.25f};
  EXPECT_TRUE(ramp_folds_over(band, Axis::Lightness));
}

// Dots of the picture's colours: one per bin of at least 0.1; the band's own are
// opaque and larger.
TEST(SelectiveBands, WheelDotsMarkWhatTheBandTakes) {
  const Band band;
  // 144 hue bins of 2.5° by 36 chroma bins, hue major: bin 56 is centred on 56 × 2.5 + 1.25 =
  // 141.25°.
  std::vector<float> grid(144 * 36, 0.0f);
  grid[56 * 36 + 20] = 1.0f;   // hue 141.25°, well inside the band
  grid[120 * 36 + 20] = 1.0f;  // hue 301.25°, outside it
  grid[10 * 36 + 20] = 0.05f;  // too faint to show
  const WheelDots dots = wheel_dots(band, grid, ImVec2(100, 100), 90.0f);
  // Each dot is a quad of 4 vertices and 6 indices, in grid order: vertices 0 to 3 are the taken
  // dot, 4 to 7 the other.
  ASSERT_EQ(dots.vertices.size(), 8u);
  ASSERT_EQ(dots.indices.size(), 12u);
  EXPECT_EQ(dots.vertices[0].colour >> 24, 0xFFu);
  EXPECT_LT(dots.vertices[4].colour >> 24, 0xFFu);
  const float taken = dots.vertices[2].pos.x - dots.vertices[0].pos.x;
  const float other = dots.vertices[6].pos.x - dots.vertices[4].pos.x;
  EXPECT_NEAR(taken / other, 1.35f, 1e-3);
  std::fill(grid.begin(), grid.end(), 1.0f);
  EXPECT_EQ(wheel_dots(band, grid, ImVec2(100, 100), 90.0f).vertices.size(), 4u * 5184u);
}

// An empty list is its foot; "Add band" appends the new band, drawn with its wheel
// from the next frame on.
TEST(SelectiveBands, AddBandAppendsTheNewBand) {
  testing::ImGuiFrames f;
  testing::PaintSink sink;
  std::vector<Band> bands;
  const BandListResult r =
      f.click(ImVec2(40, 24), [&] { return show_selective_bands(bands, nullptr, true); });
  EXPECT_TRUE(r.changed);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0], Band{});
  EXPECT_EQ(bands[0].qualifier.hue->handles, (std::array<float, 4>{80, 108, 172, 200}));
  f.begin();
  const BandListResult again = show_selective_bands(bands, nullptr, true);
  EXPECT_FALSE(again.changed);
  // A cursor this far down shows that the band was drawn above the foot.
  EXPECT_GT(ImGui::GetCursorScreenPos().y, 180.0f);
  f.end();
}

}  // namespace
}  // namespace tintaver::sidebar::editors

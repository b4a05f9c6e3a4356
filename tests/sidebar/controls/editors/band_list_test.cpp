#include "sidebar/controls/editors/band_list.hpp"

#include <gtest/gtest.h>

#include "sidebar/kit/widgets/row_frame.hpp"
#include "sidebar/kit/widgets/theme_flags.hpp"
#include "support/imgui_frame.hpp"
#include "support/paint_sink.hpp"

namespace tintaver::sidebar::editors {
namespace {

namespace colorize = film_simulation::colorize;
using film_simulation::BandStage;

TEST(BandList, TheDarkSwatchIsTheLightOneAtSixtyTwoPercent) {
  widgets::set_light_theme(true);
  const paint::Colour light = oklch_swatch(0.62f, 0.16f, 250.0f);
  widgets::set_light_theme(false);
  const paint::Colour dark = oklch_swatch(0.62f, 0.16f, 250.0f);
  EXPECT_EQ(dark >> 24, 0xFFu);
  for (int shift : {16, 8, 0})
    EXPECT_EQ((dark >> shift) & 0xFFu,
              static_cast<paint::Colour>(static_cast<float>((light >> shift) & 0xFFu) * 0.62f));
}

// An empty Colorize list is its foot alone; pressing "Add tint" appends the new band.
TEST(BandList, AddTintAppendsANewBandAtHue250) {
  testing::ImGuiFrames f;
  testing::PaintSink sink;
  std::vector<colorize::Band> bands;
  const BandListResult r = f.click(ImVec2(40, 24), [&] { return show_colorize_bands(bands, nullptr, true); });
  EXPECT_TRUE(r.changed);
  EXPECT_FALSE(r.pick);
  ASSERT_EQ(bands.size(), 1u);
  const colorize::Band& b = bands[0];
  EXPECT_TRUE(b.enabled);
  EXPECT_EQ(b.target_hue_deg, 250.0f);
  EXPECT_EQ(b.amount, (film_simulation::Wire{film_simulation::Axis::Lightness, 0.0f, 0.05f, 1.0f, 0.05f}));
  EXPECT_FALSE(b.qualifier.hue);
  EXPECT_FALSE(b.qualifier.lightness.enabled);
  EXPECT_TRUE(b.qualifier.chroma.enabled);
  EXPECT_EQ(b.qualifier.chroma.handles, (std::array<float, 4>{0, 0, 0, 0.06f}));
  EXPECT_EQ(widgets::spaced_label("tint", 0), "Tint 1");
}

// A band list row in the draw pass: the band the panel's picker is armed on reaches the
// editor only for its own list, and a pressed eyedropper becomes the select-band action
// naming the list and the band's index.
TEST(BandList, ThePressedEyedropperSelectsItsBandInItsList) {
  testing::ImGuiFrames f;
  f.begin();
  std::vector<colorize::Band> bands(3);
  for (const BandStage armed_list : {BandStage::Selective, BandStage::Colorize, BandStage::None}) {
    BodyCtx ctx;
    ctx.pass = BodyPass::Draw;
    ctx.band_pick = armed_list;
    ctx.band_pick_value = 2;
    std::optional<std::size_t> armed_seen;
    const auto show = [&](std::vector<colorize::Band>&, const film_simulation::MaskData*, bool,
                          std::optional<std::size_t> armed) {
      armed_seen = armed;
      return BandListResult{false, 1};
    };
    EXPECT_FALSE(band_list_row(ctx, bands, BandStage::Colorize, show));
    EXPECT_EQ(armed_seen, armed_list == BandStage::Colorize ? std::optional<std::size_t>(2) : std::nullopt);
    EXPECT_EQ(ctx.body_action, (PanelAction{kSelectBand, 1, 1}));
  }
  f.end();
}

}  // namespace
}  // namespace tintaver::sidebar::editors

/*
 * Runs the colour-band stages on small frames and checks that stages working pixel by pixel render
 * a region exactly as they render the whole picture. Settings go into a stage, the stage processes
 * a frame, and its host copy is compared with the input, with the per-pixel function or with a
 * second run. Inspection takes another path: its results come back through sinks that the caller
 * hangs on the RunContext.
 */
#include "film_simulation/stages/selective/selective_stage.hpp"

#include <gtest/gtest.h>

#include "film_simulation/oklab.hpp"
#include "film_simulation/stages/bands/inspect.hpp"
#include "film_simulation/stages/colorize/colorize_stage.hpp"
#include "film_simulation/stages/exposure/exposure_stage.hpp"

namespace tintaver::film_simulation {
namespace {

// Red depends only on the column (0.05 to 0.75) and blue only on the row (0.02 to 0.37), so no two
// pixels are alike and a shifted or transposed result cannot pass as equal.
ImageFrame swatches() {
  ImageFrame f(6, 8, 3);
  for (std::size_t r = 0; r < 6; ++r)
    for (std::size_t c = 0; c < 8; ++c) {
      f.at(r, c, 0) = 0.05f + 0.1f * static_cast<float>(c);
      f.at(r, c, 1) = 0.3f;
      f.at(r, c, 2) = 0.02f + 0.07f * static_cast<float>(r);
    }
  return f;
}

TEST(SelectiveStage, FieldIsBuiltOncePerSettingsAndAppliedPerPixel) {
  SelectiveStage stage(2);
  EXPECT_FALSE(stage.selective_field());
  SelectiveSettings s;
  s.enabled = true;
  s.bands.emplace_back();
  s.bands[0].lightness.v0 = s.bands[0].lightness.v1 = 0.05f;
  // With the hue range cleared, the band is not confined to one hue, so the greenish corner pixel
  // checked below is lifted too.
  s.bands[0].qualifier.hue.reset();
  stage.set_settings(s);
  const auto first = stage.selective_field();
  ASSERT_TRUE(first);
  // The second half of the pair is the hash of the settings that the field was built from, so a
  // holder can tell which settings it belongs to.
  EXPECT_EQ(first->second, s.settings_hash());
  EXPECT_EQ(stage.selective_field()->first, first->first);  // reused, not rebuilt

  RunContext ctx;
  const ImageFrame in = swatches();
  auto out = stage.process(ctx, StageFrame(in), 1, Carry{});
  ASSERT_TRUE(out);
  const ImageFrame& o = (*out)->host();
  for (std::size_t r = 0; r < 6; ++r)
    for (std::size_t c = 0; c < 8; ++c) {
      const Rgb px{in.at(r, c, 0), in.at(r, c, 1), in.at(r, c, 2)};
      const Rgb want = selective::apply(px, *first->first);
      // The comparison is exact, because the expected value comes from the same field object and
      // the same per-pixel function.
      for (int k = 0; k < 3; ++k) ASSERT_EQ(o.at(r, c, k), want[k]);
    }
  EXPECT_GT(display_encode({o.at(0, 0, 0), o.at(0, 0, 1), o.at(0, 0, 2)})[0],
            display_encode({in.at(0, 0, 0), in.at(0, 0, 1), in.at(0, 0, 2)})[0]);

  // Settings that change nothing give a copy of the input.
  stage.set_settings(SelectiveSettings{});
  auto copy = stage.process(ctx, StageFrame(in), 1, Carry{});
  EXPECT_EQ((*copy)->host(), in);
}

TEST(SelectiveStage, InspectionPublishesFromItsInputEvenWhenIdle) {
  SelectiveStage stage(1);
  RunContext ctx;
  // With no sink attached, inspection has nowhere to publish and must still succeed.
  EXPECT_TRUE(stage.inspect(ctx, StageFrame(swatches())).ok());
  ctx.slots.pick_sink = std::make_shared<PickSink>();
  ctx.slots.pick_sink->position = {0.5f, 0.5f, 0.2f};
  ctx.slots.mask_sink = std::make_shared<MaskSink>();
  ctx.slots.mask_sink->resolution = 4;
  ASSERT_TRUE(stage.inspect(ctx, StageFrame(swatches())).ok());
  const auto mask = ctx.slots.mask_sink->latest();
  ASSERT_TRUE(mask);
  // The longer side of the 8 by 6 frame is brought down to the resolution of 4, and the shorter
  // side follows in proportion: 6 * 4 / 8 = 3 rows.
  EXPECT_EQ(mask->columns, 4u);
  EXPECT_EQ(mask->rows, 3u);
  // The first sample is the encoded input pixel (0, 0) itself, not a mean over the pixels it
  // stands for.
  EXPECT_EQ(mask->samples[0], display_encode({0.05f, 0.3f, 0.02f}));
  EXPECT_TRUE(ctx.slots.pick_sink->latest());
}

TEST(ColorizeStage, DefaultBandTintsAGreyPicture) {
  ColorizeStage stage(1);
  ColorizeSettings s;
  s.enabled = true;
  s.bands.emplace_back();
  stage.set_settings(s);
  ImageFrame grey(2, 2, 3);
  std::fill(grey.samples().begin(), grey.samples().end(), 0.184f);
  RunContext ctx;
  auto out = stage.process(ctx, StageFrame(grey), 0, Carry{});
  ASSERT_TRUE(out);
  const ImageFrame& o = (*out)->host();
  const Lab lab = display_encode({o.at(1, 1, 0), o.at(1, 1, 1), o.at(1, 1, 2)});
  // Equal channels have no hue of their own, so the angle measured here comes entirely from the
  // band's defaults.
  EXPECT_NEAR(hue_degrees(lab[1], lab[2]), 250.0f, 0.5f);
  EXPECT_NEAR(lab[0], display_encode({0.184f, 0.184f, 0.184f})[0], 1e-4);  // lightness kept
}

}  // namespace
}  // namespace tintaver::film_simulation

namespace tintaver::film_simulation {
namespace {

// Copies h by w pixels starting at row y0 and column x0. The caller must keep y0 + h and x0 + w
// within the frame, as nothing is clamped here.
ImageFrame crop(const ImageFrame& f, std::size_t y0, std::size_t x0, std::size_t h, std::size_t w) {
  ImageFrame out(h, w, f.channels());
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c)
      for (std::size_t k = 0; k < f.channels(); ++k) out.at(r, c, k) = f.at(r + y0, c + x0, k);
  return out;
}

// The per-pixel stages have no margin: a region rendered alone is the same region of
// the full render.
TEST(CaptureRegions, PerPixelStagesRenderRegionsAlike) {
  ExposureStage exposure(1);
  ExposureSettings e;
  e.input_ev = 0.7f;
  exposure.set_settings(e);
  SelectiveStage selective(1);
  SelectiveSettings s;
  s.enabled = true;
  s.bands.emplace_back();
  s.bands[0].qualifier.hue.reset();
  s.bands[0].chroma.v0 = s.bands[0].chroma.v1 = 0.5f;
  selective.set_settings(s);
  ColorizeStage colorize(1);
  ColorizeSettings c;
  c.enabled = true;
  c.bands.emplace_back();
  colorize.set_settings(c);
  RunContext ctx;
  ctx.auto_exposure_ev = -0.3f;
  const ImageFrame full = swatches();
  const ImageFrame part = crop(full, 1, 2, 4, 5);
  for (Stage* stage : std::initializer_list<Stage*>{&exposure, &selective, &colorize}) {
    // A margin of 0 and a grid of 1 declare that a region needs no neighbouring pixels and may
    // start at any pixel. The exact comparison below holds the stage to that.
    EXPECT_EQ(stage->settings_any().roi_margin(RoiContext{}), 0.0f);
    EXPECT_EQ(stage->settings_any().roi_grid(RoiContext{}), 1u);
    EXPECT_TRUE(stage->prepare(ctx));
    auto whole = stage->process(ctx, StageFrame(full), 1, Carry{});
    auto region = stage->process(ctx, StageFrame(part), 2, Carry{});
    ASSERT_TRUE(whole && region);
    // Pixel (0, 0) of the region is pixel (1, 2) of the full frame, (0.25, 0.3, 0.09), so a stage
    // that used the position within its frame would differ here.
    EXPECT_EQ((*region)->host(), crop((*whole)->host(), 1, 2, 4, 5)) << stage->name();
  }
}

}  // namespace
}  // namespace tintaver::film_simulation

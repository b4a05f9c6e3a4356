// The view's display and fusion context, without a window: a clean render older than the
// picture on screen does not replace it, a region rendered again replaces its patch, only
// patches of the crop on screen and not older than it are painted, and a clean render of a
// region applies the HDR model only of the key it was made for.
#include "app/view_display.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/fusion_context.hpp"

namespace tintaver::app {
namespace {

// A stand-in picture of `width` pixels: one tile without a GL texture behind it.
TiledTexture picture(std::uint32_t width) {
  TiledTexture t;
  t.tiles.push_back(TextureTile{});
  t.size = {width, 10};
  return t;
}

RenderRegion region_at(std::uint32_t x, Extent frame = {0, 0, 100, 100}) {
  RenderRegion r;
  r.render = r.requested = Extent{x, 0, 10, 10};
  r.frame = frame;
  r.image_width = r.image_height = 100;
  return r;
}

TEST(ViewDisplay, AnOlderCleanRenderLeavesThePictureOnScreen) {
  ViewDisplay display;
  display.show_draft(picture(1), 5);
  EXPECT_TRUE(display.draft_on_screen());
  EXPECT_FALSE(display.show_clean(picture(2), 4, look::Fade::Instant));
  EXPECT_EQ(display.texture().size[0], 1u);
  EXPECT_EQ(display.revision(), 5u);
  EXPECT_TRUE(display.draft_on_screen());

  display.add_patch(Patch{picture(3), 5, region_at(0)});
  EXPECT_TRUE(display.show_clean(picture(2), 5, look::Fade::Instant));
  EXPECT_EQ(display.texture().size[0], 2u);
  EXPECT_FALSE(display.draft_on_screen());
  EXPECT_TRUE(display.patches().empty()) << "a clean render of the whole crop replaces the patches";
  EXPECT_FALSE(display.fading()) << "an instant fade starts none";
}

TEST(ViewDisplay, PatchesAreReplacedByRegionAndPaintedOverTheirOwnCrop) {
  ViewDisplay display;
  display.show_draft(picture(1), 3);
  display.add_patch(Patch{picture(10), 2, region_at(0)});  // older than the picture on screen
  display.add_patch(Patch{picture(11), 3, region_at(10)});
  display.add_patch(Patch{picture(12), 3, region_at(20, Extent{0, 0, 50, 50})});  // another crop
  display.add_patch(Patch{picture(13), 3, region_at(10)});                        // the same region again
  ASSERT_EQ(display.patches().size(), 3u);
  EXPECT_TRUE(display.holds_patch(region_at(10), 3));
  EXPECT_FALSE(display.holds_patch(region_at(0), 3));

  RenderRegion whole = region_at(0);
  whole.render = whole.requested = whole.frame;
  const std::vector<PatchPaint> painted = display.patches_over(whole);
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].texture->size[0], 13u);
}

TEST(FusionContext, ADraftHoldsWhatItPublishedForTheKeyItWasAskedFor) {
  FusionContext fusion;
  const RenderRegion region = region_at(0);
  // A draft that ended without publishing a model leaves an empty context for its key,
  // so that the clean render does not wait for one.
  fusion.ask(7);
  EXPECT_EQ(fusion.asked(), std::optional<std::uint64_t>(7));
  EXPECT_EQ(fusion.valid(7), nullptr);
  fusion.take();
  ASSERT_NE(fusion.valid(7), nullptr);
  EXPECT_EQ(fusion.valid(7)->model, nullptr);
  EXPECT_EQ(fusion.reference(7, region), nullptr);

  auto sink = fusion.ask(8);
  sink->publish(std::make_shared<const film_simulation::FusionModel>(), 42);
  fusion.take();
  EXPECT_EQ(fusion.valid(7), nullptr);
  const auto reference = fusion.reference(8, region);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->sequence, 42u);
  EXPECT_EQ(fusion.reference(std::nullopt, region), nullptr);

  // A draft sent without the sink leaves the held model as it is.
  fusion.ask(9);
  fusion.drop_sink();
  fusion.take();
  EXPECT_NE(fusion.valid(8), nullptr);

  fusion.forget();
  EXPECT_EQ(fusion.valid(8), nullptr);
  EXPECT_FALSE(fusion.asked());
}

}  // namespace
}  // namespace tintaver::app

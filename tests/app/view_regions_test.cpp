// The clean view's regions: the patch edge, the patches' memory estimate and budget,
// where a patch is painted, and the regions of a zoomed-in view with and without patches.
#include "app/view_regions.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "film_data/profile_store.hpp"
#include "look/develop_state.hpp"

namespace tintaver::app {
namespace {

TEST(PaddedTile, EdgeIsThePowerOfTwoBelowTheLongerSide) {
  // (576/512)² = 1.2656 against 1.25 x (1064 x 664)/(1000 x 600) = 1.4714.
  EXPECT_EQ(padded_tile_size(1000, 600, 32), (PaddedTile{true, 512}));
  EXPECT_EQ(padded_tile_size(512, 512, 0), (PaddedTile{true, 512}));
  EXPECT_EQ(padded_tile_size(0, 0, 0), (PaddedTile{true, 1}));
  // Squares of 64 padded by 100 on every side cost far more than the one 100 x 100 region.
  EXPECT_EQ(padded_tile_size(100, 100, 100), (PaddedTile{false, 64}));
}

TEST(PatchBudget, OldestOutOfViewGoFirstAndInViewStay) {
  EXPECT_EQ(patch_bytes(1024, 1024), 5'592'404u);
  EXPECT_EQ(patch_bytes(1, 1), 4u);
  EXPECT_EQ(patch_bytes(4, 1), 16u + 8u + 4u);
  const std::vector<std::uint64_t> bytes(49, patch_bytes(1024, 1024));
  std::vector<bool> out_of_view(48, false);
  EXPECT_EQ(patches_kept(std::span(bytes).first(48), out_of_view),
            std::vector<bool>(48, true));  // 268,435,392 bytes
  out_of_view.push_back(false);
  std::vector<bool> kept = patches_kept(bytes, out_of_view);
  EXPECT_FALSE(kept[0]);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), true), 48);
  // One more in view: the oldest, in view, stays; the oldest out of view goes.
  const std::vector<std::uint64_t> fifty(50, patch_bytes(1024, 1024));
  std::vector<bool> first_in_view(50, false);
  first_in_view[0] = true;
  kept = patches_kept(fifty, first_in_view);
  EXPECT_TRUE(kept[0]);
  EXPECT_FALSE(kept[1]);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), true), 49);
  EXPECT_EQ(patches_kept(bytes, std::vector<bool>(49, true)), std::vector<bool>(49, true));
}

TEST(PatchPlace, RequestedPartOfTheCropAndOfTheRender) {
  const RenderRegion r{{200, 50, 350, 200}, {250, 100, 250, 100}, {0, 0, 1000, 500}, 1000, 500};
  const PatchPlace at = patch_place(r);
  EXPECT_FLOAT_EQ(at.at_min.x, 0.25f);
  EXPECT_FLOAT_EQ(at.at_min.y, 0.2f);
  EXPECT_FLOAT_EQ(at.at_max.x, 0.5f);
  EXPECT_FLOAT_EQ(at.at_max.y, 0.4f);
  EXPECT_FLOAT_EQ(at.uv_min.x, 50.0f / 350.0f);
  EXPECT_FLOAT_EQ(at.uv_min.y, 0.25f);
  EXPECT_FLOAT_EQ(at.uv_max.x, 300.0f / 350.0f);
  EXPECT_FLOAT_EQ(at.uv_max.y, 0.75f);
  EXPECT_FALSE(covers_frame(r));
  EXPECT_TRUE(covers_frame({{0, 0, 1000, 500}, {0, 0, 1000, 500}, {0, 0, 1000, 500}, 1000, 500}));
  // A crop: the places count from the crop's origin, the fusion placement too.
  const RenderRegion cropped{{300, 150, 350, 200}, {350, 200, 250, 100}, {100, 100, 1000, 500}, 2000, 1000};
  EXPECT_FLOAT_EQ(patch_place(cropped).at_min.x, 0.25f);
  const film_simulation::Placement placed = fusion_placement(cropped);
  EXPECT_EQ(placed.width, 1000u);
  EXPECT_EQ(placed.height, 500u);
  EXPECT_EQ(placed.x0, 200u);
  EXPECT_EQ(placed.y0, 50u);
}

TEST(ViewRegions, VisiblePartGrownThenCutInPatches) {
  const look::DevelopState look = look::default_settings_snapshot();
  auto profiles = film_data::load_profile_pair(look.modules.film_stock, look.modules.paper_stock);
  ASSERT_TRUE(profiles) << profiles.message();
  const auto& film = profiles->first;
  const FractionRect visible{0.4f, 0.4f, 0.1f, 0.1f};
  // Fitted: the whole picture.
  const auto whole = view_regions(std::nullopt, std::nullopt, film, look.stages, 6000, 4000, 256);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(covers_frame(whole[0]));
  // Zoomed in: the visible 600 x 400 at (2400, 1600), grown by the margins.
  const auto one = view_regions(std::nullopt, visible, film, look.stages, 6000, 4000, std::nullopt);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].requested, (Extent{2400, 1600, 600, 400}));
  EXPECT_LE(one[0].render.x, 2400u);
  EXPECT_GE(one[0].render.x + one[0].render.width, 3000u);
  // In patches of 256: three columns from 2304 and two rows from 1536, each grown alike.
  const auto patches = view_regions(std::nullopt, visible, film, look.stages, 6000, 4000, 256);
  ASSERT_EQ(patches.size(), 6u);
  EXPECT_EQ(patches[0].requested, (Extent{2304, 1536, 256, 256}));
  EXPECT_EQ(patches[5].requested, (Extent{2816, 1792, 256, 256}));
  for (const RenderRegion& r : patches) {
    EXPECT_LE(r.render.x, r.requested.x);
    EXPECT_GE(r.render.x + r.render.width, r.requested.x + r.requested.width);
    EXPECT_EQ(r.frame, (Extent{0, 0, 6000, 4000}));
  }
  // Without a film profile there is no margin to know: the whole picture.
  EXPECT_TRUE(
      covers_frame(view_regions(std::nullopt, visible, nullptr, look.stages, 6000, 4000, 256).front()));
}

TEST(EyedropperPick, PointOfTheCropInTheFrameOfTheRegionThatHoldsIt) {
  // Two patches side by side in a crop at (100, 100) of a 2000 x 1000 source.
  const Extent crop{100, 100, 1000, 500};
  const RenderRegion left{{150, 150, 400, 300}, {200, 200, 250, 200}, crop, 2000, 1000};
  const RenderRegion right{{400, 150, 400, 300}, {450, 200, 250, 200}, crop, 2000, 1000};
  const std::vector<RenderRegion> both{left, right};
  // (0.5, 0.3) of the crop is pixel (600, 250): in the right patch's requested part.
  const auto held = region_holding(both, {0.5f, 0.3f});
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, right);
  // Pixel (350, 150) lies in no requested part, only in the left patch's margin.
  EXPECT_EQ(region_holding(both, {0.25f, 0.1f}), left);
  EXPECT_FALSE(region_holding(both, {0.95f, 0.95f}));

  // In the right patch's frame: ((600 - 400) / 400, (250 - 150) / 300); the radius, a
  // fraction of the crop's 500 rows, becomes one of the frame's 300.
  const std::array<float, 3> at = pick_in_region({0.5f, 0.3f}, 0.03f, right);
  EXPECT_FLOAT_EQ(at[0], 0.5f);
  EXPECT_FLOAT_EQ(at[1], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(at[2], 0.05f);
  // A render of the whole crop takes the point as it is.
  const RenderRegion whole{crop, crop, crop, 2000, 1000};
  EXPECT_EQ(pick_in_region({0.2f, 0.7f}, 0.01f, whole), (std::array<float, 3>{0.2f, 0.7f, 0.01f}));
}

}  // namespace
}  // namespace tintaver::app

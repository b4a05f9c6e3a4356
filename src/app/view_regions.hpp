// The regions the clean view renders: the whole picture, or when zoomed in the visible
// part grown by the stages' margins, split into square patches once the view pans;
// the patch size, where a patch is painted over the picture and the memory budget of
// the patches out of view.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "film_simulation/extent.hpp"
#include "film_simulation/stages/hdr/hdr_fusion.hpp"

namespace tintaver::app {

// The estimated texture memory the patches out of view may hold: 256 MiB.
inline constexpr std::uint64_t kPatchBudget = 268'435'456;

// The square patch edge for a w x h region with `margin` pixels of context: the largest
// power of two not above its longer side, and whether padding squares of that edge
// costs at most a quarter more than padding the region itself.
struct PaddedTile {
  bool fits = false;
  std::uint32_t edge = 0;
  bool operator==(const PaddedTile&) const = default;
};
PaddedTile padded_tile_size(std::uint32_t w, std::uint32_t h, std::uint32_t margin);

// The estimated bytes of a w x h RGBA8 patch with its mip chain down to 1 x 1.
std::uint64_t patch_bytes(std::uint32_t w, std::uint32_t h);

// Which patches stay, oldest first: those in view always; of the others, the oldest
// go while their total is above the budget.
std::vector<bool> patches_kept(std::span<const std::uint64_t> bytes, const std::vector<bool>& in_view,
                               std::uint64_t budget = kPatchBudget);

// The view's render regions in a W x H clean source: the crop (none: the whole
// picture), the visible part as fractions of the crop (none: all of it), the film
// profile and stage settings whose margins and grids the regions keep, and the patch
// edge once one is recorded. One region of the render plan, or one per patch covering
// the visible part.
std::vector<RenderRegion> view_regions(const std::optional<FractionRect>& crop,
                                       const std::optional<FractionRect>& visible,
                                       const std::shared_ptr<const film_data::Profile>& film,
                                       const SettingsList& settings, std::uint32_t W, std::uint32_t H,
                                       std::optional<std::uint32_t> patch);

// Whether a region covers the whole of its crop (a render of it is a full clean frame).
bool covers_frame(const RenderRegion& region);

// Where a region's render is painted: the requested part as fractions of the crop
// (the picture on screen), and the window of the rendered texture that holds it.
struct PatchPlace {
  ImVec2 at_min, at_max;
  ImVec2 uv_min, uv_max;
};
PatchPlace patch_place(const RenderRegion& region);

// The first region whose requested part holds `point` (0..1 over the crop), else the
// first whose render does; none when no region holds it.
std::optional<RenderRegion> region_holding(std::span<const RenderRegion> regions, std::array<float, 2> point);

// An eyedropper point (0..1 over the crop) and radius (a fraction of the crop's
// height) as the pick position in the rendered frame of `region`: centre x and y as
// fractions of the frame, radius as a fraction of the frame's height.
std::array<float, 3> pick_in_region(std::array<float, 2> point, float radius, const RenderRegion& region);

// Where a region's render sits in the cropped picture a draft's fusion model covers.
film_simulation::Placement fusion_placement(const RenderRegion& region);

}  // namespace tintaver::app

/*
 * Plans which parts of the picture to render for the current view and converts positions between
 * the whole crop, a region's requested area and its larger rendered area with margins.
 * `view_regions` yields either one plan or a set of tiles; the later functions place a finished
 * region on screen or find a picked point in it. The extents are in pixels of the source image,
 * while points and places are fractions. The patch helpers weigh tile sizes and memory.
 */
#include "app/view_regions.hpp"

#include <algorithm>
#include <bit>

#include "film_simulation/stage_settings.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"

namespace tintaver::app {

PaddedTile padded_tile_size(std::uint32_t w, std::uint32_t h, std::uint32_t margin) {
  const double d = 2.0 * margin;
  const std::uint32_t longest = std::max({w, h, 1u});
  const std::uint32_t e = std::bit_floor(longest);
  const double wp = std::max(w, 1u), hp = std::max(h, 1u), ed = e;
  const bool fits = (d + ed) * (d + ed) / (ed * ed) <= 1.25 * (d + wp) * (d + hp) / (wp * hp);
  return {fits, e};
}

// Sums four bytes per pixel over the full mipmap chain down to 1 x 1: 4 x 2 takes 32 + 8 + 4 = 44
// bytes.
std::uint64_t patch_bytes(std::uint32_t w, std::uint32_t h) {
  std::uint64_t total = 0;
  while (true) {
    total += 4ull * w * h;
    if (w <= 1 && h <= 1) return total;
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
}

std::vector<bool> patches_kept(std::span<const std::uint64_t> bytes, const std::vector<bool>& in_view,
                               std::uint64_t budget) {
  // Patches in view are neither counted nor dropped. With sizes 30, 20, 50, the second in view and
  // a budget of 60, the total is 80; dropping the first leaves 50 and the loop stops.
  std::vector<bool> kept(bytes.size(), true);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (!in_view[i]) total += bytes[i];
  for (std::size_t i = 0; i < bytes.size() && total > budget; ++i)
    if (!in_view[i]) {
      kept[i] = false;
      total -= bytes[i];
    }
  return kept;
}

namespace {

// The scale the simulated film frame gives a region's margins: none without a profile or
// an optical record.
std::optional<RoiContext> roi_context(const std::shared_ptr<const film_data::Profile>& film,
                                      const SettingsList& settings, std::uint32_t W, std::uint32_t H) {
  if (!film) return std::nullopt;
  const film_simulation::OpticalSettings* optical = nullptr;
  for (const auto& s : settings)
    if ((optical = s->as<film_simulation::OpticalSettings>())) break;
  if (!optical) return std::nullopt;
  const std::uint32_t long_side = std::max({W, H, 1u});
  // Micrometres of film per pixel: a 36 mm format over 6000 pixels gives 6.
  return RoiContext{film, optical->film_format_mm * 1000.0f / static_cast<float>(long_side), long_side,
                    !optical->enable_fast_optical};
}

}  // namespace

std::vector<RenderRegion> view_regions(const std::optional<FractionRect>& crop,
                                       const std::optional<FractionRect>& visible,
                                       const std::shared_ptr<const film_data::Profile>& film,
                                       const SettingsList& settings, std::uint32_t W, std::uint32_t H,
                                       std::optional<std::uint32_t> patch) {
  const std::optional<RoiContext> ctx = roi_context(film, settings, W, H);
  const RenderRegion plan = clamp_extent(crop, visible, ctx, settings, W, H);
  const bool partial = !(plan.render == plan.frame && plan.requested == plan.frame);
  // Tiling needs a patch size, the margins' scale and a view smaller than the frame; otherwise the
  // single plan is used.
  if (!patch || *patch == 0 || !ctx || !partial) return {plan};
  const Extent& frame = plan.frame;
  // Tiles are laid out from the frame's own corner, so a request at x 1300 in a frame starting at
  // 1000 becomes 300.
  const Extent seen{plan.requested.x - frame.x, plan.requested.y - frame.y, plan.requested.width,
                    plan.requested.height};
  std::vector<RenderRegion> regions;
  for (const Extent& tile : tiles_covering(*patch, seen, Extent{0, 0, frame.width, frame.height}))
    if (auto region = roi_with_margin(tile, frame, W, H, settings, *ctx)) regions.push_back(*region);
  // The result is never empty, even when no tile yields a region.
  if (regions.empty()) return {plan};
  return regions;
}

bool covers_frame(const RenderRegion& region) {
  return region.render == region.frame;
}

// The first two corners place the requested area in the frame, the last two cut it out of the
// texture without its margins. With a frame 0 to 1000, a request 200 to 600 and a render 150 to
// 650, x runs 0.2 to 0.6 on screen and 0.1 to 0.9 in the texture.
PatchPlace patch_place(const RenderRegion& r) {
  const auto frac = [](std::uint32_t v, std::uint32_t origin, std::uint32_t size) {
    return size ? float(double(v) - double(origin)) / float(size) : 0.0f;
  };
  const Extent &f = r.frame, &q = r.requested, &t = r.render;
  return {ImVec2(frac(q.x, f.x, f.width), frac(q.y, f.y, f.height)),
          ImVec2(frac(q.x + q.width, f.x, f.width), frac(q.y + q.height, f.y, f.height)),
          ImVec2(frac(q.x, t.x, t.width), frac(q.y, t.y, t.height)),
          ImVec2(frac(q.x + q.width, t.x, t.width), frac(q.y + q.height, t.y, t.height))};
}

namespace {

// The point in pixels of the clean source.
std::array<double, 2> point_pixels(std::array<float, 2> point, const Extent& frame) {
  return {frame.x + double(point[0]) * frame.width, frame.y + double(point[1]) * frame.height};
}

bool holds(const Extent& e, const std::array<double, 2>& p) {
  // Both edges count as inside, so a point at fraction 1.0 is still held.
  return p[0] >= e.x && p[0] <= double(e.x) + e.width && p[1] >= e.y && p[1] <= double(e.y) + e.height;
}

}  // namespace

std::optional<RenderRegion> region_holding(std::span<const RenderRegion> regions,
                                           std::array<float, 2> point) {
  // The first pass looks at requested areas, so a region holding the point only in its margin is
  // taken just when no other requested it.
  for (bool requested : {true, false})
    for (const RenderRegion& r : regions)
      if (holds(requested ? r.requested : r.render, point_pixels(point, r.frame))) return r;
  return std::nullopt;
}

// The radius is a fraction of the height. In a 1000 x 800 frame at the origin, with a 500 x 400
// render at (200, 100), the point (0.5, 0.5) with radius 0.02 becomes (0.6, 0.75) with radius
// 0.04.
std::array<float, 3> pick_in_region(std::array<float, 2> point, float radius, const RenderRegion& region) {
  const Extent &f = region.frame, &t = region.render;
  if (t.width == 0 || t.height == 0) return {point[0], point[1], radius};
  const std::array<double, 2> p = point_pixels(point, f);
  return {float((p[0] - t.x) / t.width), float((p[1] - t.y) / t.height),
          float(double(radius) * f.height / t.height)};
}

film_simulation::Placement fusion_placement(const RenderRegion& r) {
  // The render's offset is counted from the frame's corner, not the image's.
  return {r.frame.width, r.frame.height, r.render.x - r.frame.x, r.render.y - r.frame.y};
}

}  // namespace tintaver::app

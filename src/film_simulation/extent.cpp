/*
 * Decides which pixels a partial render computes. Fractions or a pixel request are clamped to a
 * frame, grown by the margin the stages need and aligned to their common grid. clamp_extent does
 * this for the editor and falls back to the whole frame when a partial render is impossible or too
 * large; grown_extent does it for the command line without that choice. Growth is worked out
 * relative to the frame, and roi_with_margin adds the frame's origin only at the end.
 */
#include "film_simulation/extent.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "film_simulation/stage_settings.hpp"
#include "util/float_cast.hpp"
#include "util/stop.hpp"

namespace tintaver {
namespace {

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

std::uint32_t sat_sub(std::uint32_t a, std::uint32_t b) {
  return a > b ? a - b : 0;
}
std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
  return a > kMax - b ? kMax : a + b;
}
// The sum is formed in 64 bits so that it does not wrap, and c must not be zero. 100 on a grid of
// 32 gives 131 / 32 x 32 = 128.
std::uint32_t roundup(std::uint64_t v, std::uint64_t c) {
  const std::uint64_t r = (v + c - 1) / c * c;
  return r > kMax ? kMax : static_cast<std::uint32_t>(r);
}

// clamp(v, lo, hi) that treats lo > hi as the programming error it is.
std::uint32_t clamp_u32(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  if (lo > hi) stop("min > max. min = {}, max = {}", lo, hi);
  return static_cast<std::uint32_t>(std::min(std::max(v, lo), hi));
}

// Round half away from zero, NaN as 0, saturating.
std::int64_t round_fraction(float f, std::uint32_t size) {
  return saturating_cast<std::int64_t>(std::round(static_cast<double>(f) * static_cast<double>(size)));
}

struct Aligned {
  std::uint32_t x, y, w, h;
};

// Growth by the margin, clamping to the frame and alignment to the grid; shared by
// the editor's regions and the command line.
Aligned grow_and_align(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint32_t fw,
                       std::uint32_t fh, std::uint32_t m, std::uint32_t c, bool clamp_origin) {
  const std::uint32_t hx = sat_sub(x, m), hy = sat_sub(y, m);
  // Pulls an origin beyond the frame back to its last pixel. Callers that pass false must have
  // clamped the region already, as grown_extent does.
  const std::uint32_t ox = clamp_origin ? std::min(hx, sat_sub(fw, 1)) : hx;
  const std::uint32_t oy = clamp_origin ? std::min(hy, sat_sub(fh, 1)) : hy;
  const std::uint32_t ux = std::min(fw, sat_add(x + w, m)), uy = std::min(fh, sat_add(y + h, m));
  // The result is at least one pixel wide. If the region starts beyond the frame, ux is below hx
  // and the difference wraps to a huge value; the limit fw - ox, which is 1 for a clamped origin,
  // then decides.
  const std::uint32_t ww = ux == hx ? 1 : std::min(ux - hx, fw - ox);
  const std::uint32_t wh = uy == hy ? 1 : std::min(uy - hy, fh - oy);
  // Grids of 0 and 1 both mean no alignment, and leaving here also avoids a remainder by zero.
  if (c <= 1) return {ox, oy, ww, wh};
  const std::uint32_t ax = ox - ox % c, ay = oy - oy % c;
  // The size grows by what the origin moved left, so the far edge stays covered. For x 100, width
  // 50, margin 10 and grid 32, the grown span starts at 90 with width 70; the origin drops to 64
  // and 70 + 26 = 96 reaches 160 again. The frame edge may cut the last cell, so the size need not
  // be a multiple of the grid.
  return {ax, ay, std::min(fw - ax, roundup(std::uint64_t(ww) + ox % c, c)),
          std::min(fh - ay, roundup(std::uint64_t(wh) + oy % c, c))};
}

}  // namespace

std::string to_string(const Extent& e) {
  return fmt::format("Extent {{ x: {}, y: {}, width: {}, height: {} }}", e.x, e.y, e.width, e.height);
}

Extent clamp_checked(const FractionRect& f, std::uint32_t W, std::uint32_t H) {
  const std::uint32_t x = clamp_u32(round_fraction(f.x, W), 0, std::int64_t(sat_sub(W, 1)));
  const std::uint32_t y = clamp_u32(round_fraction(f.y, H), 0, std::int64_t(sat_sub(H, 1)));
  // The size is limited by what is left after the origin: in a frame 1000 wide, x 0.9 and width
  // 0.5 give 900 and 100. A frame of width zero stops here, as the lower limit 1 exceeds the upper
  // limit 0.
  const std::uint32_t w = clamp_u32(round_fraction(f.width, W), 1, std::int64_t(W) - x);
  const std::uint32_t h = clamp_u32(round_fraction(f.height, H), 1, std::int64_t(H) - y);
  return {x, y, w, h};
}

Extent clamp_roi(const Extent& e, std::uint32_t W, std::uint32_t H) {
  // An empty frame has no last pixel, and W - 1 would wrap.
  if (W == 0 || H == 0) stop("min > max. min = {}, max = {}", 1, 0);
  const std::uint32_t x = std::min(e.x, W - 1), y = std::min(e.y, H - 1);
  // An empty request becomes one pixel.
  return {x, y, e.width == 0 ? 1 : std::min(e.width, W - x), e.height == 0 ? 1 : std::min(e.height, H - y)};
}

// Tiles are counted from the origin of the bounds, not of the region, so different regions share
// the same tile positions. With tiles of 256 and bounds at 0, a region from 300 to 600 takes
// columns 1 and 2, since 599 / 256 = 2. The list runs row by row.
std::vector<Extent> tiles_covering(std::uint32_t s, const Extent& region, const Extent& bounds) {
  if (s == 0) stop("a tile has a size");
  const std::uint32_t first_row = sat_sub(region.y, bounds.y) / s;
  const std::uint32_t er = sat_sub(region.y + region.height, bounds.y);
  const std::uint32_t last_row = er > 0 ? (er - 1) / s : 0;
  const std::uint32_t first_col = sat_sub(region.x, bounds.x) / s;
  const std::uint32_t ec = sat_sub(region.x + region.width, bounds.x);
  const std::uint32_t last_col = ec > 0 ? (ec - 1) / s : 0;
  std::vector<Extent> tiles;
  // A zero-width region starting on a tile edge ends up here: at 256 with tiles of 256, the first
  // column is 1 and the last is 0.
  if (last_col < first_col || last_row < first_row) return tiles;
  const std::uint32_t bx_end = bounds.x + bounds.width, by_end = bounds.y + bounds.height;
  for (std::uint32_t i = first_row; i <= last_row; ++i) {
    for (std::uint32_t j = first_col; j <= last_col; ++j) {
      // Keeping the origin within the bounds prevents bx_end - x from wrapping when the region
      // runs past them.
      const std::uint32_t x = std::min(bounds.x + s * j, sat_sub(bx_end, 1));
      const std::uint32_t y = std::min(bounds.y + s * i, sat_sub(by_end, 1));
      tiles.push_back({x, y, std::min(s, bx_end - x), std::min(s, by_end - y)});
    }
  }
  return tiles;
}

// Margins add up, and only the sum is rounded up: 1.2 and 1.2 make 3, not 4.
std::uint32_t settings_margin(const SettingsList& settings, const RoiContext& ctx) {
  float sum = -0.0f;
  for (const auto& s : settings) sum += s->roi_margin(ctx);
  const float m = std::ceil(sum);
  // Written as a negated comparison so that NaN also gives no margin.
  if (!(m > 0)) return 0;
  return saturating_cast<std::uint32_t>(m);
}

std::uint32_t settings_grid(const SettingsList& settings, const RoiContext& ctx) {
  std::uint64_t c = 1;
  for (const auto& s : settings) {
    const std::uint64_t g = std::max<std::uint32_t>(s->roi_grid(ctx), 1);
    // Least common multiple: 4 and 6 give 4 / 2 x 6 = 12. Both factors fit in 32 bits, so the
    // product fits in 64. A stage grid of 0 counts as 1.
    c = c / std::gcd(c, g) * g;
    // A capped value is no longer a common multiple, but clamp_extent then renders the whole
    // frame, since it exceeds 6% of any 32-bit long side.
    if (c > kMax) c = kMax;
  }
  return static_cast<std::uint32_t>(c);
}

namespace {

std::optional<Aligned> grown_region(const Extent& r, std::uint32_t fw, std::uint32_t fh, std::uint32_t m,
                                    std::uint32_t c) {
  if (fw == 0 || fh == 0) stop("min > max. min = {}, max = {}", 1, 0);
  const Aligned a = grow_and_align(r.x, r.y, r.width, r.height, fw, fh, m, c, true);
  // A partial render is declined from half the frame's area upwards: in a 1000x1000 frame 700x700
  // is kept, while 710x710, or 504100 pixels, is not.
  if (std::uint64_t(a.w) * a.h * 2 >= std::uint64_t(fw) * fh) return std::nullopt;
  return a;
}

}  // namespace

std::optional<RenderRegion> roi_with_margin(const Extent& region, const Extent& frame,
                                            std::uint32_t image_width, std::uint32_t image_height,
                                            const SettingsList& settings, const RoiContext& ctx) {
  const std::uint32_t m = settings_margin(settings, ctx);
  const std::uint32_t c = settings_grid(settings, ctx);
  const auto a = grown_region(region, frame.width, frame.height, m, c);
  if (!a) return std::nullopt;
  // Moves both rectangles from frame to image coordinates; the second stays as requested, without
  // margin or alignment. The grid therefore counts from the frame's origin, not the image's.
  return RenderRegion{{a->x + frame.x, a->y + frame.y, a->w, a->h},
                      {region.x + frame.x, region.y + frame.y, region.width, region.height},
                      frame,
                      image_width,
                      image_height};
}

Extent grown_extent(const RoiRequest& req, std::uint32_t W, std::uint32_t H) {
  const Extent e = clamp_roi({req.x, req.y, req.width, req.height}, W, H);
  const Aligned a = grow_and_align(e.x, e.y, e.width, e.height, W, H, req.margin, req.grid, false);
  return {a.x, a.y, a.w, a.h};
}

RenderRegion clamp_extent(const std::optional<FractionRect>& crop,
                          const std::optional<FractionRect>& viewport, const std::optional<RoiContext>& ctx,
                          const SettingsList& settings, std::uint32_t W, std::uint32_t H) {
  const Extent base = crop ? clamp_checked(*crop, W, H) : Extent{0, 0, W, H};
  const RenderRegion whole{base, base, base, W, H};
  if (!viewport) return whole;
  // The viewport's fractions refer to the cropped frame, not to the image.
  const Extent roi = clamp_checked(*viewport, base.width, base.height);
  if (roi.x == 0 && roi.y == 0 && roi.width == base.width && roi.height == base.height) return whole;
  if (!ctx) return whole;
  const std::uint32_t c = settings_grid(settings, *ctx);
  // A coarse grid would inflate the region too much: with a long side of 2000 the limit is 120, so
  // a grid of 128 renders everything and one of 64 may go on.
  if (static_cast<float>(c) > 0.06f * static_cast<float>(ctx->long_side)) return whole;
  return roi_with_margin(roi, base, W, H, settings, *ctx).value_or(whole);
}

// Repeats the clamping of grown_extent so that the message shows the request as it was actually
// used.
std::string describe_roi(const RoiRequest& req, std::uint32_t W, std::uint32_t H) {
  const Extent e = clamp_roi({req.x, req.y, req.width, req.height}, W, H);
  const Extent r = grown_extent(req, W, H);
  return fmt::format(
      "[roi] {}x{} at ({}, {}), margin {} on a grid of {} -> renders {}x{} at ({}, {}) of {}x{}", e.width,
      e.height, e.x, e.y, req.margin, req.grid, r.width, r.height, r.x, r.y, W, H);
}

}  // namespace tintaver

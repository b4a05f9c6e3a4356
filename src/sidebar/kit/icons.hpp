// The interface's 86 built-in icons: SVG drawings embedded in the executable, drawn
// white and tinted where they are painted. Each is rasterised at the exact pixel size
// it is shown at and kept as a texture per thread, one per name, size and fit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar {

// Premultiplied RGBA8, rows top to bottom.
struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The largest side and area an icon is rasterised at: scaled tokens or a broken
// rectangle must not allocate without bound.
inline constexpr std::uint32_t kMaxIconSide = 4096;
inline constexpr std::uint64_t kMaxIconPixels = std::uint64_t{kMaxIconSide} * kMaxIconSide;

// Rasterises an SVG document into a w × h picture. With `fit` off the 256-unit
// document is stretched onto the box axis by axis; with it on, the drawing's inked
// bounds are scaled uniformly into the box less a pixel and centred. None for a
// document that does not parse or a size that is zero or beyond the bounds above.
std::optional<IconImage> rasterize_svg(std::span<const std::uint8_t> svg, std::uint32_t w, std::uint32_t h,
                                       bool fit);

// The built-in icon `name` ("heart"; a backslash reads as "/") rasterised; none when
// no such icon is built in.
std::optional<IconImage> rasterize_icon(std::string_view name, std::uint32_t w, std::uint32_t h, bool fit);

// The texture of an icon at a pixel size, uploaded through this thread's texture sink
// as "icon:{name}:{w}x{h}" on first use and kept; none when it cannot be made, in
// which case nothing is kept and the next call tries again.
std::optional<ImTextureID> icon_texture(std::string_view name, std::uint32_t w, std::uint32_t h, bool fit);

// The number of textures this thread's icon cache holds.
std::size_t icon_cache_size();

// The pixel size of a rectangle side in points: at least 1, none for a side that is
// not finite or beyond the bounds.
std::optional<std::uint32_t> icon_pixels(float points, float pixels_per_point);

// Paints an icon stretched over `rect` (points), multiplied by `tint`; nothing when
// it cannot be found or rendered. The mirrored form flips it left to right.
void paint_icon(ImDrawList* list, const ImRect& rect, std::string_view name, paint::Colour tint,
                bool fit = false);
void paint_icon_mirrored(ImDrawList* list, const ImRect& rect, std::string_view name, paint::Colour tint);

}  // namespace tintaver::sidebar

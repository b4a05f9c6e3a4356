/*
 * Rasterises the embedded SVG and converts its pixels in place to straight alpha, stopping the
 * program when either loading or rasterising fails.
 */
#include "app/icon.hpp"

#include <algorithm>

#include "sidebar/kit/icons.hpp"
#include "util/embedded_assets.hpp"
#include "util/stop.hpp"

namespace tintaver::app {

std::vector<std::uint8_t> window_icon() {
  auto svg = assets::file("app", "icon.svg");
  if (!svg) stop("Failed to load app icon");
  auto image = sidebar::rasterize_svg(*svg, kIconSide, kIconSide, false);
  if (!image) stop("Failed to load app icon");
  std::vector<std::uint8_t> rgba = std::move(image->rgba);
  // The rasteriser gives premultiplied colours; the window system takes them straight.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    // Alpha 0 would divide by zero; at 255 nothing changes.
    if (a == 0 || a == 255) continue;
    // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    for (std::size_t k = 0; k < 3; ++k)
      rgba[i + k] = std::uint8_t(std::min(255u, (rgba[i + k] * 255u + a / 2) / a));
  }
  return rgba;
}

}  // namespace tintaver::app

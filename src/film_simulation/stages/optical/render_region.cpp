// The region a viewport render covers, which the optical record decides: the
// simulated film frame's size sets the scale of every stage's margin and grid.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "film_simulation/extent.hpp"
#include "film_simulation/stage_settings.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"

namespace tintaver {

// The viewport is given as fractions of the crop, not of the full frame. The full base extent is
// the fallback whenever a smaller region cannot be worked out: no viewport, no film, no optical
// settings, or a grid or margin that does not fit.
RenderRegion clamp_extent(const std::optional<FractionRect>& crop, const std::optional<FractionRect>& viewport,
                          std::shared_ptr<const film_data::Profile> film, const SettingsList& settings,
                          std::uint32_t W, std::uint32_t H) {
  const Extent base = crop ? clamp_checked(*crop, W, H) : Extent{0, 0, W, H};
  const RenderRegion whole{base, base, base, W, H};
  if (!viewport) return whole;
  const Extent roi = clamp_checked(*viewport, base.width, base.height);
  if (roi.x == 0 && roi.y == 0 && roi.width == base.width && roi.height == base.height) return whole;
  if (!film) return whole;
  const film_simulation::OpticalSettings* optical = nullptr;
  for (const auto& s : settings)
    if ((optical = s->as<film_simulation::OpticalSettings>())) break;
  if (!optical) return whole;
  const std::uint32_t long_side = std::max(W, H);
  // The scale comes from the long side of the uncropped frame, so cropping leaves it unchanged: 36
  // mm over 6000 pixels is 6 µm per pixel.
  const RoiContext ctx{film, optical->film_format_mm * 1000.0f / static_cast<float>(long_side), long_side,
                       !optical->enable_fast_optical};
  const std::uint32_t c = settings_grid(settings, ctx);
  // A grid coarser than 6% of the long side, above 360 pixels at 6000, gives up on the partial
  // region.
  if (static_cast<float>(c) > 0.06f * static_cast<float>(long_side)) return whole;
  return roi_with_margin(roi, base, W, H, settings, ctx).value_or(whole);
}

}  // namespace tintaver

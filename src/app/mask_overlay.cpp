/*
 * Turns enabled bands into qualifiers, qualifiers into one weight byte per Oklab pixel, and
 * weights into a dark translucent veil, keeping the sample's pixel order throughout. The remaining
 * functions decide from the demand flags and the held sample's key and side when a new sample is
 * worth taking or keeping.
 */
#include "app/mask_overlay.hpp"

#include <algorithm>
#include <cmath>

namespace tintaver::app {
namespace {

template <class Band>
std::vector<film_simulation::Qualifier> shown_qualifiers(std::span<const Band> bands) {
  std::vector<film_simulation::Qualifier> out;
  for (const Band& band : bands)
    if (band.enabled && band.qualifier.opacity > 0.0f) out.push_back(band.qualifier);
  return out;
}

}  // namespace

std::vector<film_simulation::Qualifier> selective_mask_qualifiers(
    std::span<const film_simulation::selective::Band> bands) {
  return shown_qualifiers(bands);
}

std::vector<film_simulation::Qualifier> colorize_mask_qualifiers(
    std::span<const film_simulation::colorize::Band> bands) {
  return shown_qualifiers(bands);
}

std::vector<std::uint8_t> mask_weights(std::span<const film_simulation::Lab> pixels,
                                       std::span<const film_simulation::Qualifier> qualifiers) {
  std::vector<std::uint8_t> out(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const auto [L, a, b] = pixels[i];
    const float c = std::sqrt(a * a + b * b);
    // atan2 gives -180 to 180 degrees; negative hues are shifted before band_weight sees them, so
    // -90 becomes 270.
    float h = std::atan2(b, a) * 180.0f / 3.14159265358979f;
    if (h < 0.0f) h += 360.0f;
    float weight = 0.0f;
    // The strongest band wins; overlapping bands do not add up. Without qualifiers the weight
    // stays 0 and the whole picture is veiled.
    for (const film_simulation::Qualifier& q : qualifiers) weight = std::max(weight, q.band_weight(L, c, h));
    out[i] = static_cast<std::uint8_t>(std::clamp(std::round(weight * 255.0f), 0.0f, 255.0f));
  }
  return out;
}

std::vector<std::uint8_t> mask_overlay_pixels(std::span<const std::uint8_t> weights) {
  std::vector<std::uint8_t> out(4 * weights.size(), 0);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // Weight 0 gives floor(183.6) = 183, while 254 gives floor(0.72) = 0, so a nearly full weight
    // is left clear too.
    const auto alpha = static_cast<std::uint8_t>(std::floor(float(255 - weights[i]) * 0.72f));
    if (alpha == 0) continue;
    out[4 * i] = 6;
    out[4 * i + 1] = 7;
    out[4 * i + 2] = 12;
    out[4 * i + 3] = alpha;
  }
  return out;
}

bool mask_request_allowed(const MaskDemand& d) {
  return !d.held || d.mask_view || d.eyedropper;
}

bool replaces_held_mask(const std::optional<HeldMask>& held, const HeldMask& incoming) {
  return !held || held->key != incoming.key || held->side < incoming.side;
}

bool mask_refresh_needed(const MaskDemand& d, const std::optional<HeldMask>& held, std::uint64_t key,
                         std::uint64_t side) {
  // A held button is not considered here; that is the separate test in mask_request_allowed.
  const bool wanted = d.mask_view || d.eyedropper || d.bands || d.band_card;
  return wanted && replaces_held_mask(held, HeldMask{key, side});
}

}  // namespace tintaver::app

// The mask overlay over the picture: which pixels the Selective and Colorize bands
// select, folded into one weight byte per pixel of the held colour sample, and the
// dark veil drawn over what they leave out.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "film_simulation/oklab.hpp"
#include "film_simulation/qualifier.hpp"
#include "film_simulation/stages/colorize_settings.hpp"
#include "film_simulation/stages/selective_settings.hpp"

namespace tintaver::app {

// The qualifiers of the bands that are on with an opacity above 0, in band order.
std::vector<film_simulation::Qualifier> selective_mask_qualifiers(
    std::span<const film_simulation::selective::Band> bands);
std::vector<film_simulation::Qualifier> colorize_mask_qualifiers(std::span<const film_simulation::colorize::Band> bands);

// Per pixel (Oklab L, a, b) the largest band weight of the qualifiers, as a byte.
std::vector<std::uint8_t> mask_weights(std::span<const film_simulation::Lab> pixels,
                                       std::span<const film_simulation::Qualifier> qualifiers);
// Unmultiplied RGBA: rgb(6, 7, 12) at alpha floor((255 - weight) x 0.72), clear where
// the weight is full.
std::vector<std::uint8_t> mask_overlay_pixels(std::span<const std::uint8_t> weights);

}  // namespace tintaver::app

// The mask overlay over the picture: which pixels the Selective and Colorize bands
// select, folded into one weight byte per pixel of the held colour sample, and the
// dark veil drawn over what they leave out; when the view's renders sample a new mask
// and which sample is held.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "film_simulation/oklab.hpp"
#include "film_simulation/stages/bands/qualifier.hpp"
#include "film_simulation/stages/colorize/colorize_settings.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"

namespace tintaver::app {

// The qualifiers of the bands that are on with an opacity above 0, in band order.
std::vector<film_simulation::Qualifier> selective_mask_qualifiers(
    std::span<const film_simulation::selective::Band> bands);
std::vector<film_simulation::Qualifier> colorize_mask_qualifiers(
    std::span<const film_simulation::colorize::Band> bands);

// Per pixel (Oklab L, a, b) the largest band weight of the qualifiers, as a byte.
std::vector<std::uint8_t> mask_weights(std::span<const film_simulation::Lab> pixels,
                                       std::span<const film_simulation::Qualifier> qualifiers);
// Unmultiplied RGBA: rgb(6, 7, 12) at alpha floor((255 - weight) x 0.72), clear where
// the weight is full.
std::vector<std::uint8_t> mask_overlay_pixels(std::span<const std::uint8_t> weights);

// The larger side of the mask a draft samples, and of the one a clean render does.
inline constexpr std::uint64_t kDraftMaskSide = 288, kCleanMaskSide = 768;

// What asks for the picture's colour sample.
struct MaskDemand {
  bool mask_view = false;   // the mask overlay is shown
  bool eyedropper = false;  // a band's eyedropper is armed
  bool bands = false;       // the Selective or the Colorize stage holds a band
  bool band_card = false;   // a band card shows the picture's colour distribution
  bool held = false;        // a pointer button is held
};

// The held sample: the mask settings key it was taken at and the larger side it was
// asked for.
struct HeldMask {
  std::uint64_t key = 0;
  std::uint64_t side = 0;
};

// Whether a render may sample a mask at all: not while a button is held, unless the
// mask view or the eyedropper shows it live.
bool mask_request_allowed(const MaskDemand& demand);
// Whether a sample of at least `side` is wanted for `key` and the held one will not do.
bool mask_refresh_needed(const MaskDemand& demand, const std::optional<HeldMask>& held, std::uint64_t key,
                         std::uint64_t side);
// Whether a new sample replaces the held one: not when the held one is of the same key
// and at least as large.
bool replaces_held_mask(const std::optional<HeldMask>& held, const HeldMask& incoming);

}  // namespace tintaver::app

// The render core: one render job through a pipeline of the caller's, from the
// settings hand-over and the preparation of the profiles, filtration and
// calibrations to the finisher. This header holds the pieces every render shares:
// the scene illuminant, the coupler base matrices and the print exposure correction.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "film_data/profile.hpp"

namespace tintaver::render_core {

// The illuminant named after a colour temperature: clamped to 1800-12000 K, rounded
// to 25 K; "D50", "D55", "D65", "D75" at those temperatures, "BB{K}" below 4000 K,
// else "D{K}".
std::string illuminant_name_for_temperature(float kelvin);

// The scene illuminant of a render. While the user drags a control (`interacting`)
// the name last used for this film, paper and enlarger light stays; otherwise the
// temperature's name is used and remembered.
std::string scene_illuminant_name(bool interacting, float kelvin, std::string_view film_stock,
                                  std::string_view paper_stock, std::string_view enlarger_illuminant);

// The name when it parses as an illuminant, else "D50".
std::string illuminant_name_or_d50(std::string_view name);

// The nine DIR coupler base values of a film: the six off-diagonal entries of a 3 x 3
// matrix in row order, then its three diagonal entries.
std::array<float, 9> film_reference_record(const film_data::Profile& film);

// A row-major 3 x 3 matrix from the nine base values: diagonal entries times the
// same-layer factor, the others times the inter-layer factor.
std::array<float, 9> scaled_matrix3(const std::array<float, 9>& base, float same_layer, float inter_layer);

// The factor the print exposure is multiplied by so that mid grey lands on the
// density a print gain `a` and offset `b` ask for.
float print_exposure_correction(const film_data::Profile& paper, float a, float b);

}  // namespace tintaver::render_core

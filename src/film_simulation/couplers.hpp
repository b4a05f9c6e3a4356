// DIR couplers of a film: the coupler model built from the film's base matrix and
// curves, the receiving side of the inhibitor, and the pre-DIR curves that give back
// the profile's own curves under the inhibition of a uniform field.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "film_data/profile.hpp"
#include "film_simulation/optical_blur.hpp"

namespace tintaver::film_simulation {

// The coupler model of a film from its row-major 3 x 3 matrix M0 (donor row, receiver
// column, after the same-layer and inter-layer scaling), its N x 3 density curves and
// the per-layer saturations, ratios and overall amount; none when the curves have
// fewer than three columns.
std::optional<DirCouplerModel> dir_coupler_model(const std::array<float, 9>& matrix,
                                                 const film_data::Array2& density_curves, bool positive,
                                                 const std::array<float, 3>& saturation,
                                                 const std::array<float, 3>& ratio, float amount);

// What the receiving layers make of the inhibitor reaching them: a positive film's
// receivers saturate, a negative film's take it as it is.
std::array<float, 3> receive_inhibitor(const DirCouplerModel& model, const std::array<float, 3>& inhibitor);

// The curves which, developed with the inhibitor a uniform field of each sample's own
// densities releases, give the profile's curves back (on the same log-exposure axis).
film_data::Array2 apply_dir_couplers(const film_data::Array2& density_curves, std::span<const float> log_exposure,
                                     const DirCouplerModel& model);

}  // namespace tintaver::film_simulation

// Development chemistry: the contrast factors and developer exhaustion that the
// film density and paper development settings carry, applied to a stock's
// density-curve model before its curves are read.
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "film_data/profile.hpp"
#include "film_simulation/field_table.hpp"

namespace tintaver::film_simulation {

struct Chemistry {
  float gamma_factor = 1.0f;          // every sub-layer of every channel
  float gamma_factor_fast = 1.0f;     // the fastest sub-layer of each channel
  float gamma_factor_slow = 1.0f;     // the two other sub-layers
  float gamma_factor_red = 1.0f;      // channel 0
  float gamma_factor_green = 1.0f;    // channel 1
  float gamma_factor_blue = 1.0f;     // channel 2
  float developer_exhaustion = 0.0f;  // weight of the skewed response; 0 or less: none

  static constexpr auto fields() {
    using C = Chemistry;
    return std::tuple{
        field("gamma_factor", &C::gamma_factor)
            .within(0.25f, 2.0f)
            .label("Gamma")
            .decimals(2)
            .control("gamma"),
        field("gamma_factor_fast", &C::gamma_factor_fast)
            .within(0.25f, 2.0f)
            .label("Fast")
            .decimals(2)
            .control("gamma_fast"),
        field("gamma_factor_slow", &C::gamma_factor_slow)
            .within(0.25f, 2.0f)
            .label("Slow")
            .decimals(2)
            .control("gamma_slow"),
        field("gamma_factor_red", &C::gamma_factor_red)
            .within(0.25f, 2.0f)
            .label("Red")
            .decimals(2)
            .control("gamma_red"),
        field("gamma_factor_green", &C::gamma_factor_green)
            .within(0.25f, 2.0f)
            .label("Green")
            .decimals(2)
            .control("gamma_green"),
        field("gamma_factor_blue", &C::gamma_factor_blue)
            .within(0.25f, 2.0f)
            .label("Blue")
            .decimals(2)
            .control("gamma_blue"),
        field("developer_exhaustion", &C::developer_exhaustion)
            .within(0.0f, 1.0f)
            .label("Developer exhaustion")
            .decimals(2)
            .control("exhaustion"),
    };
  }
  bool operator==(const Chemistry&) const = default;
};

// One channel's morphed sub-layers: centres, amplitudes and widths in the model's
// column order, and the exhaustion weight.
struct MorphParams {
  std::array<float, 3> centres{};
  std::array<float, 3> amplitudes{};
  std::array<float, 3> widths{};
  float exhaustion = 0.0f;
};

// Each sub-layer's density at log exposure x.
std::array<float, 3> sublayer_densities(const MorphParams& p, bool positive, float x);
MorphParams morph_channel(const film_data::DensityCurvesModel& model, std::size_t channel,
                          const Chemistry& chemistry, bool positive);

// The model re-developed with the chemistry over a log-exposure grid: the curves
// (sample x channel) and each sub-layer's own density (sample x sub-layer x channel).
struct MorphedCurves {
  film_data::Array2 curves;
  film_data::Array3 layers;
};
MorphedCurves morph_chemistry_layers(const film_data::DensityCurvesModel& model,
                                     const std::vector<float>& log_exposure, const Chemistry& chemistry,
                                     bool positive);

// A copy of the profile whose density curves and sub-layer curves are its model
// re-developed with the chemistry.
film_data::SharedProfile apply_look_chemistry(const film_data::Profile& profile, const Chemistry& chemistry);

}  // namespace tintaver::film_simulation

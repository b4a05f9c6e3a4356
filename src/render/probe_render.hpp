// Probe renders: an 8 x 8 patch of linear mid grey through the whole default look
// with a given film, paper and filtration, and the damped Newton search on the
// enlarger's yellow and magenta that makes such a patch print neutral. The scene-light
// balance and the neutral-filter calibration both search with it.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "film_data/profile.hpp"
#include "util/result.hpp"

namespace tintaver::probe {

using Filtration = std::array<float, 3>;  // yellow, magenta, cyan in CC
using Rgb = std::array<float, 3>;

// A scene the probe is lit by: the enlarger illuminant and the white-balance temperature.
struct Scene {
  std::string enlarger_illuminant;
  float temperature_k = 5003.0f;
};

// The centre pixel (row 4, column 4) of the rendered patch, on the output scale.
Result<Rgb> probe_render(const std::string& film_stock, const std::string& paper_stock, const Filtration& dichroic,
                         bool analytic_filters, const std::optional<Scene>& scene);

// max(|R - G|, |B - G|) x 255: the departure from neutral in 8-bit levels.
float departure_levels(const Rgb& rgb);

// Half an 8-bit level: a probe within it prints neutral.
inline constexpr float kNeutralTolerance = 0.5f / 255.0f;

// What a search reached: the filtration and its residuals R - G and B - G.
struct SearchPoint {
  Filtration filtration;
  float rg = 0, bg = 0;
  bool at_limit() const;  // yellow or magenta at 0 or 200 CC (or not a number)
};
struct Converged {
  SearchPoint point;
};
struct NotConverged {
  SearchPoint point;
};
struct ProbeFailed {
  std::string message;
};
using SearchOutcome = std::variant<Converged, NotConverged, ProbeFailed>;

// The damped two-dimensional Newton search with finite differences on yellow and
// magenta (cyan held): at most 48 accepted steps, steps of at most 20 CC, a line search
// of seven halvings. `first` receives the residual of the first successful probe.
SearchOutcome solve_neutral(const Filtration& start, const std::function<Result<Rgb>(const Filtration&)>& probe,
                            std::optional<SearchPoint>* first = nullptr);

}  // namespace tintaver::probe

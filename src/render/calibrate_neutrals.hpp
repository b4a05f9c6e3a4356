// The neutral-filtration calibration: for every negative film and print paper, the
// yellow and magenta enlarger filtration that prints a mid-grey patch neutral, found by
// probe renders and optionally stored in the neutral-filter file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tintaver {

struct NeutralPairResult {
  std::string film;
  std::string paper;
  bool converged = false;
  float before_levels = 0;  // NaN when no probe succeeded
  float after_levels = 0;
  std::array<float, 3> filtration{};
  std::string error;
  bool written = false;  // the filtration was stored in the database
};

// The papers the calibration prints on, in order.
const std::vector<std::string>& calibration_papers();

// The films to solve: the camera films of the catalogue (or the one named), with a
// skip line printed for each slide film.
std::vector<std::string> calibration_films(const std::optional<std::string>& film);

// Solves every pair, prints the report on standard output and returns the results.
std::vector<NeutralPairResult> calibrate_neutral_filters(const std::string& illuminant, bool write,
                                                         const std::optional<std::string>& film,
                                                         bool analytic);

}  // namespace tintaver

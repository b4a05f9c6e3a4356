// Gray-ramp correction of negatives: a compact enlarger print of a uniform gray patch
// (film exposure, dichroic filtration, paper exposure, viewing) and the fits that find
// the neutral print filtration and then per-channel scales and shifts of the negative's
// density curves that keep a gray ramp neutral on its target paper.
#pragma once

#include <array>
#include <iosfwd>
#include <string>

#include "film_data/profile.hpp"
#include "profile_generator/spectral_inputs.hpp"
#include "util/result.hpp"

namespace tintaver::profile_generator {

// The fixed part of one simulated print set-up.
struct PrintRig {
  SpectralTable filters{};               // yellow, magenta, cyan transmissions
  std::array<float, 3> filter_values{};  // Y, M, C in CC units
  Spectrum enlarger_light{};
  SpectralTable paper_sensitivity{};  // 10^log_sensitivity, NaN as 0
  Spectrum viewing_light{};
  SpectralTable cmfs{};
  float viewing_white = 0;
  float print_exposure = 1;
  bool adapt = false;
};

Result<PrintRig> build_print_rig(const film_data::Profile& film, const film_data::Profile& paper,
                                 const std::array<float, 3>& filter_values);

// The filtered light: at each wavelength the light times, per filter, 1 - (1 - F)(1 - 10^(-v/100)).
Spectrum apply_dichroic_filters(const Spectrum& light, const SpectralTable& filters,
                                const std::array<float, 3>& values);

// Layer exposures of a uniform patch of linear sRGB (r, g, b) on the film.
std::array<float, 3> film_exposure_of_rgb(const std::array<float, 3>& rgb, const film_data::Profile& film);

std::array<float, 3> lookup_densities(const std::array<float, 3>& log_exposure, const film_data::Profile& p);

// The print of the patch as linear sRGB, or encoded sRGB when `encode` is set; the film
// is exposed `stops` over its normal exposure.
std::array<float, 3> simulate_gray_print(const std::array<float, 3>& rgb, const film_data::Profile& film,
                                         const film_data::Profile& paper, const PrintRig& rig, bool encode,
                                         float stops);

// Scales each density-curve column, then moves it by its shift along the log exposure.
void apply_curve_correction(film_data::Profile& p, const std::array<float, 3>& scales,
                            const std::array<float, 3>& shifts);

// The corrected copy of the negative, judged by prints on `paper`.
Result<film_data::Profile> gray_ramp_correction(const film_data::Profile& film,
                                                const film_data::Profile& paper, float trustability,
                                                std::ostream& out, std::ostream& err);

// The same with the target paper loaded from the built-in profiles by stock id.
Result<film_data::Profile> gray_ramp_correction(const film_data::Profile& film, const std::string& paper_id,
                                                float trustability, std::ostream& out, std::ostream& err);

}  // namespace tintaver::profile_generator

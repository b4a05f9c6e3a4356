// A small synthetic film profile for the colour tests: Gaussian layer sensitivities
// and dyes, straight density curves and a three-step density model.
#pragma once

#include <algorithm>
#include <cmath>

#include "film_data/profile.hpp"

namespace tintaver::testing {

// Fills the curves on two grids: 81 wavelengths from 380 to 780 nm in 5 nm steps, and 256 log
// exposures from -3 to 4. Moving red_peak_nm shifts the first channel's sensitivity and dye
// together.
inline film_data::Profile make_test_film(float red_peak_nm = 640.0f) {
  film_data::Profile p;
  p.info.stock = "test_film";
  p.info.name = "Test Film";
  p.info.reference_illuminant = "D55";
  p.info.viewing_illuminant = "D50";
  auto& d = p.data;
  const float peaks[3] = {red_peak_nm, 545.0f, 445.0f};
  d.log_sensitivity = {81, 3, std::vector<float>(243)};
  d.channel_density = {81, 3, std::vector<float>(243)};
  for (std::size_t k = 0; k < 81; ++k) {
    const float nm = 380.0f + 5.0f * static_cast<float>(k);
    d.wavelengths.push_back(nm);
    for (std::size_t c = 0; c < 3; ++c) {
      const float z = (nm - peaks[c]) / 30.0f;
      // The factor 0.4343 is log10(e), so this is the base-10 log of the Gaussian whose plain
      // value serves as the dye density. At 30 nm from the peak, z is 1: the log is about -0.217
      // and the density about 0.607.
      d.log_sensitivity(k, c) = -0.5f * z * z * 0.4343f;
      d.channel_density(k, c) = std::exp(-0.5f * z * z);
    }
    d.base_density.push_back(0.05f);
    d.midscale_neutral_density.push_back(0.8f);
  }
  for (std::size_t i = 0; i < 256; ++i)
    d.log_exposure.push_back(-3.0f + 7.0f * static_cast<float>(i) / 255.0f);
  d.density_curves = {256, 3, std::vector<float>(768)};
  // All three channels share one line of slope 0.6, flat at 0 up to log exposure -2 and at 3 from
  // log exposure 3 on.
  for (std::size_t i = 0; i < 256; ++i) {
    for (std::size_t c = 0; c < 3; ++c)
      d.density_curves(i, c) = std::clamp(0.6f * (d.log_exposure[i] + 2.0f), 0.0f, 3.0f);
  }
  return p;
}

}  // namespace tintaver::testing

// Small synthetic stocks for the print and scan tests: a colour negative whose three
// dyes and sensitivities sit in the red, green and blue, and a paper to print it on.
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "film_data/profile.hpp"

namespace tintaver::film_simulation::testing {

inline float band(std::size_t k, float centre_nm, float width_nm) {
  const float nm = 380.0f + 5.0f * static_cast<float>(k);
  return std::exp(-0.5f * std::pow((nm - centre_nm) / width_nm, 2.0f));
}

// A stock with Gaussian sensitivities and dyes; the density curves are logistic in log
// exposure, falling for a positive stock.
inline std::shared_ptr<const film_data::Profile> synthetic_stock(const std::string& stock, bool paper,
                                                                 bool positive = false) {
  auto p = std::make_shared<film_data::Profile>();
  p->info.stock = stock;
  p->info.name = stock + " name";
  p->info.type = positive ? film_data::ProfileType::Positive : film_data::ProfileType::Negative;
  p->info.stage = paper ? film_data::ProfileStage::Printing : film_data::ProfileStage::Filming;
  p->info.support = paper ? film_data::ProfileSupport::Paper : film_data::ProfileSupport::Film;
  p->info.reference_illuminant = paper ? "TH-KG3-L" : "D55";
  p->info.viewing_illuminant = paper ? "D50" : "D50";
  auto& d = p->data;
  const float sens_centres[3] = {610.0f, 545.0f, 450.0f};
  const float dye_centres[3] = {660.0f, 545.0f, 440.0f};
  d.log_sensitivity = {81, 3, std::vector<float>(243)};
  d.channel_density = {81, 3, std::vector<float>(243)};
  for (std::size_t k = 0; k < 81; ++k) {
    d.wavelengths.push_back(380.0f + 5.0f * static_cast<float>(k));
    for (std::size_t c = 0; c < 3; ++c) {
      d.log_sensitivity(k, c) = std::log10(band(k, sens_centres[c], 25.0f) + 1e-6f) + (paper ? 0.0f : 0.0f);
      d.channel_density(k, c) = band(k, dye_centres[c], 35.0f);
    }
    d.base_density.push_back(0.05f + 0.1f * band(k, 420.0f, 40.0f));
  }
  d.density_curves = {256, 3, std::vector<float>(768)};
  for (std::size_t i = 0; i < 256; ++i) {
    const float x = -4.0f + 6.0f * static_cast<float>(i) / 255.0f;
    d.log_exposure.push_back(x);
    for (std::size_t c = 0; c < 3; ++c) {
      const float s = 1.0f / (1.0f + std::exp(-(x + (paper ? 0.0f : 0.5f)) * (paper ? 4.0f : 1.6f)));
      d.density_curves(i, c) = positive ? 0.1f + 3.0f * (1.0f - s) : 0.1f + (paper ? 2.6f : 2.2f) * s;
    }
  }
  return p;
}

}  // namespace tintaver::film_simulation::testing

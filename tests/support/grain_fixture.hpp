// A small film for the grain tests: 12 exposure samples whose three sub-layers per
// channel rise at different rates, the total curve their sum; and frames of densities.
#pragma once

#include <cmath>
#include <memory>

#include "film_data/profile.hpp"
#include "film_simulation/frame.hpp"

namespace tintaver::film_simulation::testing {

inline std::shared_ptr<film_data::Profile> grain_film(
    film_data::ProfileType type = film_data::ProfileType::Negative) {
  auto p = std::make_shared<film_data::Profile>();
  p->info.stock = "kodak_vision3_500t";
  p->info.type = type;
  constexpr std::size_t n = 12;
  film_data::Array3& layers = p->data.density_curves_layers;
  layers = {n, 3, 3, std::vector<float>(n * 9)};
  film_data::Array2& curves = p->data.density_curves;
  curves = {n, 3, std::vector<float>(n * 3)};
  const float amplitude[3] = {0.8f, 0.6f, 0.5f};
  for (std::size_t i = 0; i < n; ++i) {
    // A positive film's densities fall as the exposure rises.
    const float e = static_cast<float>(type == film_data::ProfileType::Negative ? i : n - 1 - i) / (n - 1);
    for (std::size_t c = 0; c < 3; ++c) {
      float total = 0.0f;
      for (std::size_t s = 0; s < 3; ++s) {
        const float d =
            amplitude[s] * (1.0f + 0.1f * static_cast<float>(c)) * std::pow(e, 1.0f + static_cast<float>(s));
        layers(i, s, c) = d;
        total += d;
      }
      curves(i, c) = total;
    }
  }
  return p;
}

inline ImageFrame uniform_frame(std::size_t h, std::size_t w, float d) {
  ImageFrame f(h, w, 3);
  for (float& v : f.samples()) v = d;
  return f;
}

// Densities that vary smoothly over the frame and by channel, within the curves.
inline ImageFrame ramp_frame(std::size_t h, std::size_t w) {
  ImageFrame f(h, w, 3);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        f.at(y, x, c) = 0.2f + 1.2f * static_cast<float>(x + y) / static_cast<float>(h + w) + 0.05f * c;
  return f;
}

}  // namespace tintaver::film_simulation::testing

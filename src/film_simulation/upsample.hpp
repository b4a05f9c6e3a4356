// Spectral upsampling of a picture: linear RGB to the three layer exposures of a
// film, through one interpolated read of the film's exposure table per pixel, scaled
// so that the reference grey 0.184 gives a green-layer exposure of 1.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "film_data/profile.hpp"
#include "film_simulation/frame.hpp"
#include "spectral/tc_exposure.hpp"
#include "util/result.hpp"

namespace tintaver::spectral {

inline constexpr float kReferenceGrey = 0.184f;

struct UpsampleInputs {
  std::optional<AdaptationSurface> adaptation_surface;
  film_data::Array2 log_sensitivity;  // 81 x 3, log10
  std::vector<float> wavelengths;     // 81, nm
  std::string input_colour_space = "ProPhoto RGB";
  std::string reference_illuminant = "D55";
  std::optional<AdaptationWindow> adaptation_window;
  bool input_compression = false;
};

// The inputs of a film profile: its sensitivity, wavelengths and reference illuminant,
// its adaptation window when it has one, and its surface when `with_surface` is set.
UpsampleInputs upsample_inputs_for(const film_data::Profile& film, std::string input_colour_space,
                                   bool with_surface, bool input_compression);

// The layer exposures of an H x W x 3 linear RGB image, or the illuminant parse error.
Result<film_simulation::ImageFrame> spectral_upsample(const film_simulation::ImageFrame& image,
                                                      const UpsampleInputs& inputs);

}  // namespace tintaver::spectral

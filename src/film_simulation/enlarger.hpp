// The enlarger projection: the negative's dye densities printed through the lamp, the
// yellow, magenta and cyan dichroic filtration and an optional preflash onto the
// paper, integrated against the paper's spectral sensitivity on the 81-sample grid,
// normalised to mid grey and returned as log10 paper exposure.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "film_data/profile.hpp"
#include "film_simulation/buffer_pool.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/frame.hpp"
#include "spectral/illuminants.hpp"
#include "spectral/tc_exposure.hpp"
#include "util/result.hpp"

namespace tintaver::film_simulation {

// A uniform flash of the paper through the unexposed film.
struct Preflash {
  float exposure = 0.0f;
  std::array<float, 3> filtration{};  // yellow, magenta, cyan in CC
};

// The resolved enlarger of one projection.
struct EnlargerSetup {
  std::optional<std::string> upsampling_illuminant;  // the film's reference light when absent
  std::string enlarger_illuminant = "TH-KG3-L";
  std::shared_ptr<const DichroicFilterSet> filter_curves;
  film_data::SharedProfile film;
  film_data::SharedProfile paper;
  std::array<float, 3> filtration{};  // yellow, magenta, cyan in CC
  float film_offset_ev = 0.0f;
  std::optional<Preflash> preflash;
  bool normalize = true;
  bool compensate = true;
};

// The light after the head's filters swung in by `filtration` CC each.
spectral::Spd apply_dichroic_filters(const spectral::Spd& light, const std::array<float, 3>& filtration,
                                     const DichroicFilterSet& curves);

// 0.4 for a print film used as the negative, 1 for a camera film.
float base_density_factor(const film_data::Profile& film);

// The paper's linear spectral sensitivity, cached by paper name for the process.
spectral::Sensitivity cached_enlarger_spectra(const film_data::Profile& paper);

// The factor that lands a mid-grey patch at paper exposure 1, as the switches say.
Result<float> midgray_factor(const EnlargerSetup& setup);

// The paper exposure of the preflash through the film base.
Result<std::array<float, 3>> preflash_response(const EnlargerSetup& setup, const Preflash& preflash);

// What the device's table bake takes of the enlarger, besides the film: the lamp
// through the dialled filters, the paper's linear sensitivity, the preflash's paper
// exposure (zero without a preflash), the mid-grey factor (1 where it is not finite)
// and the print exposure.
struct EnlargerBakeInputs {
  spectral::Spd light{};
  spectral::Sensitivity paper{};
  std::array<float, 3> preflash{};
  float midgray_factor = 1.0f;
  float print_exposure = 1.0f;
};

// The bake inputs of a setup, or the first error of the lamp, the mid-grey factor or
// the preflash.
Result<EnlargerBakeInputs> enlarger_bake_inputs(const EnlargerSetup& setup, float print_exposure);

// The log10 paper exposure of every pixel.
Result<ImageFrame> compute_print_exposure(const ImageFrame& densities, const EnlargerSetup& setup,
                                          float print_exposure);

}  // namespace tintaver::film_simulation

// DIR couplers of the film density stage: the coupler matrix chosen for a stock and
// scaled by the settings, the saturating release and reception, and the pre-DIR
// curves that give back the profile's curves on a uniform field.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "film_data/profile.hpp"
#include "film_simulation/density.hpp"
#include "film_simulation/frame.hpp"
#include "film_simulation/optical_blur.hpp"

namespace tintaver::film_simulation {

struct DensitySettings;

using CouplerMatrix = std::array<std::array<float, 3>, 3>;  // donor row, receiver column

// The stock's base matrix with the same-layer and inter-layer scaling applied.
CouplerMatrix scaled_base_matrix(const film_data::Profile& film, const DensitySettings& s);
DirCouplerModel build_coupler_model(const CouplerMatrix& m0, const film_data::Array2& density_curves,
                                    bool positive, const std::array<float, 3>& saturations,
                                    const std::array<float, 3>& ratios, float dir_amount);
DirCouplerModel coupler_model_for(const film_data::Profile& film, const DensitySettings& s);

// What a uniform field of these densities receives, without diffusion.
std::array<float, 3> uniform_field_inhibitor(const DirCouplerModel& model,
                                             const std::array<float, 3>& density);
// The curves that, inhibited as a uniform field, develop into the given ones.
film_data::Array2 apply_dir_couplers(const film_data::Array2& density_curves,
                                     std::span<const float> log_exposure, const DirCouplerModel& model);

// Dye densities of layer exposures developed with the couplers: first densities
// through the profile's curves, the inhibitor they release (spread sideways by the
// diffusion when given) subtracted from the log exposures, and those developed through
// the pre-DIR curves. The inhibitor's frame becomes the answer: the first densities
// and the inhibited exposures are made pixel by pixel, never as frames.
ImageFrame develop_with_couplers(const ImageFrame& exposure, ExposureScale scale,
                                 const film_data::Profile& film, const DirCouplerModel& model,
                                 const std::optional<DirDiffusion>& diffusion, BlurScratch& scratch);

// Whether develop_with_couplers_in_place and develop_with_couplers_in_bands develop
// this frame with this diffusion.
bool couplers_develop_in_place(const ImageFrame& exposure, const std::optional<DirDiffusion>& diffusion,
                               bool fast);
// develop_with_couplers's densities written over the exposures' own frame, byte for
// byte, a band of rows at a time with no frame of the inhibitor: where the inhibitor
// does not spread, or spreads through a fast mixture (`fast`) whose finest rung holds
// only FIR terms, the coarser rungs made first from box means of the released rows.
// False, the frame untouched, where couplers_develop_in_place says no.
bool develop_with_couplers_in_place(ImageFrame& frame, ExposureScale scale, const film_data::Profile& film,
                                    const DirCouplerModel& model,
                                    const std::optional<DirDiffusion>& diffusion, bool fast);
// The same densities developed a band of rows at a time into a frame of their own,
// the exposures left as they are; nothing where couplers_develop_in_place says no.
std::optional<ImageFrame> develop_with_couplers_in_bands(const ImageFrame& exposure, ExposureScale scale,
                                                         const film_data::Profile& film,
                                                         const DirCouplerModel& model,
                                                         const std::optional<DirDiffusion>& diffusion,
                                                         bool fast);

}  // namespace tintaver::film_simulation

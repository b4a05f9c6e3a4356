// "Stage 6: Film Density": develops the layer exposures into dye densities through
// the film's characteristic curves, with DIR couplers whose inhibitor spreads
// sideways through the film.
#pragma once

#include <vector>

#include "film_simulation/chemistry.hpp"
#include "film_simulation/stage_trait.hpp"

namespace tintaver::film_simulation {

struct MixtureTerm;

struct DensitySettings : SettingsBase<DensitySettings> {
  static constexpr std::string_view kName = "Stage 6: Film Density";

  bool enable_dir = true;
  float dir_amount = 1.0f;                 // overall strength of the coupler effect
  float dir_inhibition_samelayer = 1.0f;   // inhibition within a layer
  float dir_inhibition_interlayer = 1.0f;  // inhibition between layers
  float dir_ratio_r = 1.0f;
  float dir_ratio_g = 1.0f;
  float dir_ratio_b = 1.0f;
  float dir_saturation_r = 1.0f;
  float dir_saturation_g = 1.0f;
  float dir_saturation_b = 1.0f;
  float dir_diffusion_um = 20.0f;           // inhibitor diffusion core, micrometres of film
  float dir_diffusion_tail_um = 200.0f;     // diffusion tail, micrometres
  float dir_diffusion_tail_weight = 0.03f;  // share of the tail
  Chemistry chemistry;                      // applied to the film profile before the run

  bool is_noop() const { return false; }
  void hash_fields(HashStream& h) const {
    h.boolean(enable_dir);
    for (float v : {dir_amount, dir_inhibition_samelayer, dir_inhibition_interlayer, dir_ratio_r, dir_ratio_g,
                    dir_ratio_b, dir_saturation_r, dir_saturation_g, dir_saturation_b, dir_diffusion_um,
                    dir_diffusion_tail_um, dir_diffusion_tail_weight})
      h.f32(v);
    chemistry.hash_fields(h);
  }
  float roi_margin(const RoiContext& ctx) const override;
  std::uint32_t roi_grid(const RoiContext& ctx) const override;
};

// The inhibitor's diffusion kernel in pixels at `um_per_px`; empty when the core
// width is not positive (or the scale is unusable).
std::vector<MixtureTerm> dir_kernel(const DensitySettings& s, float um_per_px);

// log10 of every sample; a sample that is not greater than 0 becomes minus infinity.
ImageFrame log10_image(const ImageFrame& frame);

// The developed densities of a frame of layer exposures through the film's curves,
// with the DIR couplers' inhibition when they are on; an error for a frame or a
// profile the curves cannot develop.
Result<ImageFrame> film_density_on_cpu(const RunContext& ctx, const DensitySettings& s, const ImageFrame& input);

class DensityStage : public StageBase<DensitySettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<CpuAnswer> run_cpu(const RunContext& ctx, const ImageFrame& input) override;
};

}  // namespace tintaver::film_simulation

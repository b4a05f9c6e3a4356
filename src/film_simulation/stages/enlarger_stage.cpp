#include "film_simulation/stages/enlarger_stage.hpp"

namespace tintaver::film_simulation {

void EnlargerSettings::hash_fields(HashStream& h) const {
  h.enumeration(route).text(enlarger_illuminant);
  h.f32(dichroic_y).f32(dichroic_m).f32(dichroic_c).f32(print_exposure);
  h.f32(preflash_exposure).f32(preflash_dichroic_y).f32(preflash_dichroic_m);
  diffusion.hash_fields(h);
  h.boolean(print_exposure_factor.normalize).boolean(print_exposure_factor.compensate);
  lut.hash_fields(h);
}

float EnlargerSettings::roi_margin(const RoiContext&) const { return 0.0f; }

std::uint32_t EnlargerSettings::roi_grid(const RoiContext&) const { return 1; }

Result<CpuAnswer> EnlargerStage::run_cpu(const RunContext&, const ImageFrame& input) {
  return CpuAnswer(copy_frame(input));
}

}  // namespace tintaver::film_simulation

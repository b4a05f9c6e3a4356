/*
 * Feeds the scanner settings into a hash and provides a CPU path that returns a copy of its input.
 */
#include "film_simulation/stages/scanner_stage.hpp"

namespace tintaver::film_simulation {

void ScannerSettings::hash_fields(HashStream& h) const {
  // The order of these calls is part of the hash, so reordering them changes the resulting keys.
  h.f32(slide_exposure_ev).f32(tone_pivot_source).f32(tone_pivot_offset_ev);
  h.f32(tone_contrast).f32(tone_shoulder).f32(tone_toe);
  h.boolean(correct_black).boolean(correct_white).f32(reference_black).f32(reference_white);
  gamut.hash_fields(h);
  h.f32(negative_contrast).f32(negative_exposure_ev).boolean(negative_shadow_ramp).f32(negative_flare);
  lut.hash_fields(h);
}

Result<CpuAnswer> ScannerStage::run_cpu(const RunContext&, const ImageFrame& input) {
  return CpuAnswer(copy_frame(input));
}

}  // namespace tintaver::film_simulation

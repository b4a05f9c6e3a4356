/*
 * Works out from the optical settings whether the stage would change the picture, what identifies
 * its result and how many pixels it needs around a region. The CPU run applies the highlight boost
 * to a copy, so the input frame stays untouched.
 */
#include "film_simulation/stages/optical_stage.hpp"

#include "film_simulation/optical.hpp"

namespace tintaver::film_simulation {

bool OpticalSettings::boost_active() const {
  return boost_curve(halation.boost_ev, halation.boost_range, halation.protect_ev, halation.boost_ceiling_ev)
      .has_value();
}

bool OpticalSettings::is_noop() const {
  return halation.boost_ev == 0.0f && !diffusion.is_active() && !lens_blur_active() && !enable_halation;
}

void OpticalSettings::hash_fields(HashStream& h) const {
  h.boolean(enable_lens_blur).f32(lens_blur_um).boolean(enable_halation);
  halation.hash_fields(h);
  diffusion.hash_fields(h);
  h.boolean(enable_fast_optical).f32(film_format_mm);
}

float OpticalSettings::roi_margin(const RoiContext& roi) const {
  if (is_noop()) return 0.0f;
  float reach = 0.0f;
  // Three standard deviations, converted from micrometres on the film to pixels: a 5 µm blur at 6
  // µm per pixel needs 2.5 pixels.
  if (lens_blur_active()) reach += 3.0f * lens_blur_um / roi.um_per_px;
  return reach;
}

std::uint32_t OpticalSettings::roi_grid(const RoiContext&) const { return 1; }

Result<CpuAnswer> OpticalStage::run_cpu(const RunContext&, const ImageFrame& input) {
  ImageFrame out = copy_frame(input);
  const HalationSettings& h = settings_.halation;
  apply_highlight_boost(out, h.boost_ev, h.boost_range, h.protect_ev, h.boost_ceiling_ev);
  return CpuAnswer(std::move(out));
}

}  // namespace tintaver::film_simulation

/*
 * Supplies the default tint, tells whether a band can have an effect, and feeds the settings to a
 * hash stream.
 */
#include "film_simulation/stages/colorize_stage.hpp"

#include <algorithm>

namespace tintaver::film_simulation {

namespace colorize {

Qualifier Band::default_qualifier() {
  Qualifier q;
  q.lightness = {Axis::Lightness, {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 1.0f, false};
  q.chroma = {Axis::Chroma, {0.0f, 0.0f, 0.0f, 0.06f}, 1.0f, 1.0f, true};
  return q;
}

bool Band::is_live() const { return enabled && qualifier.opacity > 0.0f && !amount.is_flat_zero(); }

}  // namespace colorize

bool ColorizeSettings::has_live_band() const {
  return std::any_of(bands.begin(), bands.end(), [](const colorize::Band& b) { return b.is_live(); });
}

// The band count goes in ahead of the bands, and disabled bands are hashed too, so switching one
// off changes what is hashed. Reordering these calls changes the hash of unchanged settings.
void ColorizeSettings::hash_fields(HashStream& h) const {
  h.boolean(enabled).usize(bands.size());
  for (const auto& b : bands) {
    h.boolean(b.enabled);
    hash_qualifier(h, b.qualifier);
    h.f32_bits(b.target_hue_deg);
    hash_wire(h, b.amount);
  }
}

Result<CpuAnswer> ColorizeStage::run_cpu(const RunContext&, const ImageFrame& input) {
  return CpuAnswer(copy_frame(input));
}

}  // namespace tintaver::film_simulation

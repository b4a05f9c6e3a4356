/*
 * Decides whether the selective settings have any effect and feeds them to the settings hash,
 * while run_cpu answers with a copy of its input. is_noop() rests on has_live_band(), which rests
 * on each band's is_live().
 */
#include "film_simulation/stages/selective_stage.hpp"

#include <algorithm>

namespace tintaver::film_simulation {

namespace selective {

Qualifier Band::default_qualifier() {
  Qualifier q;
  q.lightness = {Axis::Lightness, {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 1.0f, false};
  q.chroma = {Axis::Chroma, {0.02f, 0.06f, kChromaTop, kChromaTop}, 1.0f, 1.0f, true};
  q.hue = AxisWindow{Axis::Hue, {80.0f, 108.0f, 172.0f, 200.0f}, 1.0f, 1.0f, true};
  return q;
}

bool Band::is_live() const {
  return enabled && qualifier.opacity > 0.0f && !(hue.is_flat_zero() && chroma.is_flat_zero() && lightness.is_flat_zero());
}

}  // namespace selective

// An empty list gives false, so is_noop() holds even when the stage is enabled.
bool SelectiveSettings::has_live_band() const {
  return std::any_of(bands.begin(), bands.end(), [](const selective::Band& b) { return b.is_live(); });
}

void SelectiveSettings::hash_fields(HashStream& h) const {
  // The band count goes in ahead of the bands, and disabled bands are hashed too.
  h.boolean(enabled).usize(bands.size());
  for (const auto& b : bands) {
    h.boolean(b.enabled);
    hash_qualifier(h, b.qualifier);
    hash_wire(h, b.lightness);
    hash_wire(h, b.chroma);
    hash_wire(h, b.hue);
  }
}

Result<CpuAnswer> SelectiveStage::run_cpu(const RunContext&, const ImageFrame& input) {
  return CpuAnswer(copy_frame(input));
}

}  // namespace tintaver::film_simulation

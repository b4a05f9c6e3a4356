/*
 * Decides which tints count and applies them through a single baked colour field. The CPU and GPU
 * routes both get that field from colorize_field, so they work from the same settings and table.
 */
#include "film_simulation/stages/colorize/colorize_stage.hpp"

#include <algorithm>

#include "film_simulation/stages/bands/colour_fields.hpp"

namespace tintaver::film_simulation {

namespace colorize {

// Claims near-neutral colours: full weight at chroma 0, 0.5 at 0.03 and none from 0.06, at
// whatever lightness or hue.
Qualifier Band::default_qualifier() {
  Qualifier q;
  q.lightness = {Axis::Lightness, {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 1.0f, false};
  q.chroma = {Axis::Chroma, {0.0f, 0.0f, 0.0f, 0.06f}, 1.0f, 1.0f, true};
  return q;
}

bool Band::is_live() const {
  return enabled && qualifier.opacity > 0.0f && !amount.is_flat_zero();
}

}  // namespace colorize

bool ColorizeSettings::has_live_band() const {
  return std::any_of(bands.begin(), bands.end(), [](const colorize::Band& b) { return b.is_live(); });
}

ColorizeStage::ColorizeStage(std::size_t cache_entries)
    : StageBase(cache_entries), fields_(std::make_unique<FieldCache>()) {}

// Defined here because the header only forward-declares FieldCache, and unique_ptr needs the
// complete type to delete it.
ColorizeStage::~ColorizeStage() = default;

std::optional<std::pair<SharedField, std::uint64_t>> ColorizeStage::colorize_field() const {
  return live_field(settings_, *fields_, fill_colorize_field_rows);
}

std::optional<gpu::Step> ColorizeStage::pointwise_op(const RunContext&, gpu::GpuContext&) const {
  return field_step(gpu::StepKind::Colorize, colorize_field());
}

Result<CpuAnswer> ColorizeStage::run_cpu(const RunContext&, const ImageFrame& input) {
  ImageFrame out = copy_frame(input);
  const auto field = colorize_field();
  // Comes before the channel check, so a stage with nothing to apply passes frames of other
  // channel counts through.
  if (!field) return CpuAnswer(std::move(out));
  if (out.channels() != 3) return error("the colorize stage takes three channels, not {}", out.channels());
  const ColourField& f = *field->first;
  apply_to_pixels(out, [&](const Rgb& px) { return colorize::apply(px, f); });
  return CpuAnswer(std::move(out));
}

}  // namespace tintaver::film_simulation

/*
 * Finds the colour field of the current settings and applies it to each pixel on the CPU or offers
 * it as a device step. Both routes go through selective_field(), so they share one cache and one
 * idea of when there is nothing to do. Inspection stands apart: it reads the stage's input and
 * never asks for the field.
 */
#include "film_simulation/stages/selective/selective_stage.hpp"

#include <algorithm>

#include "film_simulation/stages/bands/colour_fields.hpp"
#include "film_simulation/stages/bands/inspect.hpp"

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
  // One wire that is not flat zero is enough, but zero opacity rules the band out whatever its
  // wires hold.
  return enabled && qualifier.opacity > 0.0f &&
         !(hue.is_flat_zero() && chroma.is_flat_zero() && lightness.is_flat_zero());
}

}  // namespace selective

bool SelectiveSettings::has_live_band() const {
  return std::any_of(bands.begin(), bands.end(), [](const selective::Band& b) { return b.is_live(); });
}

SelectiveStage::SelectiveStage(std::size_t cache_entries)
    : StageBase(cache_entries), fields_(std::make_unique<FieldCache>()) {}

// Defined here because the header only forward-declares FieldCache, and the unique_ptr needs the
// complete type to delete it.
SelectiveStage::~SelectiveStage() = default;

std::optional<std::pair<SharedField, std::uint64_t>> SelectiveStage::selective_field() const {
  return live_field(settings_, *fields_, fill_selective_field_rows);
}

std::optional<gpu::Step> SelectiveStage::pointwise_op(const RunContext&, gpu::GpuContext&) const {
  return field_step(gpu::StepKind::Selective, selective_field());
}

Status SelectiveStage::inspect(const RunContext& ctx, const StageFrame& input) {
  // With neither sink asked for, the frame is not fetched to the host at all.
  if (!ctx.slots.pick_sink && !ctx.slots.mask_sink) return success();
  auto host = frame_to_host(input);
  if (!host) return host.error();
  const ImageFrame& image = host->get();
  if (image.channels() < 3)
    return error("the selective stage inspects three channels, not {}", image.channels());
  if (ctx.slots.mask_sink) {
    MaskSamples m = sample_mask(image, ctx.slots.mask_sink->resolution);
    ctx.slots.mask_sink->put(std::move(m.samples), m.columns, m.rows);
  }
  if (ctx.slots.pick_sink) {
    // When no colour can be picked, the sink is left untouched.
    if (auto colour = pick_colour(ctx.slots.pick_sink->position, image)) ctx.slots.pick_sink->put(*colour);
  }
  return success();
}

Result<CpuAnswer> SelectiveStage::run_cpu(const RunContext&, const ImageFrame& input) {
  ImageFrame out = copy_frame(input);
  const auto field = selective_field();
  // This comes before the channel check, so a frame of another channel count still passes through
  // when no field applies.
  if (!field) return CpuAnswer(std::move(out));
  if (out.channels() != 3) return error("the selective stage takes three channels, not {}", out.channels());
  const ColourField& f = *field->first;
  apply_to_pixels(out, [&](const Rgb& px) { return selective::apply(px, f); });
  return CpuAnswer(std::move(out));
}

}  // namespace tintaver::film_simulation

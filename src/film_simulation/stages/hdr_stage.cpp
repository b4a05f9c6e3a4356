/*
 * Applies exposure fusion on the host alone. A model from the context is applied at its placement;
 * otherwise the frame is resampled to the fusion grid, fused into a model there, and that model is
 * applied to the full frame before it is published.
 */
#include "film_simulation/stages/hdr_stage.hpp"

#include "film_simulation/exposure_fusion.hpp"

namespace tintaver::film_simulation {

Result<ImageFrame> run_hdr_fusion_cpu(const HdrSettings& s, const RunContext& ctx, const ImageFrame& frame) {
  if (s.is_noop()) return copy_frame(frame);
  if (frame.channels() < 3) return error("HDR compression takes three channels, not {}", frame.channels());
  if (frame.pixels() == 0) return copy_frame(frame);
  const float keep = 1.0f - s.mix, amount = s.mix;
  if (ctx.fusion_reference && ctx.fusion_reference->model) {
    const Placement& at = ctx.fusion_reference->placement;
    // A placement without width or height is refused before the model is applied.
    if (at.width == 0 || at.height == 0)
      return error("the fusion reference covers a picture of {}x{} pixels, which has no place for a frame", at.width,
                   at.height);
    return par_rows_frame(frame, *ctx.fusion_reference->model, at, keep, amount, s.saturation);
  }
  const GridSize grid = fusion_grid_size(frame.width(), frame.height());
  const Grid luminance = resample_to_fusion_grid(frame, grid.cols, grid.rows);
  auto model = std::make_shared<const FusionModel>(fuse_exposures(luminance, fusion_params(s)));
  // A frame fused by itself is its own whole picture, so its origin is 0, 0.
  const Placement whole{static_cast<std::uint32_t>(frame.width()), static_cast<std::uint32_t>(frame.height()), 0, 0};
  ImageFrame out = par_rows_frame(frame, *model, whole, keep, amount, s.saturation);
  const std::uint64_t sequence = next_fusion_sequence();
  // Publishing moves the model out, so it has to follow par_rows_frame, which reads it.
  if (ctx.slots.fusion_sink) ctx.slots.fusion_sink->publish(std::move(model), sequence);
  return out;
}

Result<CpuAnswer> HdrStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  auto out = run_hdr_fusion_cpu(settings_, ctx, input);
  if (!out) return out.error();
  return CpuAnswer(std::move(*out));
}

bool HdrStage::probes_cache(const RunContext& ctx) const { return !ctx.slots.fusion_sink; }

}  // namespace tintaver::film_simulation

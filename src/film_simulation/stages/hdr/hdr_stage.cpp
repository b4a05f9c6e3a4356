/*
 * Applies exposure fusion on the host or on the device, and both paths take the same fork. A model
 * handed in by the context is applied at the reference's placement; without one the frame is fused
 * by itself, the new model is applied to it as the whole picture and then published to the sink
 * with a sequence number. A model lives either in host grids or in a device field, and two helpers
 * bring it to the side that needs it, so a model computed on one side can serve a run on the
 * other.
 */
#include "film_simulation/stages/hdr/hdr_stage.hpp"

#include <vector>

#include "film_simulation/device_path.hpp"
#include "film_simulation/stages/hdr/hdr_fusion.hpp"
#include "film_simulation/stages/hdr/hdr_gpu.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"

namespace tintaver::film_simulation {
namespace {

// The handed-in reference's placement, once the reference is known to hold a model
// with cells and a picture with room for a frame.
Result<Placement> reference_placement(const FusionReference& reference) {
  const Placement& at = reference.placement;
  if (at.width == 0 || at.height == 0)
    return error("the fusion reference covers a picture of {}x{} pixels, which has no place for a frame",
                 at.width, at.height);
  const FusionModel& m = *reference.model;
  // A device model is judged by its field's size alone. A host model also needs slope and offset
  // of one shape, because the copy loop in model_on_device indexes both grids by the slope's
  // count.
  const bool cells = m.device ? m.device->width > 0 && m.device->height > 0 : m.slope.size() > 0;
  if (!cells || (!m.device && (m.offset.rows != m.slope.rows || m.offset.cols != m.slope.cols)))
    return error("the fusion reference holds no model of whole cells");
  return at;
}

// A model on the host: as it is, or read back from the device that computed it.
Result<std::shared_ptr<const FusionModel>> model_on_host(const std::shared_ptr<const FusionModel>& model) {
  // A host model comes back as the same shared object, so the caller must treat it as shared and
  // read-only.
  if (!model->device) return model;
  const FusionField& field = *model->device;
  auto pairs = read_back_fusion_field(field);
  if (!pairs) return pairs.error();
  auto host = std::make_shared<FusionModel>();
  host->slope = Grid(field.height, field.width);
  host->offset = Grid(field.height, field.width);
  // The values alternate cell by cell: cell i has its slope at 2i and its offset at 2i + 1, so
  // cell 3 is read from values 6 and 7. model_on_device writes the same layout.
  for (std::size_t i = 0; i < host->slope.size(); ++i) {
    host->slope.v[i] = (*pairs)[2 * i];
    host->offset.v[i] = (*pairs)[2 * i + 1];
  }
  return std::shared_ptr<const FusionModel>(std::move(host));
}

// A model on this device: as it is, or brought over through the host.
Result<FusionField> model_on_device(gpu::GpuContext& gpu, const std::shared_ptr<const FusionModel>& model) {
  // A device field is used directly only when its buffer belongs to this very context. A field of
  // another context takes the longer way: read back to host grids, then uploaded here.
  if (model->device && model->device->cells->context == &gpu) return *model->device;
  auto host = model_on_host(model);
  if (!host) return host.error();
  const FusionModel& m = **host;
  std::vector<float> pairs(2 * m.slope.size());
  for (std::size_t i = 0; i < m.slope.size(); ++i) {
    pairs[2 * i] = m.slope.v[i];
    pairs[2 * i + 1] = m.offset.v[i];
  }
  return upload_fusion_field(gpu, pairs, static_cast<std::uint32_t>(m.slope.cols),
                             static_cast<std::uint32_t>(m.slope.rows));
}

// The fusion the settings ask for, on the device.
FusionPlan device_plan(const HdrSettings& s, std::size_t height, std::size_t width) {
  const FusionParams p = fusion_params(s);
  const GridSize grid = fusion_grid_size(width, height);
  FusionPlan plan;
  plan.grid_width = static_cast<std::uint32_t>(grid.cols);
  plan.grid_height = static_cast<std::uint32_t>(grid.rows);
  plan.levels = static_cast<std::uint32_t>(fusion_depth(grid.rows, grid.cols, p.levels));
  plan.offsets = {-p.highlight_recovery, 0.0f, p.shadow_lift};
  // This is 2 s^2 written as s x (s + s): a blend width of 0.5 gives 0.5 x 1.0 = 0.5.
  plan.denom = p.blend_width * (p.blend_width + p.blend_width);
  plan.anchor = mid_grey_anchor(p);
  plan.local_contrast = p.local_contrast;
  return plan;
}

}  // namespace

Result<ImageFrame> run_hdr_fusion_cpu(const HdrSettings& s, const RunContext& ctx, const ImageFrame& frame) {
  if (s.is_noop()) return copy_frame(frame);
  if (frame.channels() < 3) return error("HDR compression takes three channels, not {}", frame.channels());
  if (frame.pixels() == 0) return copy_frame(frame);
  const float keep = 1.0f - s.mix, amount = s.mix;
  if (ctx.fusion_reference && ctx.fusion_reference->model) {
    auto at = reference_placement(*ctx.fusion_reference);
    if (!at) return at.error();
    // The placement has been checked by now, so a reference that cannot be used costs no read back
    // from a device.
    auto model = model_on_host(ctx.fusion_reference->model);
    if (!model) return model.error();
    return par_rows_frame(frame, **model, *at, keep, amount, s.saturation);
  }
  const GridSize grid = fusion_grid_size(frame.width(), frame.height());
  const Grid luminance = resample_to_fusion_grid(frame, grid.cols, grid.rows);
  auto model = std::make_shared<const FusionModel>(fuse_exposures(luminance, fusion_params(s)));
  const Placement whole{static_cast<std::uint32_t>(frame.width()), static_cast<std::uint32_t>(frame.height()),
                        0, 0};
  ImageFrame out = par_rows_frame(frame, *model, whole, keep, amount, s.saturation);
  const std::uint64_t sequence = next_fusion_sequence();
  // The model is moved away here, so this has to stay behind par_rows_frame, which still reads it.
  // The sequence number is drawn whether or not a sink is there.
  if (ctx.slots.fusion_sink) ctx.slots.fusion_sink->publish(std::move(model), sequence);
  return out;
}

Result<CpuAnswer> HdrStage::run_cpu(const RunContext& ctx, const ImageFrame& input) {
  auto out = run_hdr_fusion_cpu(settings_, ctx, input);
  if (!out) return out.error();
  return CpuAnswer(std::move(*out));
}

GpuAnswer HdrStage::run_gpu(const RunContext& ctx, const StageFrame& input, Carry&) {
  // Runs with nothing to do and empty pictures are declined before a device input is asked for.
  if (settings_.is_noop() || input.height() == 0 || input.width() == 0) return NotHandled{};
  auto frame = device_input(ctx, input);
  // An error and a null frame both leave through device_answer, so the code below can dereference
  // the frame twice.
  if (!frame || !*frame) return device_answer(std::move(frame));
  gpu::GpuContext& gpu = *ctx.control.gpu;
  // The two factors sum to 1. With a mix of 0.25 and a gain of one stop a pixel is scaled by 0.75
  // + 0.25 x 2 = 1.25.
  const float keep = 1.0f - settings_.mix, amount = settings_.mix;
  if (ctx.fusion_reference && ctx.fusion_reference->model) {
    auto at = reference_placement(*ctx.fusion_reference);
    if (!at) return at.error();
    auto model = model_on_device(gpu, ctx.fusion_reference->model);
    if (!model) return model.error();
    return device_output(fusion_resample_gpu(gpu, **frame, *model, {at->width, at->height, at->x0, at->y0},
                                             keep, amount, settings_.saturation));
  }
  const FusionField model =
      fuse_exposures_gpu(gpu, **frame, device_plan(settings_, input.height(), input.width()));
  const FusionPlacement whole{static_cast<std::uint32_t>(input.width()),
                              static_cast<std::uint32_t>(input.height()), 0, 0};
  auto out = fusion_resample_gpu(gpu, **frame, model, whole, keep, amount, settings_.saturation);
  const std::uint64_t sequence = next_fusion_sequence();
  if (ctx.slots.fusion_sink) {
    auto published = std::make_shared<FusionModel>();
    // Only the device field is filled in, and its copy shares the cell buffer with the local
    // model, so the cells stay alive for as long as the sink holds on to them. A host reader goes
    // through model_on_host.
    published->device = std::make_shared<const FusionField>(model);
    ctx.slots.fusion_sink->publish(std::move(published), sequence);
  }
  return device_output(std::move(out));
}

bool HdrStage::probes_cache(const RunContext& ctx) const {
  return !ctx.slots.fusion_sink;
}

}  // namespace tintaver::film_simulation

/*
 * Moves stage data between host and device: frames go up through device_input, host tables and
 * curves are repacked into the structs the gpu calls take, and device results are wrapped as stage
 * outputs. Failure has two forms throughout, an error and a null frame, and device_answer turns
 * the second into NotHandled. apply_table_on_device runs a table at once, while table_step only
 * describes the work as a step, which device_output_pending can hold with its input. Both table
 * routes get their lookup table from device_table and so share the cache the caller passes in.
 */
#include "film_simulation/device_path.hpp"

#include "gpu/chain.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "util/siphash.hpp"

namespace tintaver::film_simulation {

Result<std::shared_ptr<gpu::DeviceFrame>> device_input(const RunContext& ctx, const StageFrame& input) {
  // Only a host frame goes through the size check below; any other kind is passed on with the
  // run's own precision request.
  if (input.kind() != StageFrame::Kind::Host)
    return frame_on_device(input, *ctx.control.gpu, ctx.control.half_precision);
  // Half precision needs both the run's request and the device's support. The same flag sizes the
  // check and drives the upload, so the check measures the buffer that will be made.
  const bool half = ctx.control.half_precision && ctx.control.gpu->half_precision();
  const auto bytes = gpu::frame_buffer_bytes(input.height(), input.width(), half);
  // A missing byte count is treated like a buffer that does not fit: the null frame is a value,
  // not an error.
  if (!bytes || !gpu::buffer_fits(*ctx.control.gpu, *bytes)) return std::shared_ptr<gpu::DeviceFrame>();
  return frame_on_device(input, *ctx.control.gpu, half);
}

StageOutput device_output(std::shared_ptr<gpu::DeviceFrame> frame) {
  return std::make_shared<const StageFrame>(std::move(frame));
}

StageOutput device_output_pending(gpu::Step step, std::shared_ptr<gpu::DeviceFrame> input) {
  return std::make_shared<const StageFrame>(gpu::make_pending(std::move(step), std::move(input)));
}

GpuAnswer device_answer(Result<std::shared_ptr<gpu::DeviceFrame>> frame) {
  // The error test must come first, since the result can be dereferenced only when it holds a
  // value.
  if (!frame) return frame.error();
  if (!*frame) return NotHandled{};
  return device_output(std::move(*frame));
}

std::shared_ptr<const gpu::GpuLut> device_table(gpu::GpuContext& ctx, std::uint64_t host_key,
                                                const Lut3D& table, LutCache<gpu::GpuLut>& tables) {
  // A table lives on one device: the context is part of its key.
  HashStream h;
  h.u64(host_key).u64(reinterpret_cast<std::uintptr_t>(&ctx));
  const std::uint64_t key = h.finish();
  // A hit rests on the key alone and the table is not compared, so host_key must change whenever
  // the table's contents do.
  if (auto hit = tables.get(key)) return hit;
  gpu::LutData data;
  data.resolution = static_cast<std::uint32_t>(table.resolution());
  // The arrays are lent by address, not copied into data, so the host table must stay alive and
  // unchanged during the upload call.
  data.table = &table.table();
  data.pq = &table.pq();
  data.uniform_grid = table.uniform_grid();
  data.input_min = table.input_min();
  data.inv_range = table.inv_range();
  auto uploaded = gpu::upload_lut3d(ctx, data);
  tables.put(key, uploaded);
  return uploaded;
}

Result<std::shared_ptr<gpu::DeviceFrame>> apply_table_on_device(const RunContext& ctx,
                                                                const StageFrame& input,
                                                                std::uint64_t host_key, const Lut3D& table,
                                                                bool tetrahedral,
                                                                LutCache<gpu::GpuLut>& tables) {
  auto frame = device_input(ctx, input);
  // An error and a null frame both go back as they came, before any table is uploaded for them.
  if (!frame || !*frame) return frame;
  gpu::GpuContext& gpu = *ctx.control.gpu;
  const auto lut = device_table(gpu, host_key, table, tables);
  return gpu::apply_lut3d_gpu(gpu, **frame, lut, gpu::table_read(gpu, tetrahedral));
}

gpu::Step table_step(gpu::GpuContext& ctx, std::uint64_t host_key, const std::shared_ptr<const Lut3D>& table,
                     bool tetrahedral, LutCache<gpu::GpuLut>& tables) {
  gpu::Step step;
  step.kind = gpu::StepKind::Table;
  // The step carries the plain host_key, not the hash with the context mixed in that device_table
  // uses for its cache.
  step.key = host_key;
  step.table = device_table(ctx, host_key, *table, tables);
  step.read = gpu::table_read(ctx, tetrahedral);
  step.tetrahedral = tetrahedral;
  return step;
}

std::shared_ptr<const gpu::TableShaper> device_shaper(gpu::GpuContext& ctx, const InputShaper& shaper) {
  std::vector<float> nodes;
  nodes.reserve(3 * shaper.points);
  // Node i of channel c lands at c * points + i, which holds only if each channel has exactly
  // points nodes. With 33 points the channels start at 0, 33 and 66.
  for (const std::vector<float>& channel : shaper.coordinates)
    nodes.insert(nodes.end(), channel.begin(), channel.end());
  auto out = std::make_shared<gpu::TableShaper>();
  out->coordinates = gpu::upload_floats(ctx, nodes);
  out->points = static_cast<std::uint32_t>(shaper.points);
  out->min = shaper.min;
  out->inv_range = shaper.inv_range;
  out->nan_coordinate = shaper.nan_coordinate;
  return out;
}

std::array<gpu::CurveSamples, 3> device_curves(const std::array<Sampled, 3>& curves) {
  std::array<gpu::CurveSamples, 3> out;
  for (std::size_t c = 0; c < 3; ++c) {
    out[c].xs = curves[c].xs();
    out[c].ys = curves[c].ys();
    // Curves on other arms keep the default inv_step, and one without samples keeps the default
    // first as well.
    if (curves[c].arm() == Sampled::Arm::Uniform) {
      out[c].first = curves[c].first();
      out[c].inv_step = curves[c].inv_step();
    } else if (!out[c].xs.empty()) {
      out[c].first = out[c].xs.front();  // a zero step seeds every search at the start
    }
  }
  return out;
}

std::optional<gpu::CurveTables> uniform_device_curves(gpu::GpuContext& ctx,
                                                      const std::array<Sampled, 3>& curves) {
  // All three curves are tested before any upload, so device_curves takes only its Uniform branch
  // from here.
  for (const Sampled& c : curves)
    if (c.arm() != Sampled::Arm::Uniform) return std::nullopt;
  return gpu::upload_curves(ctx, device_curves(curves));
}

gpu::BlurLadder device_ladder(const std::vector<MixtureTerm>& terms) {
  gpu::BlurLadder ladder;
  // Rungs and steps come from the host's build_rung_ladder unchanged. Only the single weight and
  // width are widened: weight 0.3 and width 4 become {0.3, 0.3, 0.3} and {4, 4, 4}.
  for (const Rung& rung : build_rung_ladder(terms)) {
    gpu::BlurRung& r = ladder.emplace_back();
    r.step = rung.step;
    for (const MixtureTerm& t : rung.terms)
      r.terms.push_back({{t.weight, t.weight, t.weight}, {t.width, t.width, t.width}});
  }
  return ladder;
}

Result<std::shared_ptr<gpu::DeviceFrame>> blur_channels_on_device(
    gpu::GpuContext& ctx, const gpu::DeviceFrame& frame,
    const std::array<std::vector<MixtureTerm>, 3>& terms) {
  // One ladder then serves the whole frame in a single blur call, with no frames to add. The
  // comparison is of the terms themselves, so mixtures that differ slightly take the longer path.
  if (terms[0] == terms[1] && terms[1] == terms[2])
    return gpu::blur_mixture_gpu(ctx, frame, device_ladder(terms[0]));
  // Channels with mixtures of their own: each blurs on its own ladder with the other
  // channels' weights zero, and the three results add up.
  std::shared_ptr<gpu::DeviceFrame> sum;
  for (std::size_t c = 0; c < 3; ++c) {
    if (terms[c].empty()) continue;
    gpu::BlurLadder ladder = device_ladder(terms[c]);
    // Only weights are cleared and the widths stay. For c = 1, weights {0.4, 0.4, 0.4} become {0,
    // 0.4, 0}, so this pass adds nothing to the other two channels of the sum.
    for (gpu::BlurRung& rung : ladder)
      for (gpu::BlurTerm& t : rung.terms)
        for (std::size_t k = 0; k < 3; ++k)
          if (k != c) t.weights[k] = 0.0f;
    auto blurred = gpu::blur_mixture_gpu(ctx, frame, ladder);
    // A failure or null frame on one channel drops the partial sum, so a half-blurred frame is not
    // returned.
    if (!blurred || !*blurred) return blurred;
    if (!sum) {
      sum = std::move(*blurred);
      continue;
    }
    auto added = gpu::combine_frames_gpu(ctx, *sum, **blurred, {1, 1, 1}, {1, 1, 1});
    if (!added) return added.error();
    sum = std::move(*added);
  }
  if (!sum) return error("a blur mixture with no live terms");
  return sum;
}

}  // namespace tintaver::film_simulation

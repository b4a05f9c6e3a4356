#include "film_simulation/device_path.hpp"

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "util/siphash.hpp"

namespace tintaver::film_simulation {

Result<std::shared_ptr<gpu::DeviceFrame>> device_input(const RunContext& ctx, const StageFrame& input) {
  if (input.kind() != StageFrame::Kind::Host) return frame_on_device(input, *ctx.gpu, ctx.half_precision);
  const bool half = ctx.half_precision && ctx.gpu->half_precision();
  const auto bytes = gpu::frame_buffer_bytes(input.height(), input.width(), half);
  if (!bytes || !gpu::buffer_fits(*ctx.gpu, *bytes)) return std::shared_ptr<gpu::DeviceFrame>();
  return frame_on_device(input, *ctx.gpu, half);
}

StageOutput device_output(std::shared_ptr<gpu::DeviceFrame> frame) {
  return std::make_shared<const StageFrame>(std::move(frame));
}

GpuAnswer device_answer(Result<std::shared_ptr<gpu::DeviceFrame>> frame) {
  if (!frame) return frame.error();
  if (!*frame) return NotHandled{};
  return device_output(std::move(*frame));
}

std::shared_ptr<const gpu::GpuLut> device_table(gpu::GpuContext& ctx, std::uint64_t host_key, const Lut3D& table,
                                                LutCache<gpu::GpuLut>& tables) {
  // A table lives on one device: the context is part of its key.
  HashStream h;
  h.u64(host_key).u64(reinterpret_cast<std::uintptr_t>(&ctx));
  const std::uint64_t key = h.finish();
  if (auto hit = tables.get(key)) return hit;
  gpu::LutData data;
  data.resolution = static_cast<std::uint32_t>(table.resolution());
  data.table = &table.table();
  data.pq = &table.pq();
  data.uniform_grid = table.uniform_grid();
  data.input_min = table.input_min();
  data.inv_range = table.inv_range();
  auto uploaded = gpu::upload_lut3d(ctx, data);
  tables.put(key, uploaded);
  return uploaded;
}

Result<std::shared_ptr<gpu::DeviceFrame>> apply_table_on_device(const RunContext& ctx, const StageFrame& input,
                                                                std::uint64_t host_key, const Lut3D& table,
                                                                bool tetrahedral, LutCache<gpu::GpuLut>& tables) {
  auto frame = device_input(ctx, input);
  if (!frame || !*frame) return frame;
  gpu::GpuContext& gpu = *ctx.gpu;
  const auto lut = device_table(gpu, host_key, table, tables);
  return gpu::apply_lut3d_gpu(gpu, **frame, lut, gpu::table_read(gpu, tetrahedral));
}

gpu::Step table_step(gpu::GpuContext& ctx, std::uint64_t host_key, const std::shared_ptr<const Lut3D>& table,
                     bool tetrahedral, LutCache<gpu::GpuLut>& tables) {
  gpu::Step step;
  step.kind = gpu::StepKind::Table;
  step.key = host_key;
  step.table = device_table(ctx, host_key, *table, tables);
  step.read = gpu::table_read(ctx, tetrahedral);
  step.tetrahedral = tetrahedral;
  return step;
}

std::array<gpu::CurveSamples, 3> device_curves(const std::array<Sampled, 3>& curves) {
  std::array<gpu::CurveSamples, 3> out;
  for (std::size_t c = 0; c < 3; ++c) {
    out[c].xs = curves[c].xs();
    out[c].ys = curves[c].ys();
    if (curves[c].arm() == Sampled::Arm::Uniform) {
      out[c].first = curves[c].first();
      out[c].inv_step = curves[c].inv_step();
    } else if (!out[c].xs.empty()) {
      out[c].first = out[c].xs.front();  // a zero step seeds every search at the start
    }
  }
  return out;
}

}  // namespace tintaver::film_simulation

// The enlarger's table on the device is the host's bake at print exposure 1, entry by
// entry (plain, with a preflash, with a band the film does not measure), read with the
// print exposure's logarithm added after it; and renders of the stage at two print
// exposures bake nothing on the device and give the CPU's log exposures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "film_simulation/lut.hpp"
#include "film_simulation/spectral_kernels.hpp"
#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "gpu/image_kernels.hpp"
#include "gpu/passes.hpp"
#include "gpu/steps.hpp"
#include "support/gpu_context.hpp"
#include "support/synthetic_stocks.hpp"

namespace tintaver::film_simulation {
namespace {

using testing::synthetic_stock;

RunContext print_context(std::shared_ptr<const film_data::Profile> film) {
  RunContext ctx;
  ctx.profiles.film = std::move(film);
  ctx.profiles.paper = synthetic_stock("paper", true);
  // Stocks the neutral table knows: the print takes their filtration.
  ctx.profiles.film_stock = "kodak_gold_200";
  ctx.profiles.paper_stock = "kodak_supra_endura";
  ctx.um_per_px = 6.0f;
  return ctx;
}

// The table's texture read back: n^3 entries of four floats, red index fastest.
std::vector<float> read_table(gpu::GpuContext& ctx, const gpu::GpuLut& lut) {
  const std::uint32_t n = lut.resolution;
  const std::uint64_t bytes = std::uint64_t{n} * n * n * 16;
  auto staging = gpu::pooled_buffer(ctx, bytes, gpu::kReadbackUsage);
  std::uint64_t done = 0;
  {
    gpu::Encoder encoder(ctx);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {n, n, n};
    vkCmdCopyImageToBuffer(encoder.cmd(), lut.image, VK_IMAGE_LAYOUT_GENERAL, staging->buffer, 1, &region);
    encoder.keep(staging);
    done = encoder.submit();
  }
  ctx.wait_for(done);
  std::vector<float> out(bytes / 4);
  std::memcpy(out.data(), staging->mapped, bytes);
  return out;
}

// The host's table of the same setup at print exposure 1, baked as the stage's CPU
// path bakes it.
Lut3D host_bake(const EnlargerSettings& s, const RunContext& ctx) {
  EnlargerSetup setup = enlarger_setup(s, ctx, neutral_filtration(s, ctx));
  setup.film_offset_ev = 0.0f;
  auto table = bake_stage5_lut(lut_points(s.lut.resolution), kLargestDensity, [&](const ImageFrame& d) {
    return compute_print_exposure(d, setup, 1.0f);
  });
  EXPECT_TRUE(table) << table.message();
  return std::move(*table);
}

struct BakeCase {
  const char* name;
  std::function<void(EnlargerSettings&)> settings;
  std::function<void(film_data::Profile&)> film;
  float offset;  // the log10 exposure added after the table
};

TEST(GpuEnlargerBake, TheDeviceReadsTheHostTableAndAddsThePrintExposure) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const BakeCase cases[] = {
      {"plain", [](EnlargerSettings&) {}, [](film_data::Profile&) {}, 0.0f},
      {"preflash", [](EnlargerSettings& s) {
         s.preflash_exposure = 0.05f;
         s.preflash_dichroic_y = 10.0f;
       }, [](film_data::Profile&) {}, 0.0f},
      // The film measures nothing at 380 nm: the band adds no light.
      {"an unmeasured band", [](EnlargerSettings&) {},
       [](film_data::Profile& f) { f.data.channel_density(0, 1) = std::numeric_limits<float>::quiet_NaN(); }, 0.0f},
      {"a longer print exposure", [](EnlargerSettings& s) { s.print_exposure = 2.0f; }, [](film_data::Profile&) {},
       std::log10(2.0f)},
      {"no print exposure", [](EnlargerSettings& s) { s.print_exposure = 0.0f; }, [](film_data::Profile&) {},
       -std::numeric_limits<float>::infinity()},
  };
  for (const BakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto film = std::make_shared<film_data::Profile>(*synthetic_stock("neg", false));
    c.film(*film);
    RunContext ctx = print_context(film);
    ctx.control.gpu = gpu;
    EnlargerStage stage(2);
    stage.settings().lut.resolution = LutResolution::Small;
    c.settings(stage.settings());
    EXPECT_TRUE(stage.prepare(ctx));
    const auto step = stage.pointwise_op(ctx, *gpu);
    ASSERT_TRUE(step && step->table);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(step->offset[k], c.offset);
    const Lut3D host = host_bake(stage.settings(), ctx);
    const gpu::GpuLut& device = *step->table;
    ASSERT_EQ(device.resolution, host.resolution());
    EXPECT_FALSE(device.uniform_grid);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(device.input_min[k], host.input_min()[k]);
      EXPECT_EQ(device.inv_range[k], host.inv_range()[k]);
    }
    const std::vector<float> entries = read_table(*gpu, device);
    std::size_t apart = 0;
    for (std::size_t e = 0; e < host.table().size(); ++e)
      for (std::size_t k = 0; k < 3; ++k) apart += host.table()[e][k] == entries[4 * e + k] ? 0 : 1;
    EXPECT_EQ(apart, 0u);
  }
}

TEST(GpuEnlargerBake, RendersAtTwoPrintExposuresBakeNothingOnTheDeviceAndGiveTheCpuExposures) {
  TINTAVER_GPU_OR_FAIL(gpu);
  RunContext ctx = print_context(synthetic_stock("neg", false));
  RunContext host_ctx = ctx;
  ctx.control.gpu = gpu;
  EnlargerStage stage(2), host(2);
  std::vector<float> densities(5 * 7 * 3);
  for (std::size_t i = 0; i < densities.size(); ++i) densities[i] = 0.1f + 0.023f * static_cast<float>(i);
  const ImageFrame frame(5, 7, 3, densities);
  gpu->begin_frame_timestamps();
  for (const float exposure : {1.0f, 1.7f}) {
    SCOPED_TRACE(exposure);
    for (EnlargerStage* s : {&stage, &host}) {
      s->settings().lut.resolution = LutResolution::Small;
      s->settings().print_exposure = exposure;
    }
    EXPECT_TRUE(stage.prepare(ctx));
    EXPECT_TRUE(host.prepare(host_ctx));
    auto device = stage.process(ctx, StageFrame(frame), 1, {});
    ASSERT_TRUE(device) << device.message();
    EXPECT_FALSE((*device)->on_host());
    auto cpu = host.process(host_ctx, StageFrame(frame), 1, {});
    ASSERT_TRUE(cpu) << cpu.message();
    auto got = frame_to_host(**device);
    ASSERT_TRUE(got) << got.message();
    const ImageFrame& want = (*cpu)->host();
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got->get().data()[i], want.data()[i], 1e-6f) << i;
  }
  const auto stamps = gpu->end_frame_timestamps();
  ASSERT_TRUE(stamps) << "the device keeps no timestamps";
  EXPECT_EQ(std::count(stamps->labels.begin(), stamps->labels.end(), "spectral bake"), 0);
  EXPECT_EQ(std::count(stamps->labels.begin(), stamps->labels.end(), "pointwise chain"), 2);
}

}  // namespace
}  // namespace tintaver::film_simulation

// The enlarger's table baked on the device against the host's bake, entry by entry:
// plain, with a preflash, with a band the film does not measure, and with a print
// exposure that leaves no light (every entry -10); and a render of the stage baking
// on the device once per key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "film_simulation/lut.hpp"
#include "film_simulation/spectral_kernels.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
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

// The host's table of the same setup, baked as the stage's CPU path bakes it.
Lut3D host_bake(const EnlargerSettings& s, const RunContext& ctx) {
  EnlargerSetup setup = enlarger_setup(s, ctx, neutral_filtration(s, ctx));
  setup.film_offset_ev = 0.0f;
  auto table = bake_stage5_lut(lut_points(s.lut.resolution), kLargestDensity, [&](const ImageFrame& d) {
    BufferPool pool(d.height(), d.width());
    std::mutex lock;
    return compute_print_exposure(d, setup, pool, lock, s.print_exposure);
  });
  EXPECT_TRUE(table) << table.message();
  return std::move(*table);
}

struct BakeCase {
  const char* name;
  std::function<void(EnlargerSettings&)> settings;
  std::function<void(film_data::Profile&)> film;
  bool all_dark;  // every entry -10
};

TEST(GpuEnlargerBake, DeviceTableMatchesTheHostBake) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const BakeCase cases[] = {
      {"plain", [](EnlargerSettings&) {}, [](film_data::Profile&) {}, false},
      {"preflash", [](EnlargerSettings& s) {
         s.preflash_exposure = 0.05f;
         s.preflash_dichroic_y = 10.0f;
       }, [](film_data::Profile&) {}, false},
      // The film measures nothing at 380 nm: the band adds no light on either side.
      {"an unmeasured band", [](EnlargerSettings&) {},
       [](film_data::Profile& f) { f.data.channel_density(0, 1) = std::numeric_limits<float>::quiet_NaN(); }, false},
      {"no print exposure", [](EnlargerSettings& s) { s.print_exposure = 0.0f; }, [](film_data::Profile&) {}, true},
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
    const Lut3D host = host_bake(stage.settings(), ctx);
    const gpu::GpuLut& device = *step->table;
    ASSERT_EQ(device.resolution, host.resolution());
    EXPECT_FALSE(device.uniform_grid);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(device.input_min[k], host.input_min()[k]);
      EXPECT_EQ(device.inv_range[k], host.inv_range()[k]);
    }
    const std::vector<float> entries = read_table(*gpu, device);
    float largest = 0.0f;
    std::size_t dark = 0;
    for (std::size_t e = 0; e < host.table().size(); ++e)
      for (std::size_t k = 0; k < 3; ++k) {
        const float want = host.table()[e][k], got = entries[4 * e + k];
        ASSERT_TRUE(std::isfinite(got)) << e;
        // Both sides store -10 exactly where no light arrives.
        ASSERT_EQ(want == -10.0f, got == -10.0f) << e << " " << want << " " << got;
        if (got == -10.0f) ++dark;
        largest = std::max(largest, std::fabs(want - got));
      }
    // Log10 paper exposures; the device's logarithm, powers and the order of its
    // sums leave a few units in the last place of a sum over 81 bands.
    EXPECT_LT(largest, 2e-5f);
    EXPECT_EQ(dark == host.table().size() * 3, c.all_dark) << dark;
  }
}

TEST(GpuEnlargerBake, ARenderOfTheStageBakesOnTheDeviceAndOncePerKey) {
  TINTAVER_GPU_OR_FAIL(gpu);
  RunContext ctx = print_context(synthetic_stock("neg", false));
  ctx.control.gpu = gpu;
  EnlargerStage stage(2);
  stage.settings().lut.resolution = LutResolution::Small;
  EXPECT_TRUE(stage.prepare(ctx));
  const ImageFrame densities(5, 7, 3, std::vector<float>(5 * 7 * 3, 0.8f));
  gpu->begin_frame_timestamps();
  auto first = stage.process(ctx, StageFrame(densities), 1, {});
  ASSERT_TRUE(first) << first.message();
  EXPECT_FALSE((*first)->on_host());
  stage.clear_output_cache();
  auto second = stage.process(ctx, StageFrame(densities), 2, {});
  ASSERT_TRUE(second) << second.message();
  const auto stamps = gpu->end_frame_timestamps();
  ASSERT_TRUE(stamps) << "the device keeps no timestamps";
  EXPECT_EQ(std::count(stamps->labels.begin(), stamps->labels.end(), "spectral bake"), 1);
  EXPECT_EQ(std::count(stamps->labels.begin(), stamps->labels.end(), "lut3d"), 2);
}

}  // namespace
}  // namespace tintaver::film_simulation

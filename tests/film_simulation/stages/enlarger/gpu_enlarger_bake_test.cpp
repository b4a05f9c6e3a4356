// The enlarger's table baked on the device against the host's bake of the same key,
// entry by entry: plain, with a preflash, with a band the film does not measure, at a
// longer print exposure and at none (every entry -10 on both sides); and renders of the
// stage, which bake on the device once a key and again for a new print exposure, on
// the device and on the CPU, and give the CPU's log exposures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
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

// The host's table of the same setup and print exposure, baked as the stage's CPU path
// bakes it.
Lut3D host_bake(const EnlargerSettings& s, const RunContext& ctx) {
  EnlargerSetup setup = enlarger_setup(s, ctx, neutral_filtration(s, ctx));
  setup.film_offset_ev = 0.0f;
  auto table = bake_stage5_lut(lut_points(s.lut.resolution), kLargestDensity, [&](const ImageFrame& d) {
    return compute_print_exposure(d, setup, s.print_exposure);
  });
  EXPECT_TRUE(table) << table.message();
  return std::move(*table);
}

// How far apart the device's and the host's log10 exposures may lie: the device sums
// the same terms in the same order in f32, but its logarithm (ln x log10 e) and its
// 10^-d of the densities past 4 round differently from the host's (Vulkan allows a few
// units in the last place for each). Measured at most 2.4e-7 (two units in the last
// place of 1) on the software device over the cases below.
constexpr float kBakeBound = 4e-6f;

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
      {"preflash",
       [](EnlargerSettings& s) {
         s.preflash_exposure = 0.05f;
         s.preflash_dichroic_y = 10.0f;
       },
       [](film_data::Profile&) {}, false},
      // The film measures nothing at 380 nm: the band adds no light on either side.
      {"an unmeasured band", [](EnlargerSettings&) {},
       [](film_data::Profile& f) { f.data.channel_density(0, 1) = std::numeric_limits<float>::quiet_NaN(); },
       false},
      {"a longer print exposure with a preflash",
       [](EnlargerSettings& s) {
         s.print_exposure = 2.0f;
         s.preflash_exposure = 0.05f;
       },
       [](film_data::Profile&) {}, false},
      {"no print exposure", [](EnlargerSettings& s) { s.print_exposure = 0.0f; }, [](film_data::Profile&) {},
       true},
  };
  float worst = 0.0f;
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
    const auto pq = gpu::read_back_floats(*gpu, device.pq, host.pq().size() * sizeof(float));
    ASSERT_TRUE(pq) << pq.message();
    EXPECT_EQ(*pq, host.pq());
    const std::vector<float> entries = read_table(*gpu, device);
    float largest = 0.0f;
    std::size_t dark = 0;
    for (std::size_t e = 0; e < host.table().size(); ++e)
      for (std::size_t k = 0; k < 3; ++k) {
        const float want = host.table()[e][k], got = entries[4 * e + k];
        ASSERT_TRUE(std::isfinite(want) && std::isfinite(got)) << e << " " << want << " " << got;
        // Both sides store -10 exactly where no light arrives.
        ASSERT_EQ(want == -10.0f, got == -10.0f) << e << " " << want << " " << got;
        if (got == -10.0f) ++dark;
        largest = std::max(largest, std::fabs(want - got));
      }
    EXPECT_LE(largest, kBakeBound);
    EXPECT_EQ(dark == host.table().size() * 3, c.all_dark) << dark;
    worst = std::max(worst, largest);
  }
  std::printf("  device bake against the host's: largest %.3g log10 exposure\n", worst);
}

// The device input of the stage renders below: densities from clear to dense.
ImageFrame densities() {
  std::vector<float> d(5 * 7 * 3);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = 0.1f + 0.023f * static_cast<float>(i);
  return ImageFrame(5, 7, 3, d);
}

std::size_t announcements(const std::string& said) {
  std::size_t n = 0;
  for (std::size_t at = said.find("[Stage 8 LUT] Generating"); at != std::string::npos;
       at = said.find("[Stage 8 LUT] Generating", at + 1))
    ++n;
  return n;
}

// The stage on the device and on the CPU at a run of print exposures: each new one
// bakes its table once on either side (the device's in one "spectral bake" pass), a
// repeated one reads the table it baked, and the device gives the CPU's exposures,
// -10 everywhere at print exposure 0.
TEST(GpuEnlargerBake, APrintExposureChangeRebakesOnTheDeviceAndOnTheCpu) {
  TINTAVER_GPU_OR_FAIL(gpu);
  RunContext ctx = print_context(synthetic_stock("neg", false));
  RunContext host_ctx = ctx;
  ctx.control.gpu = gpu;
  EnlargerStage stage(4), host(4);
  const ImageFrame frame = densities();
  struct Step {
    float exposure;
    std::size_t bakes;  // on each side
  } steps[] = {{1.0f, 1}, {1.0f, 0}, {1.7f, 1}, {0.0f, 1}};
  float worst = 0.0f;
  std::uint64_t run = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.exposure);
    for (EnlargerStage* s : {&stage, &host}) {
      s->settings().lut.resolution = LutResolution::Small;
      s->settings().print_exposure = step.exposure;
    }
    ++run;
    gpu->begin_frame_timestamps();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(stage.prepare(ctx));
    auto device = stage.process(ctx, StageFrame(frame), run, {});
    const std::string device_said = ::testing::internal::GetCapturedStderr();
    const auto stamps = gpu->end_frame_timestamps();
    ASSERT_TRUE(device) << device.message();
    EXPECT_FALSE((*device)->on_host());
    ASSERT_TRUE(stamps) << "the device keeps no timestamps";
    EXPECT_EQ(
        static_cast<std::size_t>(std::count(stamps->labels.begin(), stamps->labels.end(), "spectral bake")),
        step.bakes);
    EXPECT_EQ(announcements(device_said), step.bakes) << device_said;

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(host.prepare(host_ctx));
    auto cpu = host.process(host_ctx, StageFrame(frame), run, {});
    const std::string host_said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(cpu) << cpu.message();
    EXPECT_EQ(announcements(host_said), step.bakes) << host_said;

    auto got = frame_to_host(**device);
    ASSERT_TRUE(got) << got.message();
    const ImageFrame& want = (*cpu)->host();
    for (std::size_t i = 0; i < want.size(); ++i) {
      const float w = want.data()[i], g = got->get().data()[i];
      ASSERT_TRUE(std::isfinite(w) && std::isfinite(g)) << i << " " << w << " " << g;
      if (step.exposure == 0.0f) {
        EXPECT_EQ(w, -10.0f) << i;
        EXPECT_EQ(g, -10.0f) << i;
      }
      EXPECT_NEAR(g, w, kBakeBound) << i;
      worst = std::max(worst, std::fabs(g - w));
    }
  }
  std::printf("  stage on the device against the CPU: largest %.3g log10 exposure\n", worst);
}

}  // namespace
}  // namespace tintaver::film_simulation

// The whole chain on the device against the CPU: the sample chart through the
// default look, read as the render command reads it, rendered to 8-bit pixels with
// the GPU off and on (f32 and f16).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "film_data/profile_store.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "look/develop_state.hpp"
#include "raw/raw_processing.hpp"
#include "render/render_core.hpp"
#include "render/stock_bundle.hpp"
#include "support/gpu_context.hpp"
#include "support/paths.hpp"

namespace tintaver {
namespace {

// The chart's bytes through the default look, on the device at `precision` or on the CPU.
Result<film_simulation::Rgba8> render_chart(const raw_processing::PictureImage& chart, bool gpu,
                                            look::Precision precision) {
  look::DevelopState look = look::default_settings_snapshot();
  look.modules.performance.gpu = gpu;
  auto pair = film_data::load_profile_pair(look.modules.film_stock, look.modules.paper_stock);
  if (!pair) return pair.error();
  auto filters = film_simulation::dichroic_filters(false);
  if (!filters) return filters.error();
  render_core::RenderJob job =
      render_core::job_over(look.modules, render_core::snapshot_of(look.stages),
                            input_frame_of(chart, {0, 0, chart.width(), chart.height()}));
  job.precision = precision;
  job.one_shot = true;
  auto pipeline = film_simulation::create_pipeline(1);
  return render_core::render_with_pipeline(
      *pipeline, job, pair->first, pair->second,
      std::make_shared<const film_simulation::DichroicFilterSet>(*filters), {});
}

// f32: within 1 level in 99.9 % of the samples and at most 3 anywhere. The f16 render
// is compared too and its figures printed beside the f32 ones.
TEST(GpuLookAgreement, TheChartThroughTheDefaultLookMatchesTheCpuRender) {
  TINTAVER_GPU_OR_FAIL(gpu);
  look::DevelopState look = look::default_settings_snapshot();
  const auto path = std::filesystem::path(testing::kSourceDir) / "samples" / "chart.png";
  auto loaded = raw_processing::load_picture(path, raw_processing::load_options(look.modules.input, false),
                                             raw_processing::DevelopParams{}, std::nullopt);
  ASSERT_TRUE(loaded) << loaded.message();
  auto cpu = render_chart(*loaded->image, false, look::Precision::Full);
  ASSERT_TRUE(cpu) << cpu.message();
  for (const look::Precision precision : {look::Precision::Full, look::Precision::Half}) {
    const bool half = precision == look::Precision::Half;
    if (half && !gpu->half_precision()) continue;
    SCOPED_TRACE(half ? "f16" : "f32");
    auto device = render_chart(*loaded->image, true, precision);
    ASSERT_TRUE(device) << device.message();
    ASSERT_EQ(device->pixels.size(), cpu->pixels.size());
    std::size_t samples = 0, beyond_one = 0;
    int worst = 0;
    for (std::size_t p = 0; p < cpu->pixels.size(); ++p) {
      if (p % 4 == 3) continue;
      const int d = std::abs(int(device->pixels[p]) - int(cpu->pixels[p]));
      worst = std::max(worst, d);
      beyond_one += d > 1 ? 1 : 0;
      ++samples;
    }
    const double within = 100.0 * static_cast<double>(samples - beyond_one) / static_cast<double>(samples);
    std::printf("  chart %ux%u, default look, %s: %.4f %% of the samples within 1 level, at most %d levels\n",
                device->width, device->height, half ? "f16" : "f32", within, worst);
    if (!half) {
      EXPECT_GE(within, 99.9);
      EXPECT_LE(worst, 3);
    }
  }
}

}  // namespace
}  // namespace tintaver

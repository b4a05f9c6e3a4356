// The whole chain on the device against the CPU, rendered to 8-bit pixels with the
// GPU off and on (f32 and f16): the sample chart and the test raw through the default
// look, read as the render command reads them, the device composing the print chain
// into one table, and a strip of sharp detail through every blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "film_data/profile_store.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "film_simulation/stages/sharpen/sharpen_settings.hpp"
#include "gpu/context.hpp"
#include "gpu/passes.hpp"
#include "look/develop_state.hpp"
#include "raw/raw_processing.hpp"
#include "render/render_core.hpp"
#include "render/stock_bundle.hpp"
#include "support/gpu_agreement.hpp"
#include "support/gpu_context.hpp"
#include "support/paths.hpp"
#include "support/raw_fixtures.hpp"
#include "support/render_job.hpp"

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

// The picture at `path` (decoded on the CPU) through the default look on the CPU and
// on the device, f32 and f16. The device's print chain composes into one table of 121
// points a side (its first render bakes it: one "chain bake"); f32 keeps within 1
// level in `within_one` % of the samples and within `worst` levels anywhere. The f16
// render is compared too and its figures printed beside the f32 ones.
void expect_default_look_agreement(gpu::GpuContext& gpu, const std::filesystem::path& path, double within_one,
                                   int worst_bound) {
  look::DevelopState look = look::default_settings_snapshot();
  auto loaded = raw_processing::load_picture(path, raw_processing::load_options(look.modules.input, false),
                                             raw_processing::DevelopParams{}, std::nullopt);
  ASSERT_TRUE(loaded) << loaded.message();
  auto cpu = render_chart(*loaded->image, false, look::Precision::Full);
  ASSERT_TRUE(cpu) << cpu.message();
  for (const look::Precision precision : {look::Precision::Full, look::Precision::Half}) {
    const bool half = precision == look::Precision::Half;
    if (half && !gpu.half_precision()) continue;
    SCOPED_TRACE(half ? "f16" : "f32");
    gpu.clear_composed_tables();
    gpu.begin_frame_timestamps();
    auto device = render_chart(*loaded->image, true, precision);
    const auto stamps = gpu.end_frame_timestamps();
    ASSERT_TRUE(device) << device.message();
    ASSERT_TRUE(stamps) << "the device keeps no timestamps";
    EXPECT_EQ(std::count(stamps->labels.begin(), stamps->labels.end(), "chain bake"), 1);
    ASSERT_EQ(device->pixels.size(), cpu->pixels.size());
    std::size_t samples = 0, beyond_one = 0, total = 0;
    int worst = 0;
    for (std::size_t p = 0; p < cpu->pixels.size(); ++p) {
      if (p % 4 == 3) continue;
      const int d = std::abs(int(device->pixels[p]) - int(cpu->pixels[p]));
      worst = std::max(worst, d);
      total += static_cast<std::size_t>(d);
      beyond_one += d > 1 ? 1 : 0;
      ++samples;
    }
    const double within = 100.0 * static_cast<double>(samples - beyond_one) / static_cast<double>(samples);
    std::printf(
        "  %s %ux%u, default look, %s: %.4f %% of the samples within 1 level, at most %d levels, "
        "mean %.4f\n",
        path.filename().string().c_str(), device->width, device->height, half ? "f16" : "f32", within, worst,
        static_cast<double>(total) / static_cast<double>(samples));
    if (!half) {
      EXPECT_GE(within, within_one);
      EXPECT_LE(worst, worst_bound);
    }
  }
}

// The chart: measured 100 % within a level, at most 1 (the grid's composition moves
// the chart's patches by less than a level).
TEST(GpuLookAgreement, TheChartThroughTheDefaultLookMatchesTheCpuRender) {
  TINTAVER_GPU_OR_FAIL(gpu);
  expect_default_look_agreement(*gpu, std::filesystem::path(testing::kSourceDir) / "samples" / "chart.png",
                                99.9, 3);
}

// The test raw, a busy scene whose tinsel and lights run from deep shadow to clipped
// highlights: the composed table's grid, read between its points, departs from the
// CPU's reads by up to 0.004 of the range, which the print's steep parts make 2
// levels in a few samples (measured 99.9994 % within a level).
TEST(GpuLookAgreement, TheTestRawThroughTheDefaultLookMatchesTheCpuRender) {
  TINTAVER_GPU_OR_FAIL(gpu);
  expect_default_look_agreement(*gpu, testing::camera_raw_file(), 99.9, 3);
}

// The largest difference of two renders' colour samples and how many differ by more
// than `beyond`.
struct LevelDifference {
  int worst = 0;
  std::size_t beyond = 0;
};
LevelDifference level_difference(const film_simulation::Rgba8& a, const film_simulation::Rgba8& b,
                                 int beyond) {
  LevelDifference d;
  for (std::size_t p = 0; p < a.pixels.size(); ++p) {
    if (p % 4 == 3) continue;
    const int e = std::abs(int(a.pixels[p]) - int(b.pixels[p]));
    d.worst = std::max(d.worst, e);
    d.beyond += e > beyond ? 1 : 0;
  }
  return d;
}

// The strip of sharp detail through the default look (whose DIR couplers spread
// their inhibitor) and through it with each other blur switched on as well: at the
// strip's 6 um a pixel the couplers' core is 3.3 px wide, the blurs' wide terms run
// on decimated rungs, and every blur reaches the strip's borders. The device in f32
// keeps within 2 levels of the CPU at every sample; f16 rounds every frame between
// the passes and keeps within the bound measured for it. The sharpen after the print
// is the hardest case: the unsharp mask on the luminance, scaling each pixel by its
// sharpened luminance over its own, pulls the zone plate's dark rings next to bright
// ones down towards black, where the sRGB encoding is steepest, so a part of a level
// in the print becomes several there. The device composes the print chain (the
// enlarger's table with its offset, then the scanner's table through the paper's
// curves folded into its input mapping) into one table of 121 points a side, which
// departs from the CPU's reads by up to 0.004 of the range (under a level); through
// the sharpen that reaches 5 levels in f32 in a few samples (7 beyond 2) and 6 in f16.
TEST(GpuLookAgreement, SharpDetailThroughEveryBlurMatchesTheCpuRender) {
  TINTAVER_GPU_OR_FAIL(gpu);
  using film_simulation::EnlargerSettings, film_simulation::OpticalSettings, film_simulation::SharpenSettings;
  using tintaver::testing::stage_of;
  namespace fixture = film_simulation::testing;
  using Edit = std::function<void(look::DevelopState&)>;
  struct Case {
    const char* name;
    Edit edit;
    int f32 = 2, f16;
  };
  const Case cases[] = {
      {"couplers", [](look::DevelopState&) {}, 2, 1},
      {"halation and scatter",
       [](look::DevelopState& l) { stage_of<OpticalSettings>(l).enable_halation = true; }, 2, 2},
      {"diffusion filter",
       [](look::DevelopState& l) { stage_of<OpticalSettings>(l).diffusion.enabled = true; }, 2, 1},
      {"print diffusion",
       [](look::DevelopState& l) { stage_of<EnlargerSettings>(l).diffusion.enabled = true; }, 2, 1},
      // 0.08 % of the long side: a 4.8 px blur. Sharpening lifts the composed print
      // table's grid error on the strip's edges: measured 8 levels in f32 and 10 in f16
      // (the default paper's longer toes bend its curves near the base).
      {"sharpen",
       [](look::DevelopState& l) {
         auto& s = stage_of<SharpenSettings>(l);
         s.enabled = true;
         s.radius_pct = 0.08f;
       },
       9, 10},
  };
  const film_simulation::ImageFrame strip =
      fixture::agreement_fixture(fixture::kStripHeight, fixture::kStripWidth, fixture::edge_strip_value);
  const auto render = [&](const Edit& edit, bool on_device, look::Precision precision) {
    render_core::RenderJob job =
        tintaver::testing::look_job(film_simulation::copy_frame(strip), [&](look::DevelopState& l) {
          edit(l);
          l.modules.performance.gpu = on_device;
        });
    job.precision = precision;
    job.one_shot = true;
    auto pipeline = film_simulation::create_pipeline(1);
    return render_core::render_with_pipeline(*pipeline, job, job.film_profile, job.paper_profile,
                                             tintaver::testing::embedded_filters(), {});
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto cpu = render(k.edit, false, look::Precision::Full);
    ASSERT_TRUE(cpu) << cpu.message();
    for (const look::Precision precision : {look::Precision::Full, look::Precision::Half}) {
      const bool half = precision == look::Precision::Half;
      if (half && !gpu->half_precision()) continue;
      auto device = render(k.edit, true, precision);
      ASSERT_TRUE(device) << device.message();
      ASSERT_EQ(device->pixels.size(), cpu->pixels.size());
      const LevelDifference d = level_difference(*device, *cpu, 2);
      std::printf("  strip %ux%u, %-22s %s: at most %d levels, %zu samples beyond 2\n", device->width,
                  device->height, k.name, half ? "f16" : "f32", d.worst, d.beyond);
      EXPECT_LE(d.worst, half ? k.f16 : k.f32) << (half ? "f16" : "f32");
    }
  }
}

}  // namespace
}  // namespace tintaver

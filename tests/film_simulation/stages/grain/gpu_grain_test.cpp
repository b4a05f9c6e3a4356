// "Stage 7: Grain" on the device (its agreement with the CPU synthesis is a row of the
// stages' agreement table): the cases the device leaves to the CPU; a region drawing
// the grain of the whole frame; the per-channel grain blur's grids; the passes of a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "film_simulation/blur_engine.hpp"
#include "film_simulation/stages/grain/grain.hpp"
#include "film_simulation/stages/grain/grain_stage.hpp"
#include "gpu/image.hpp"
#include "support/gpu_agreement.hpp"
#include "support/grain_fixture.hpp"

namespace tintaver::film_simulation {
namespace {

using testing::Agreement;
using testing::agreement_fixture;
using testing::compare_stage_paths;
using testing::grain_film;

constexpr std::size_t kHeight = 23, kWidth = 37;

// Densities from clear base to dense with detail at the pixel scale; one pixel is not
// a number and one is infinite, which both paths read as the film's base.
float density_value(std::size_t x, std::size_t y, std::size_t c) {
  if (x == 4 && y == 6 && c == 1) return std::numeric_limits<float>::quiet_NaN();
  if (x == 30 && y == 2 && c == 0) return std::numeric_limits<float>::infinity();
  return 0.05f + 2.0f * static_cast<float>((x * 7 + y * 3 + c * 11) % 29) / 28.0f;
}

GrainSettings enabled() {
  GrainSettings s;
  s.enable_grain = true;
  return s;
}

// A film whose three channels have the same curves and grain record, so that its dye
// clouds are equally wide.
std::shared_ptr<film_data::Profile> even_film() {
  auto film = grain_film();
  film->info.stock = "kodak_gold_200";  // 5, 5, 5 and the default triples
  for (std::size_t i = 0; i < film->data.density_curves.rows; ++i)
    for (std::size_t c = 1; c < 3; ++c) {
      film->data.density_curves(i, c) = film->data.density_curves(i, 0);
      for (std::size_t s = 0; s < 3; ++s)
        film->data.density_curves_layers(i, s, c) = film->data.density_curves_layers(i, s, 0);
    }
  return film;
}

// The dye-cloud radii (pixels) the device path would blur a film's grain with.
std::array<float, 3> radii(const film_data::Profile& film, const GrainSettings& s, float um_per_px) {
  const GrainParams p = grain_params(s, stock_grain_record(film.info.stock), um_per_px);
  auto model = grain_particle_model(film, p);
  EXPECT_TRUE(model) << model.message();
  const auto tables = build_grain_gpu_tables(film, p, *model);
  EXPECT_TRUE(tables);
  return tables->radius;
}

// One run of the stage on the device, read back.
ImageFrame device_run(GrainStage& stage, RunContext ctx, const std::shared_ptr<gpu::GpuContext>& gpu,
                      const ImageFrame& in) {
  ctx.control.gpu = gpu;
  stage.clear_cache();
  EXPECT_TRUE(stage.prepare(ctx));
  auto out = stage.process(ctx, StageFrame(in), 1, {});
  EXPECT_TRUE(out) << out.message();
  if (!out) return {};
  EXPECT_FALSE((*out)->on_host());
  auto host = frame_to_host(**out);
  EXPECT_TRUE(host) << host.message();
  return host ? copy_frame(host->get()) : ImageFrame{};
}

// What the device leaves to the CPU: the layered statistics, unequal dye clouds from
// 8 px on (their blurs would need three grids), and blurs wider than a pass takes.
// Equal clouds of 10 px run on the device.
TEST(GpuGrain, LeavesToTheCpuWhatItCannotDraw) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const auto uneven = grain_film();
  const auto even = even_film();
  const std::array<float, 3> one_px = radii(*even, enabled(), 1.0f);
  const float to_ten = one_px[0] / 10.0f;  // the scale at which the even film's clouds are 10 px
  const std::array<float, 3> ten = radii(*even, enabled(), to_ten);
  ASSERT_EQ(ten[0], ten[1]);
  ASSERT_EQ(ten[1], ten[2]);
  ASSERT_NEAR(ten[0], 10.0f, 1e-3f);
  const std::array<float, 3> wide = radii(*uneven, enabled(), 0.4f);
  ASSERT_GE(std::max({wide[0], wide[1], wide[2]}), 8.0f);
  ASSERT_FALSE(wide[0] == wide[1] && wide[1] == wide[2]);
  struct Row {
    const char* name;
    std::function<void(GrainSettings&)> edit;
    std::shared_ptr<const film_data::Profile> film;
    float um_per_px;
    bool on_device;
  };
  const Row rows[] = {
      {"Exact", [](GrainSettings& s) { s.grain_statistics = GrainStatistics::Exact; }, uneven, 4.0f, false},
      {"Fast", [](GrainSettings& s) { s.grain_statistics = GrainStatistics::Fast; }, uneven, 4.0f, false},
      {"Gaussian, unequal clouds from 8 px", [](GrainSettings&) {}, uneven, 0.4f, false},
      {"Gaussian, equal clouds of 10 px", [](GrainSettings&) {}, even, to_ten, true},
      {"Gaussian, a film-plane blur of 5000 px", [](GrainSettings& s) { s.grain_blur = 20000.0f; }, uneven,
       4.0f, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GrainStage stage(2);
    GrainSettings s = enabled();
    r.edit(s);
    stage.set_settings(s);
    RunContext ctx;
    ctx.profiles.film = r.film;
    ctx.um_per_px = r.um_per_px;
    ::testing::internal::CaptureStderr();
    const Agreement a =
        compare_stage_paths(stage, ctx, gpu, agreement_fixture(kHeight, kWidth, density_value), false);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(a.error.empty()) << a.error;
    EXPECT_EQ(a.on_device, r.on_device);
    if (!r.on_device) {
      EXPECT_EQ(a.largest, 0.0f);
    }
  }
}

// The same picture pixel draws the same grain: a region rendered with its margin on
// the device equals the same rectangle of the whole frame rendered on the device, and
// the CPU's whole render within the agreement bound.
TEST(GpuGrain, RegionDrawsTheGrainOfTheWholeFrame) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const ImageFrame picture = testing::ramp_frame(72, 80);
  struct Look {
    const char* name;
    std::function<void(GrainSettings&)> edit;
  };
  const Look looks[] = {
      {"grain only, shared noise, mixed",
       [](GrainSettings& s) {
         s.grain_texture = GrainTexture::GrainOnly;
         s.grain_luma = 0.5f;
         s.grain_mix = 0.7f;
       }},
      {"whole field without acutance", [](GrainSettings& s) { s.grain_acutance = 0.0f; }},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    GrainSettings s = enabled();
    look.edit(s);
    RunContext ctx;
    ctx.profiles.film = grain_film();
    ctx.um_per_px = 8.0f;
    GrainStage stage(1);
    stage.set_settings(s);
    const ImageFrame whole = device_run(stage, ctx, gpu, picture);
    EXPECT_TRUE(stage.prepare(ctx));
    ::testing::internal::CaptureStderr();
    auto cpu = stage.process(ctx, StageFrame(picture), 2, {});
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(cpu) << cpu.message();
    const ImageFrame& reference = (*cpu)->host();

    // The device's FIR reaches ceil(4 sigma) a blur, which passes the margin's 3 sigma
    // by a pixel a blur at these narrow widths: three more pixels cover the three
    // chained blurs.
    const RoiContext roi{ctx.profiles.film, ctx.um_per_px, 80, false};
    const auto m = static_cast<std::size_t>(std::ceil(s.roi_margin(roi))) + 3;
    const std::size_t x0 = 41, y0 = 33, size = 12;
    ASSERT_LE(m, y0);
    ImageFrame region(size + 2 * m, size + 2 * m, 3);
    for (std::size_t y = 0; y < region.height(); ++y)
      for (std::size_t x = 0; x < region.width(); ++x)
        for (std::size_t c = 0; c < 3; ++c) region.at(y, x, c) = picture.at(y0 - m + y, x0 - m + x, c);
    RunContext part = ctx;
    part.frame.x = static_cast<std::uint32_t>(x0 - m);
    part.frame.y = static_cast<std::uint32_t>(y0 - m);
    const ImageFrame rendered = device_run(stage, part, gpu, region);
    float grain = 0.0f, to_whole = 0.0f, to_cpu = 0.0f;
    for (std::size_t y = 0; y < size; ++y)
      for (std::size_t x = 0; x < size; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
          const float got = rendered.at(m + y, m + x, c);
          grain = std::max(grain, std::fabs(whole.at(y0 + y, x0 + x, c) - picture.at(y0 + y, x0 + x, c)));
          to_whole = std::max(to_whole, std::fabs(got - whole.at(y0 + y, x0 + x, c)));
          to_cpu = std::max(to_cpu, std::fabs(got - reference.at(y0 + y, x0 + x, c)));
        }
    std::printf("  %-36s grain %.3g, region to whole %.3g, to the CPU %.3g\n", look.name, grain, to_whole,
                to_cpu);
    EXPECT_GT(grain, 0.05f);
    EXPECT_EQ(to_whole, 0.0f);
    EXPECT_LE(to_cpu, 3e-3f * grain);  // measured 1.1e-3 and 2.2e-3 of the grain
  }
}

// The per-channel grain blur takes three radii below 8 px on one full-resolution grid
// and equal radii on a decimated one; unequal radii from 8 px on are refused.
TEST(GpuGrain, GrainBlurKeepsTheChannelsOnOneGrid) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const ImageFrame input =
      agreement_fixture(kHeight, kWidth, [](std::size_t x, std::size_t y, std::size_t c) {
        return static_cast<float>((x * 5 + y * 11 + c * 3) % 17) / 16.0f;
      });
  auto frame = gpu::upload_frame(*gpu, input.samples(), kHeight, kWidth, 3, false);
  ASSERT_TRUE(frame) << frame.message();
  EXPECT_EQ(grain_blur_gpu(*gpu, **frame, {10.0f, 12.0f, 8.0f}).message(),
            "a per-channel mixture whose channels want different grids: [10.0, 12.0, 8.0]");
  struct Row {
    std::array<float, 3> radius;
    float bound;
  };
  // Below 3 px both blur by FIR (the CPU's reaches 4 sigma, the device's 3); the
  // 10 px blur runs on a grid decimated by 3 against the CPU's recursive filter, the
  // two parting most near the borders of this small frame. Measured: 3.9e-4, 0.123.
  for (const Row& r : {Row{{2.0f, 2.5f, 0.0f}, 5e-4f}, Row{{10.0f, 10.0f, 10.0f}, 0.13f}}) {
    SCOPED_TRACE(r.radius[0]);
    auto blurred = grain_blur_gpu(*gpu, **frame, r.radius);
    ASSERT_TRUE(blurred) << blurred.message();
    ASSERT_TRUE(*blurred);
    const auto got = *gpu::read_back_frame(**blurred);
    float largest = 0.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      ImageFrame plane(kHeight, kWidth, 1);
      for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; ++x) plane.at(y, x, 0) = input.at(y, x, c);
      PlaneView view{plane.data(), kHeight, kWidth, kWidth, 1};
      const Plane want = gaussian_blur_plane(view, r.radius[c], 4.0f);
      for (std::size_t i = 0; i < kHeight * kWidth; ++i)
        largest = std::max(largest, std::fabs(got[3 * i + c] - want.data.data()[i]));
    }
    std::printf("  grain blur [%g, %g, %g]: largest %.3g\n", r.radius[0], r.radius[1], r.radius[2], largest);
    EXPECT_LE(largest, r.bound);
  }
}

// The passes a look records: the draw, then the texture's own passes, and a combine
// only below a mix of 1.
TEST(GpuGrain, RecordsThePassesOfItsLook) {
  TINTAVER_GPU_OR_FAIL(gpu);
  ASSERT_TRUE(gpu->sync_timing());
  const std::vector<std::string> grain_passes = {"grain draw",      "grain luma",  "grain extract",
                                                 "grain recombine", "grain mask",  "grain totals",
                                                 "grain finish",    "grain defog", "combine"};
  struct Row {
    const char* name;
    std::function<void(GrainSettings&)> edit;
    std::vector<std::string> passes;
  };
  const Row rows[] = {
      {"the default look",
       [](GrainSettings&) {},
       {"grain draw", "grain mask", "grain totals", "grain finish"}},
      {"no acutance", [](GrainSettings& s) { s.grain_acutance = 0.0f; }, {"grain draw", "grain defog"}},
      {"grain only with shared noise, mixed",
       [](GrainSettings& s) {
         s.grain_texture = GrainTexture::GrainOnly;
         s.grain_luma = 0.3f;
         s.grain_mix = 0.5f;
       },
       {"grain draw", "grain luma", "grain extract", "grain recombine", "combine"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GrainStage stage(1);
    GrainSettings s = enabled();
    r.edit(s);
    stage.set_settings(s);
    RunContext ctx;
    ctx.profiles.film = grain_film();
    ctx.um_per_px = 4.0f;
    gpu->clear_sync_timings();
    device_run(stage, ctx, gpu, agreement_fixture(kHeight, kWidth, density_value));
    std::vector<std::string> ran;
    for (const auto& [label, passes, us] : gpu->sync_timing_entries())
      if (std::find(grain_passes.begin(), grain_passes.end(), label) != grain_passes.end())
        ran.push_back(label);
    std::sort(ran.begin(), ran.end());
    std::vector<std::string> want = r.passes;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ran, want);
  }
}

}  // namespace
}  // namespace tintaver::film_simulation

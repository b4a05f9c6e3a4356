// Each stage's device path against its CPU path on a 37 x 23 frame, in f32 and f16:
// the largest difference stays within the case's bound, and the device path ran.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "film_data/profile.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "support/gpu_agreement.hpp"
#include "support/profile_fixture.hpp"
#include "support/synthetic_stocks.hpp"

namespace tintaver::film_simulation {
namespace {

using testing::Agreement;
using testing::agreement_fixture;
using testing::compare_stage_paths;

constexpr std::size_t kHeight = 23, kWidth = 37;

// Linear light from deep shadow to highlights, a few negative samples among them.
float linear_value(std::size_t x, std::size_t y, std::size_t c) {
  const float t = static_cast<float>(x * 3 + c) / static_cast<float>(kWidth * 3);
  const float u = static_cast<float>(y) / static_cast<float>(kHeight);
  return (x == 5 && y == 7) ? -0.25f : 0.002f + 1.6f * t * t * (0.3f + u);
}

// Log10 exposures across the paper's curve and beyond both of its ends.
float log_value(std::size_t x, std::size_t y, std::size_t c) {
  return -5.0f + 8.0f * static_cast<float>(x + kWidth * y) / static_cast<float>(kWidth * kHeight) +
         0.1f * static_cast<float>(c);
}

// Dye densities from clear base to dense.
float density_value(std::size_t x, std::size_t y, std::size_t c) {
  return 0.05f + 2.9f * static_cast<float>((x * 7 + y * 3 + c * 11) % 61) / 60.0f;
}

std::shared_ptr<const film_data::Profile> modelled_paper() {
  auto p = std::make_shared<film_data::Profile>(*film_simulation::testing::synthetic_stock("paper", true));
  auto& m = p->data.density_curves_model;
  m.centers = {3, 3, std::vector<float>{-0.6f, 0.0f, 0.6f, -0.5f, 0.1f, 0.7f, -0.4f, 0.2f, 0.8f}};
  m.amplitudes = {3, 3, std::vector<float>(9, 0.8f)};
  m.sigmas = {3, 3, std::vector<float>(9, 0.3f)};
  return p;
}

// How a case bounds the difference: absolute, relative to each sample, or as a
// share of the CPU output's range.
enum class Bound { Absolute, Relative, OfRange };

struct Case {
  const char* name;
  std::function<std::unique_ptr<Stage>()> make;
  std::function<void(RunContext&)> context;
  float (*value)(std::size_t, std::size_t, std::size_t);
  Bound bound;
  float f32;
  float f16;
};

std::vector<Case> cases() {
  const auto film = std::make_shared<const film_data::Profile>(tintaver::testing::make_test_film());
  const auto paper = modelled_paper();
  auto spectral = [](LutInterpolation read) {
    return [read] {
      auto s = std::make_unique<SpectralStage>(2);
      s->settings().lut.resolution = LutResolution::Small;
      s->settings().lut.interpolation = read;
      return std::unique_ptr<Stage>(std::move(s));
    };
  };
  const auto negative = film_simulation::testing::synthetic_stock("neg", false);
  const auto print_paper = film_simulation::testing::synthetic_stock("paper", true);
  auto print = [negative, print_paper](RunContext& c) {
    c.film = negative;
    c.paper = print_paper;
    c.um_per_px = 6.0f;
  };
  return {
      {"enlarger table", [] {
         auto s = std::make_unique<EnlargerStage>(2);
         s->settings().lut.resolution = LutResolution::Small;
         return std::unique_ptr<Stage>(std::move(s));
       },
       print, density_value, Bound::Relative, 1e-5f, 1e-5f},
      {"scanner table", [] {
         auto s = std::make_unique<ScannerStage>(2);
         s->settings().lut.resolution = LutResolution::Small;
         return std::unique_ptr<Stage>(std::move(s));
       },
       print, density_value, Bound::Relative, 1e-5f, 1e-5f},
      {"exposure channel scale",
       [] {
         auto s = std::make_unique<ExposureStage>(2);
         s->settings().input_ev = 0.7f;
         s->settings().film_offset_ev = -0.3f;
         s->settings().enable_auto = false;
         return std::unique_ptr<Stage>(std::move(s));
       },
       [](RunContext& c) {
         c.wb_multipliers[0] = 1.2f;
         c.wb_multipliers[2] = 0.8f;
       },
       linear_value, Bound::Absolute, 0.0f, 0.0f},
      {"paper curves apply", [] { return std::unique_ptr<Stage>(std::make_unique<PaperStage>(2)); },
       [paper](RunContext& c) { c.paper = paper; }, log_value, Bound::Absolute, 0.0f, 0.0f},
      {"spectral table, tetrahedral", spectral(LutInterpolation::Tetrahedral),
       [film](RunContext& c) { c.film = film; }, linear_value, Bound::Relative, 1e-5f, 1e-5f},
      {"spectral table, trilinear", spectral(LutInterpolation::Trilinear), [film](RunContext& c) { c.film = film; },
       linear_value, Bound::OfRange, 1e-3f, 1e-3f},
  };
}

TEST(GpuAgreement, EveryStagePathMatchesItsCpuTwin) {
  TINTAVER_GPU_OR_FAIL(gpu);
  for (const Case& k : cases()) {
    for (const bool half : {false, true}) {
      if (half && !gpu->half_precision()) continue;
      SCOPED_TRACE(std::string(k.name) + (half ? " f16" : " f32"));
      auto stage = k.make();
      RunContext ctx;
      k.context(ctx);
      const Agreement a = compare_stage_paths(*stage, ctx, gpu, agreement_fixture(kHeight, kWidth, k.value), half);
      ASSERT_TRUE(a.error.empty()) << a.error;
      EXPECT_TRUE(a.on_device);
      const float measured = k.bound == Bound::Absolute ? a.largest
                             : k.bound == Bound::Relative ? a.relative
                                                          : a.largest / std::max(a.range, 1e-6f);
      std::printf("  %-32s %s: largest %.3g, relative %.3g, range %.3g\n", k.name, half ? "f16" : "f32", a.largest,
                  a.relative, a.range);
      EXPECT_LE(measured, half ? k.f16 : k.f32);
    }
  }
}

}  // namespace
}  // namespace tintaver::film_simulation

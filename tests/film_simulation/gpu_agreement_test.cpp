// Each stage's device path against its CPU path on a 37 x 23 frame, in f32 and f16:
// the largest difference stays within the case's bound, and the device path ran.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "film_data/profile.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "support/gpu_agreement.hpp"
#include "support/profile_fixture.hpp"
#include "support/synthetic_stocks.hpp"
#include "film_simulation/device_path.hpp"
#include "gpu/image.hpp"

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

// Display-encoded values with detail on a few pixels' scale, a few out of 0..1.
float display_value(std::size_t x, std::size_t y, std::size_t c) {
  return -0.05f + 1.1f * static_cast<float>((x * 5 + y * 11 + c * 3) % 17) / 16.0f;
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
    c.profiles.film = negative;
    c.profiles.paper = print_paper;
    c.um_per_px = 6.0f;
  };
  auto sharpen = [](float luma_mix) {
    return [luma_mix] {
      auto s = std::make_unique<SharpenStage>(2);
      s->settings().enabled = true;
      s->settings().amount = 0.8f;
      s->settings().luma_mix = luma_mix;
      s->settings().radius_pct = 4.0f;  // 1.5 px on the 37 px side
      return std::unique_ptr<Stage>(std::move(s));
    };
  };
  auto hdr = [](std::function<void(HdrSettings&)> change) {
    return [change] {
      auto s = std::make_unique<HdrStage>(2);
      s->settings().enabled = true;
      change(s->settings());
      return std::unique_ptr<Stage>(std::move(s));
    };
  };
  auto density = [](bool dir, float diffusion_um = 20.0f) {
    return [dir, diffusion_um] {
      auto s = std::make_unique<DensityStage>(2);
      s->settings().enable_dir = dir;
      s->settings().dir_diffusion_um = diffusion_um;
      return std::unique_ptr<Stage>(std::move(s));
    };
  };
  // At 20 um a pixel the inhibitor's tail terms are 5, 15 and 28 px wide: the wide
  // ones run on decimated rungs. The CPU's recursive filter repeats the edge samples
  // where the device's FIR reflects them, which on a frame this small parts the two
  // most near the borders: the bounds are the measured ones.
  auto on_film = [](bool positive) {
    const auto stock = film_simulation::testing::synthetic_stock(positive ? "slide" : "neg", false, positive);
    return [stock](RunContext& c) {
      c.profiles.film = stock;
      c.um_per_px = 20.0f;
    };
  };
  return {
      {"density curves", density(false), on_film(false), linear_value, Bound::Relative, 1e-6f, 1e-6f},
      {"density with couplers, undiffused", density(true, 0.0f), on_film(false), linear_value,
       Bound::Relative, 2e-6f, 4e-3f},
      {"density with couplers, undiffused positive", density(true, 0.0f), on_film(true), linear_value,
       Bound::Relative, 2e-6f, 4e-3f},
      {"density with couplers, negative", density(true), on_film(false), linear_value, Bound::OfRange, 0.015f,
       0.015f},
      {"density with couplers, positive", density(true), on_film(true), linear_value, Bound::OfRange, 0.005f,
       0.005f},
      {"enlarger table",
       [] {
         auto s = std::make_unique<EnlargerStage>(2);
         s->settings().lut.resolution = LutResolution::Small;
         return std::unique_ptr<Stage>(std::move(s));
       },
       print, density_value, Bound::Relative, 1e-5f, 1e-5f},
      {"scanner table",
       [] {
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
      // The fixture's highlights run past the clip white, so pixels below the knee, in
      // the blend and fully neutral are all compared.
      {"exposure channel scale near the clip white",
       [] {
         auto s = std::make_unique<ExposureStage>(2);
         s->settings().enable_auto = false;
         return std::unique_ptr<Stage>(std::move(s));
       },
       [](RunContext& c) {
         c.wb_multipliers[0] = 0.55f;
         c.wb_multipliers[2] = 1.9f;
         c.clip_white = std::array<float, 3>{1.2f, 0.9f, 1.0f};
       },
       linear_value, Bound::Relative, 1e-6f, 1e-6f},
      // The fusion grid of the 37 px frame is 2048 cells wide: the passes run on a
      // grid finer than the picture, as they do for any small picture. Measured: at
      // most 4e-7 of the range in f32 (the kernels' exp, log2 and pow), one f16 ulp
      // (2e-4 of the range) in f16.
      {"hdr fusion", hdr([](HdrSettings&) {}), [](RunContext&) {}, linear_value, Bound::OfRange, 1e-6f, 5e-4f},
      {"hdr fusion, half mixed, desaturated, uneven exposures", hdr([](HdrSettings& s) {
         s.mix = 0.5f;
         s.saturation = 0.75f;
         s.shadow_lift = 2.5f;
         s.highlight_recovery = 0.5f;
         s.local_contrast = 0.8f;
       }),
       [](RunContext&) {}, linear_value, Bound::OfRange, 1e-6f, 5e-4f},
      // Settings no slider gives, as a hand-edited look may hold them: clamped or
      // counted as the CPU path does, never handed to a kernel as they are.
      {"hdr fusion, settings out of range", hdr([](HdrSettings& s) {
         s.levels = 4'000'000'000u;
         s.shadow_lift = NAN;
         s.highlight_recovery = INFINITY;
         s.width_ev = -3.0f;
         s.local_contrast = 7.0f;
       }),
       [](RunContext&) {}, linear_value, Bound::OfRange, 1e-6f, 5e-4f},
      {"optical boost",
       [] {
         auto s = std::make_unique<OpticalStage>(2);
         s->settings().halation.boost_ev = 1.5f;
         s->settings().halation.protect_ev = 1.0f;
         return std::unique_ptr<Stage>(std::move(s));
       },
       [](RunContext&) {}, linear_value, Bound::Absolute, 0.0f, 0.0f},
      {"optical blurs: diffusion, lens blur, scatter, halation",
       [] {
         auto s = std::make_unique<OpticalStage>(2);
         s->settings().halation.boost_ev = 1.0f;
         s->settings().diffusion.enabled = true;
         s->settings().enable_lens_blur = true;
         s->settings().enable_halation = true;
         return std::unique_ptr<Stage>(std::move(s));
       },
       on_film(false), linear_value, Bound::OfRange, 0.05f, 0.05f},
      {"sharpen per channel", sharpen(0.0f), [](RunContext&) {}, display_value, Bound::OfRange, 5e-4f, 2e-3f},
      {"sharpen, half on the luminance", sharpen(0.5f), [](RunContext&) {}, display_value, Bound::OfRange,
       5e-4f, 2e-3f},
      {"sharpen on the luminance", sharpen(1.0f), [](RunContext&) {}, display_value, Bound::OfRange, 5e-4f,
       2e-3f},
      {"paper curves apply", [] { return std::unique_ptr<Stage>(std::make_unique<PaperStage>(2)); },
       [paper](RunContext& c) { c.profiles.paper = paper; }, log_value, Bound::Absolute, 0.0f, 0.0f},
      {"spectral table, tetrahedral", spectral(LutInterpolation::Tetrahedral),
       [film](RunContext& c) { c.profiles.film = film; }, linear_value, Bound::Relative, 1e-5f, 1e-5f},
      {"spectral table, trilinear", spectral(LutInterpolation::Trilinear),
       [film](RunContext& c) { c.profiles.film = film; }, linear_value, Bound::OfRange, 1e-3f, 1e-3f},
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

namespace tintaver::film_simulation {
namespace {

// The three table reads against the host's lookup, the loaded trilinear read standing
// in for the sampler on a device without filterable f32 textures.
TEST(GpuAgreement, TableReadsFollowTheHostLookup) {
  TINTAVER_GPU_OR_FAIL(gpu);
  Lut3D table(9, {0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
  for (std::size_t e = 0; e < table.table().size(); ++e) {
    const float i = static_cast<float>(e % 9), j = static_cast<float>((e / 9) % 9), k = static_cast<float>(e / 81);
    table.table()[e] = {std::sin(i * 0.7f + j * 0.2f), 0.1f * j * j - 0.05f * k, std::cos(k * 0.4f) + 0.03f * i};
  }
  const ImageFrame input = testing::agreement_fixture(kHeight, kWidth, linear_value);
  auto device = gpu::upload_frame(*gpu, input.samples(), kHeight, kWidth, 3, false);
  ASSERT_TRUE(device) << device.message();
  LutCache<gpu::GpuLut> tables(1);
  const auto lut = device_table(*gpu, 1, table, tables);
  struct Read {
    gpu::TableRead read;
    bool tetrahedral;
    float bound;
  };
  for (const Read& r : {Read{gpu::TableRead::Tetrahedral, true, 1e-5f}, Read{gpu::TableRead::Loaded, false, 1e-6f},
                        Read{gpu::TableRead::Sampled, false, 2e-3f}}) {
    if (r.read == gpu::TableRead::Sampled && !gpu->float32_filterable()) continue;
    SCOPED_TRACE(static_cast<int>(r.read));
    const ImageFrame host = Lut3D::apply_to_image(input, table, r.tetrahedral);
    auto out = gpu::read_back_frame(*gpu::apply_lut3d_gpu(*gpu, **device, lut, r.read));
    ASSERT_TRUE(out) << out.message();
    float largest = 0;
    for (std::size_t i = 0; i < host.size(); ++i) largest = std::max(largest, std::fabs(host.samples()[i] - (*out)[i]));
    std::printf("  table read %d: largest %.3g\n", static_cast<int>(r.read), largest);
    EXPECT_LE(largest, r.bound);
  }
}

// Crops and combinations refuse frames that do not fit, with the texts users see.
TEST(GpuAgreement, CropAndCombineCheckTheirFrames) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const ImageFrame input = testing::agreement_fixture(kHeight, kWidth, linear_value);
  auto a = gpu::upload_frame(*gpu, input.samples(), kHeight, kWidth, 3, false);
  ASSERT_TRUE(a);
  auto whole = gpu::crop_sub_rect_gpu(*gpu, **a, {0, 0, kWidth, kHeight});
  ASSERT_TRUE(whole);
  EXPECT_EQ(*gpu::read_back_frame(**whole), std::vector<float>(input.samples().begin(), input.samples().end()));
  EXPECT_EQ(gpu::crop_sub_rect_gpu(*gpu, **a, {0, 0, kWidth + 1, kHeight}).message(),
            "38x23 at (0, 0) is not inside a 37x23 frame");
  EXPECT_FALSE(gpu::crop_sub_rect_gpu(*gpu, **a, {3, 4, 0, 5}));
  auto part = gpu::crop_sub_rect_gpu(*gpu, **a, {3, 4, 5, 6});
  ASSERT_TRUE(part);
  const auto cropped = *gpu::read_back_frame(**part);
  EXPECT_EQ(cropped[0], input.at(4, 3, 0));
  EXPECT_EQ(cropped[3 * (5 * 6) - 1], input.at(9, 7, 2));

  EXPECT_EQ(gpu::combine_frames_gpu(*gpu, **a, **part, {1, 1, 1}, {1, 1, 1}).message(),
            "combining a 23x37 frame with a 6x5 one");
  auto sum = gpu::combine_frames_gpu(*gpu, **a, **a, {0.5f, 2.0f, 1.0f}, {0.25f, -1.0f, 0.0f});
  ASSERT_TRUE(sum);
  const auto combined = *gpu::read_back_frame(**sum);
  for (std::size_t i = 0; i < combined.size(); ++i) {
    const float k0[3] = {0.5f, 2.0f, 1.0f}, k1[3] = {0.25f, -1.0f, 0.0f};
    const float v = input.samples()[i];
    ASSERT_EQ(combined[i], v * k0[i % 3] + v * k1[i % 3]) << i;
  }
}

// A curve's ends and a single-sample curve, and a log10 query at 0 reading the first y.
TEST(GpuAgreement, CurvesHoldTheirEnds) {
  TINTAVER_GPU_OR_FAIL(gpu);
  std::array<gpu::CurveSamples, 3> curves;
  curves[0] = {{0.0f, 1.0f, 3.0f}, {0.5f, 1.0f, 2.0f}, 0.0f, 0.0f};  // uneven
  curves[1] = {{2.0f}, {0.7f}, 2.0f, 0.0f};
  curves[2] = {{-1.0f, 0.0f, 1.0f}, {0.2f, 0.4f, 0.6f}, -1.0f, 1.0f};
  const auto tables = gpu::upload_curves(*gpu, curves);
  const std::vector<float> in = {3.0f, 5.0f, 1.0f, 2.0f, -4.0f, 0.5f, -1.0f, 0.0f, 20.0f};
  auto frame = gpu::upload_frame(*gpu, in, 1, 3, 3, false);
  ASSERT_TRUE(frame);
  auto out = gpu::apply_curves_gpu(*gpu, **frame, tables, gpu::CurveInput::Value);
  ASSERT_TRUE(out);
  EXPECT_EQ(*gpu::read_back_frame(**out), (std::vector<float>{2.0f, 0.7f, 0.6f, 1.5f, 0.7f, 0.5f, 0.5f, 0.7f, 0.6f}));
  auto logged = gpu::apply_curves_gpu(*gpu, **frame, tables, gpu::CurveInput::Log10);
  ASSERT_TRUE(logged);
  EXPECT_EQ((*gpu::read_back_frame(**logged))[8], 0.6f);  // log10(20) is above the last x
  EXPECT_EQ((*gpu::read_back_frame(**logged))[6], 0.5f);  // no log of -1: the first y
}

}  // namespace
}  // namespace tintaver::film_simulation

// Each stage's device paths against its CPU path on a 37 x 23 frame, in f32 and f16,
// in one table: the largest difference stays within the row's bound, and the device
// path ran. The blurs run on a wider smooth frame and on a strip of sharp detail as
// wide as a 24-megapixel frame. Then the table reads, crops, combinations and curve
// ends the stages share.
#include "support/gpu_agreement.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "film_data/profile.hpp"
#include "film_simulation/device_path.hpp"
#include "film_simulation/stages/colorize/colorize_stage.hpp"
#include "film_simulation/stages/density/density_stage.hpp"
#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "film_simulation/stages/exposure/exposure_stage.hpp"
#include "film_simulation/stages/grain/grain_stage.hpp"
#include "film_simulation/stages/hdr/hdr_stage.hpp"
#include "film_simulation/stages/optical/optical_stage.hpp"
#include "film_simulation/stages/paper/paper_stage.hpp"
#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "film_simulation/stages/selective/selective_stage.hpp"
#include "film_simulation/stages/sharpen/sharpen_stage.hpp"
#include "film_simulation/stages/spectral/spectral_stage.hpp"
#include "gpu/image.hpp"
#include "support/grain_fixture.hpp"
#include "support/profile_fixture.hpp"
#include "support/synthetic_stocks.hpp"

namespace tintaver::film_simulation {
namespace {

using testing::Agreement;
using testing::agreement_fixture;
using testing::compare_paths;
using testing::DeviceRoute;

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

// Light over a wider frame for the blurs: a ramp with a soft highlight in the middle.
constexpr std::size_t kBlurHeight = 121, kBlurWidth = 161;
float smooth_value(std::size_t x, std::size_t y, std::size_t c) {
  const float t = static_cast<float>(x) / static_cast<float>(kBlurWidth - 1);
  const float u = static_cast<float>(y) / static_cast<float>(kBlurHeight - 1);
  const float d = (t - 0.5f) * (t - 0.5f) + (u - 0.45f) * (u - 0.45f);
  return 0.02f + 0.5f * t * (0.4f + u) * (1.0f + 0.2f * static_cast<float>(c)) + 1.5f * std::exp(-30.0f * d);
}

// Dye densities over the wider frame: the same ramp and highlight, base to dense.
float smooth_density(std::size_t x, std::size_t y, std::size_t c) {
  return 0.1f + smooth_value(x, y, c);
}

// The strip of sharp detail as light, as dye densities from base to dense, and as
// display values (its highlights clipped to white).
using testing::edge_strip_value;
float strip_density(std::size_t x, std::size_t y, std::size_t c) {
  return 0.1f + edge_strip_value(x, y, c);
}
float strip_display(std::size_t x, std::size_t y, std::size_t c) {
  return std::min(edge_strip_value(x, y, c), 1.0f);
}
constexpr std::array<std::size_t, 2> kStrip{testing::kStripHeight, testing::kStripWidth};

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

// Colours across the display range, a few highlights above 1 among them.
float scene_value(std::size_t x, std::size_t y, std::size_t c) {
  const float t = static_cast<float>(x) / static_cast<float>(kWidth - 1);
  const float u = static_cast<float>(y) / static_cast<float>(kHeight - 1);
  const float base[3] = {0.02f + 0.9f * t, 0.05f + 0.5f * u, 0.3f * (1.0f - t) + 0.2f * u};
  return (x % 11 == 3) ? 2.5f * base[c] : base[c];
}

// Densities from clear base to dense with detail at the pixel scale; one pixel is not
// a number and one is infinite, which both grain paths read as the film's base.
float grain_density_value(std::size_t x, std::size_t y, std::size_t c) {
  if (x == 4 && y == 6 && c == 1) return std::numeric_limits<float>::quiet_NaN();
  if (x == 30 && y == 2 && c == 0) return std::numeric_limits<float>::infinity();
  return 0.05f + 2.0f * static_cast<float>((x * 7 + y * 3 + c * 11) % 29) / 28.0f;
}

// How a row bounds the difference: absolute, relative to each sample, as a share of
// the CPU output's range, or in f16 steps.
enum class Kind { Absolute, Relative, OfRange, F16Ulps };
struct Bound {
  Kind kind;
  float value;
};
constexpr Bound exact{Kind::Absolute, 0.0f};
constexpr Bound two_ulps{Kind::F16Ulps, 2.0f};
constexpr Bound relative(float v) {
  return {Kind::Relative, v};
}
constexpr Bound of_range(float v) {
  return {Kind::OfRange, v};
}

float measured(const Agreement& a, Kind kind) {
  switch (kind) {
    case Kind::Absolute:
      return a.largest;
    case Kind::Relative:
      return a.relative;
    case Kind::OfRange:
      return a.largest / std::max(a.range, 1e-6f);
    case Kind::F16Ulps:
      return static_cast<float>(a.ulps);
  }
  return INFINITY;
}

using Stages = std::vector<std::unique_ptr<Stage>>;

// One row: the stage (or run of stages) and its settings, the run's context, the
// input, the device route, and the bounds in f32 and f16, over the whole frame.
// Bounds other than the element-wise ones are the measured maxima rounded up. Both
// paths blur with the same Gaussians up to 8 px (FIR taps to 4 sigmas, reflected at
// the borders) on the same decimated rungs, so that the blurs part by the order of
// their float sums alone.
struct Case {
  const char* stage;
  const char* name;
  std::function<Stages()> make;
  std::function<void(RunContext&)> context;
  float (*value)(std::size_t, std::size_t, std::size_t);
  DeviceRoute route;
  Bound f32, f16;
  std::array<std::size_t, 2> size{kHeight, kWidth};
};

template <typename S>
std::function<Stages()> one(std::function<void(S&)> edit = {}) {
  return [edit] {
    auto s = std::make_unique<S>(2);
    if (edit) edit(*s);
    Stages out;
    out.push_back(std::move(s));
    return out;
  };
}

void no_context(RunContext&) {}

std::vector<Case> cases() {
  const auto film = std::make_shared<const film_data::Profile>(tintaver::testing::make_test_film());
  const auto paper = modelled_paper();
  const auto negative = film_simulation::testing::synthetic_stock("neg", false);
  const auto print_paper = film_simulation::testing::synthetic_stock("paper", true);
  const auto with_film = [film](RunContext& c) {
    c.profiles.film = film;
    c.profiles.film_stock = "test";
    // The film density stage's inhibitor spreads over a few pixels at this scale.
    c.um_per_px = 40.0f;
  };
  const auto print = [negative, print_paper](RunContext& c) {
    c.profiles.film = negative;
    c.profiles.paper = print_paper;
    c.um_per_px = 6.0f;
  };
  // At 20 um a pixel the inhibitor's tail terms are 5, 15 and 28 px wide: the wide
  // ones run on decimated rungs. At 6 um, a 24-megapixel frame's scale, its core is
  // 3.3 px wide and its tail terms 18, 51 and 92 px.
  const auto on_film = [](bool positive, float um_per_px = 20.0f) {
    const auto stock = film_simulation::testing::synthetic_stock(positive ? "slide" : "neg", false, positive);
    return [stock, um_per_px](RunContext& c) {
      c.profiles.film = stock;
      c.um_per_px = um_per_px;
    };
  };
  const auto grain_on = [](std::shared_ptr<const film_data::Profile> stock, float um_per_px) {
    return [stock, um_per_px](RunContext& c) {
      c.profiles.film = stock;
      c.um_per_px = um_per_px;
    };
  };
  const auto grain = [](std::function<void(GrainSettings&)> edit) {
    return one<GrainStage>([edit](GrainStage& s) {
      GrainSettings g;
      g.enable_grain = true;
      if (edit) edit(g);
      s.set_settings(g);
    });
  };
  const auto spectral = [](LutInterpolation read) {
    return one<SpectralStage>([read](SpectralStage& s) {
      s.settings().lut.resolution = LutResolution::Small;
      s.settings().lut.interpolation = read;
    });
  };
  // 4 % is 1.5 px on the 37 px side; 0.08 % is 4.8 px on the strip.
  const auto sharpen = [](float luma_mix, float radius_pct = 4.0f) {
    return one<SharpenStage>([luma_mix, radius_pct](SharpenStage& s) {
      s.settings().enabled = true;
      s.settings().amount = 0.8f;
      s.settings().luma_mix = luma_mix;
      s.settings().radius_pct = radius_pct;
    });
  };
  const auto hdr = [](std::function<void(HdrSettings&)> change) {
    return one<HdrStage>([change](HdrStage& s) {
      s.settings().enabled = true;
      change(s.settings());
    });
  };
  const auto density = [](bool dir, float diffusion_um = 20.0f) {
    return one<DensityStage>([dir, diffusion_um](DensityStage& s) {
      s.settings().enable_dir = dir;
      s.settings().dir_diffusion_um = diffusion_um;
    });
  };
  const auto selective = [](SelectiveStage& s) {
    s.settings().enabled = true;
    s.settings().bands.emplace_back();
    s.settings().bands[0].qualifier.hue.reset();
    s.settings().bands[0].chroma.v0 = s.settings().bands[0].chroma.v1 = 0.5f;
    s.settings().bands[0].hue.v0 = s.settings().bands[0].hue.v1 = 20.0f;
  };
  const auto colorize = [](ColorizeStage& s) {
    s.settings().enabled = true;
    s.settings().bands.emplace_back();
  };
  const auto exposure = [](float input_ev, float offset_ev) {
    return [input_ev, offset_ev](ExposureStage& s) {
      s.settings().input_ev = input_ev;
      s.settings().film_offset_ev = offset_ev;
      s.settings().enable_auto = false;
    };
  };
  // The fixture's highlights run past the clip white, so pixels below the knee, in
  // the blend and fully neutral are all compared.
  const auto near_clip_white = [](RunContext& c) {
    c.wb_multipliers[0] = 0.55f;
    c.wb_multipliers[2] = 1.9f;
    c.clip_white = std::array<float, 3>{1.2f, 0.9f, 1.0f};
  };
  const auto five_steps = [exposure, selective, colorize] {
    Stages s;
    for (auto& stage : one<ExposureStage>(exposure(0.4f, 0.0f))()) s.push_back(std::move(stage));
    for (auto& stage : one<SelectiveStage>(selective)()) s.push_back(std::move(stage));
    for (auto& stage : one<ColorizeStage>(colorize)()) s.push_back(std::move(stage));
    for (auto& stage :
         one<SpectralStage>([](SpectralStage& t) { t.settings().lut.resolution = LutResolution::Small; })())
      s.push_back(std::move(stage));
    for (auto& stage : one<OpticalStage>([](OpticalStage& t) { t.settings().halation.boost_ev = 1.0f; })())
      s.push_back(std::move(stage));
    return s;
  };
  const auto enlarger =
      one<EnlargerStage>([](EnlargerStage& s) { s.settings().lut.resolution = LutResolution::Small; });
  // The print diffusion through the filter family's own widths at 20 um a pixel, where
  // its wider terms run on decimated rungs and still fit the frame.
  const auto print_wide = [negative, print_paper](RunContext& c) {
    c.profiles.film = negative;
    c.profiles.paper = print_paper;
    c.um_per_px = 20.0f;
  };
  const auto diffused = one<EnlargerStage>([](EnlargerStage& s) {
    s.settings().lut.resolution = LutResolution::Small;
    s.settings().diffusion.enabled = true;
  });
  const auto scanner =
      one<ScannerStage>([](ScannerStage& s) { s.settings().lut.resolution = LutResolution::Small; });
  const auto grain_film = film_simulation::testing::grain_film();
  const auto grain_positive = film_simulation::testing::grain_film(film_data::ProfileType::Positive);
  using R = DeviceRoute;
  return {
      {"exposure", "channel scale", one<ExposureStage>(exposure(0.7f, -0.3f)),
       [](RunContext& c) {
         c.wb_multipliers[0] = 1.2f;
         c.wb_multipliers[2] = 0.8f;
       },
       linear_value, R::Stages, exact, two_ulps},
      // The blend toward neutral divides on the device.
      {"exposure", "channel scale near the clip white", one<ExposureStage>(exposure(0.0f, 0.0f)),
       near_clip_white, linear_value, R::Stages, relative(1e-6f), two_ulps},
      {"exposure", "gain step near the clip white", one<ExposureStage>(exposure(0.0f, 0.0f)), near_clip_white,
       linear_value, R::Chain, relative(1e-6f), two_ulps},
      // The device's sRGB transfer, cube roots and trigonometry against the host's.
      {"selective", "band field step", one<SelectiveStage>(selective), no_context, scene_value, R::Chain,
       of_range(2e-5f), of_range(2e-4f)},
      {"colorize", "band field step", one<ColorizeStage>(colorize), no_context, scene_value, R::Chain,
       of_range(2e-5f), of_range(2e-4f)},
      // The fusion grid of the 37 px frame is 2048 cells wide: the passes run on a
      // grid finer than the picture, as they do for any small picture.
      {"hdr", "fusion", hdr([](HdrSettings&) {}), no_context, linear_value, R::Stages, of_range(1e-6f),
       of_range(5e-4f)},
      {"hdr", "fusion, half mixed, desaturated, uneven exposures", hdr([](HdrSettings& s) {
         s.mix = 0.5f;
         s.saturation = 0.75f;
         s.shadow_lift = 2.5f;
         s.highlight_recovery = 0.5f;
         s.local_contrast = 0.8f;
       }),
       no_context, linear_value, R::Stages, of_range(1e-6f), of_range(5e-4f)},
      // Settings no slider gives, as a hand-edited look may hold them: clamped or
      // counted as the CPU path does, never handed to a kernel as they are.
      {"hdr", "fusion, settings out of range", hdr([](HdrSettings& s) {
         s.levels = 4'000'000'000u;
         s.shadow_lift = NAN;
         s.highlight_recovery = INFINITY;
         s.width_ev = -3.0f;
         s.local_contrast = 7.0f;
       }),
       no_context, linear_value, R::Stages, of_range(1e-6f), of_range(5e-4f)},
      {"spectral", "table, tetrahedral", spectral(LutInterpolation::Tetrahedral),
       [film](RunContext& c) { c.profiles.film = film; }, linear_value, R::Stages, relative(1e-5f),
       relative(1e-5f)},
      {"spectral", "table, sampler trilinear", spectral(LutInterpolation::Trilinear),
       [film](RunContext& c) { c.profiles.film = film; }, linear_value, R::Stages, of_range(1e-3f),
       of_range(1e-3f)},
      {"optical", "boost", one<OpticalStage>([](OpticalStage& s) {
         s.settings().halation.boost_ev = 1.5f;
         s.settings().halation.protect_ev = 1.0f;
       }),
       no_context, linear_value, R::Stages, exact, two_ulps},
      {"optical",
       "diffusion, lens blur, scatter, halation",
       one<OpticalStage>([](OpticalStage& s) {
         s.settings().halation.boost_ev = 1.0f;
         s.settings().diffusion.enabled = true;
         s.settings().enable_lens_blur = true;
         s.settings().enable_halation = true;
       }),
       on_film(false),
       smooth_value,
       R::Stages,
       of_range(2e-6f),
       of_range(2e-3f),
       {kBlurHeight, kBlurWidth}},
      {"optical", "diffusion filter, sharp detail",
       one<OpticalStage>([](OpticalStage& s) { s.settings().diffusion.enabled = true; }),
       on_film(false, 6.0f), edge_strip_value, R::Stages, of_range(2e-6f), of_range(2e-3f), kStrip},
      {"optical", "scatter and halation, sharp detail",
       one<OpticalStage>([](OpticalStage& s) { s.settings().enable_halation = true; }), on_film(false, 6.0f),
       edge_strip_value, R::Stages, of_range(2e-6f), of_range(2e-3f), kStrip},
      {"density", "curves", density(false), on_film(false), linear_value, R::Stages, relative(1e-6f),
       two_ulps},
      {"density", "couplers, undiffused", density(true, 0.0f), on_film(false), linear_value, R::Stages,
       relative(2e-6f), of_range(4e-3f)},
      {"density", "couplers, undiffused, positive", density(true, 0.0f), on_film(true), linear_value,
       R::Stages, relative(2e-6f), of_range(4e-3f)},
      {"density",
       "couplers, negative",
       density(true),
       on_film(false),
       smooth_value,
       R::Stages,
       of_range(1e-5f),
       of_range(4e-3f),
       {kBlurHeight, kBlurWidth}},
      {"density",
       "couplers, positive",
       density(true),
       on_film(true),
       smooth_value,
       R::Stages,
       of_range(1e-5f),
       of_range(4e-3f),
       {kBlurHeight, kBlurWidth}},
      {"density", "couplers, sharp detail", density(true), on_film(false, 6.0f), edge_strip_value, R::Stages,
       of_range(1e-5f), of_range(4e-3f), kStrip},
      // The same random numbers per picture pixel. Without any blur the two paths part
      // only by the device's log, cos and sqrt, and the whole-field mask by the f32
      // sums of its normalisation.
      {"grain", "the draw alone", grain([](GrainSettings& s) {
         s.grain_particle_size = 0.0f;
         s.grain_blur = 0.0f;
         s.grain_acutance = 0.0f;
       }),
       grain_on(grain_film, 2.0f), grain_density_value, R::Stages, of_range(1e-6f), of_range(1e-3f)},
      {"grain",
       "dye clouds of 0.9, 1.3 and 3.9 px, defog",
       grain([](GrainSettings& s) {
         s.grain_blur = 0.0f;
         s.grain_acutance = 0.0f;
       }),
       grain_on(grain_film, 4.0f),
       grain_density_value,
       R::Stages,
       of_range(2e-6f),
       of_range(2e-3f),
       {kBlurHeight, kBlurWidth}},
      {"grain", "whole field, the default look", grain({}), grain_on(grain_film, 8.0f), grain_density_value,
       R::Stages, of_range(5e-4f), of_range(6e-3f)},
      {"grain", "whole field on a positive film, mixed", grain([](GrainSettings& s) { s.grain_mix = 0.4f; }),
       grain_on(grain_positive, 8.0f), grain_density_value, R::Stages, of_range(5e-4f), of_range(6e-3f)},
      {"grain", "grain only, shared noise", grain([](GrainSettings& s) {
         s.grain_texture = GrainTexture::GrainOnly;
         s.grain_luma = 0.6f;
       }),
       grain_on(grain_film, 8.0f), grain_density_value, R::Stages, of_range(5e-4f), of_range(6e-3f)},
      {"grain", "shared noise beyond 1, whole field", grain([](GrainSettings& s) { s.grain_luma = 2.0f; }),
       grain_on(grain_film, 8.0f), grain_density_value, R::Stages, of_range(5e-4f), of_range(6e-3f)},
      {"enlarger", "table", enlarger, print, density_value, R::Stages, relative(1e-5f), relative(1e-5f)},
      {"enlarger",
       "table, print diffusion",
       diffused,
       print_wide,
       smooth_density,
       R::Stages,
       of_range(1e-6f),
       of_range(2e-3f),
       {kBlurHeight, kBlurWidth}},
      {"enlarger", "table, print diffusion, sharp detail", diffused, print, strip_density, R::Stages,
       of_range(2e-6f), of_range(2e-3f), kStrip},
      {"paper", "curves apply", one<PaperStage>(), [paper](RunContext& c) { c.profiles.paper = paper; },
       log_value, R::Stages, exact, two_ulps},
      {"scanner", "table", scanner, print, density_value, R::Stages, relative(1e-5f), relative(1e-5f)},
      {"sharpen", "per channel", sharpen(0.0f), no_context, display_value, R::Stages, of_range(5e-4f),
       of_range(2e-3f)},
      {"sharpen", "half on the luminance", sharpen(0.5f), no_context, display_value, R::Stages,
       of_range(5e-4f), of_range(2e-3f)},
      {"sharpen", "on the luminance", sharpen(1.0f), no_context, display_value, R::Stages, of_range(5e-4f),
       of_range(2e-3f)},
      {"sharpen", "on the luminance, sharp detail", sharpen(1.0f, 0.08f), no_context, strip_display,
       R::Stages, of_range(2e-6f), of_range(2e-3f), kStrip},
      // The five steps in one pass against the five stages' CPU paths one after another
      // (in f16 rounded between the stages, while the chain keeps f32 in registers).
      {"chain", "gain, selective, colorize, table, boost", five_steps, with_film, scene_value, R::Chain,
       relative(1e-3f), of_range(1e-3f)},
  };
}

// The printed maxima are the closing note's figures: per stage and precision, the
// largest difference, relative and of the range, and the f16 steps.
TEST(GpuAgreement, EveryStagePathMatchesItsCpuTwin) {
  TINTAVER_GPU_OR_FAIL(gpu);
  std::printf("  %-9s %-46s %-4s %10s %10s %10s %5s\n", "stage", "case", "", "largest", "relative",
              "of range", "ulps");
  for (const Case& k : cases()) {
    for (const bool half : {false, true}) {
      if (half && !gpu->half_precision()) continue;
      SCOPED_TRACE(std::string(k.stage) + ": " + k.name + (half ? " f16" : " f32"));
      Stages stages = k.make();
      std::vector<Stage*> run;
      for (auto& s : stages) run.push_back(s.get());
      RunContext ctx;
      k.context(ctx);
      const ImageFrame input = agreement_fixture(k.size[0], k.size[1], k.value);
      ::testing::internal::CaptureStderr();
      const Agreement a = compare_paths(run, ctx, gpu, copy_frame(input), half, k.route);
      ::testing::internal::GetCapturedStderr();
      ASSERT_TRUE(a.error.empty()) << a.error;
      EXPECT_TRUE(a.on_device);
      const Bound& bound = half ? k.f16 : k.f32;
      std::printf("  %-9s %-46s %-4s %10.3g %10.3g %10.3g %5u\n", k.stage, k.name, half ? "f16" : "f32",
                  a.largest, a.relative, measured(a, Kind::OfRange), a.ulps);
      EXPECT_LE(measured(a, bound.kind), bound.value);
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
    const float i = static_cast<float>(e % 9), j = static_cast<float>((e / 9) % 9),
                k = static_cast<float>(e / 81);
    table.table()[e] = {std::sin(i * 0.7f + j * 0.2f), 0.1f * j * j - 0.05f * k,
                        std::cos(k * 0.4f) + 0.03f * i};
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
  for (const Read& r :
       {Read{gpu::TableRead::Tetrahedral, true, 1e-5f}, Read{gpu::TableRead::Loaded, false, 1e-6f},
        Read{gpu::TableRead::Sampled, false, 2e-3f}}) {
    if (r.read == gpu::TableRead::Sampled && !gpu->float32_filterable()) continue;
    SCOPED_TRACE(static_cast<int>(r.read));
    const ImageFrame host = Lut3D::apply_to_image(input, table, r.tetrahedral);
    auto out = gpu::read_back_frame(*gpu::apply_lut3d_gpu(*gpu, **device, lut, r.read));
    ASSERT_TRUE(out) << out.message();
    float largest = 0;
    for (std::size_t i = 0; i < host.size(); ++i)
      largest = std::max(largest, std::fabs(host.samples()[i] - (*out)[i]));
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
  EXPECT_EQ(*gpu::read_back_frame(**whole),
            std::vector<float>(input.samples().begin(), input.samples().end()));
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
  EXPECT_EQ(*gpu::read_back_frame(**out),
            (std::vector<float>{2.0f, 0.7f, 0.6f, 1.5f, 0.7f, 0.5f, 0.5f, 0.7f, 0.6f}));
  auto logged = gpu::apply_curves_gpu(*gpu, **frame, tables, gpu::CurveInput::Log10);
  ASSERT_TRUE(logged);
  EXPECT_EQ((*gpu::read_back_frame(**logged))[8], 0.6f);  // log10(20) is above the last x
  EXPECT_EQ((*gpu::read_back_frame(**logged))[6], 0.5f);  // no log of -1: the first y
}

}  // namespace
}  // namespace tintaver::film_simulation

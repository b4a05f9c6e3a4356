// The render set-up end to end: what the routes, the print's black and white points
// and the scene light do to a grey wedge rendered through the default look.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <optional>
#include <string>

#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "film_simulation/stages/exposure/exposure_stage.hpp"
#include "film_simulation/stages/grain/grain_stage.hpp"
#include "film_simulation/stages/optical/optical_stage.hpp"
#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "film_simulation/stages/sharpen/sharpen_stage.hpp"
#include "film_simulation/stages/spectral/spectral_stage.hpp"
#include "render/probe_render.hpp"
#include "render/render_input.hpp"
#include "spectral/white_balance.hpp"
#include "support/render_job.hpp"

namespace tintaver::render_core {
namespace {

using namespace film_simulation;
using tintaver::testing::look_job;
using tintaver::testing::stage_of;

// Linear grey from 1/64 to 4 times mid grey, a third of a stop apart.
std::vector<float> wedge_values() {
  std::vector<float> v;
  for (int i = -18; i <= 6; ++i) v.push_back(0.184f * std::exp2(static_cast<float>(i) / 3.0f));
  return v;
}

constexpr std::size_t kBand = 6;

struct Step {
  float lightness, chroma;
};

// CIELAB (D65) of an sRGB-encoded pixel: lightness L* and chroma C*ab.
Step cielab(float r, float g, float b) {
  const auto lin = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  const float R = lin(r), G = lin(g), B = lin(b);
  const float X = (0.4124f * R + 0.3576f * G + 0.1805f * B) / 0.95047f;
  const float Y = 0.2126f * R + 0.7152f * G + 0.0722f * B;
  const float Z = (0.0193f * R + 0.1192f * G + 0.9505f * B) / 1.08883f;
  const auto f = [](float t) {
    return t > 216.0f / 24389.0f ? std::cbrt(t) : (24389.0f / 27.0f * t + 16.0f) / 116.0f;
  };
  const float a = 500.0f * (f(X) - f(Y)), bb = 200.0f * (f(Y) - f(Z));
  return {116.0f * f(Y) - 16.0f, std::hypot(a, bb)};
}

// The centre pixel of every wedge step of a float render.
std::vector<std::array<float, 3>> wedge_steps(const ImageFrame& out) {
  std::vector<std::array<float, 3>> steps;
  for (std::size_t x = kBand / 2; x < out.width(); x += kBand)
    steps.push_back(
        {out.at(out.height() / 2, x, 0), out.at(out.height() / 2, x, 1), out.at(out.height() / 2, x, 2)});
  return steps;
}

Result<std::vector<std::array<float, 3>>> render_wedge(const std::function<void(look::DevelopState&)>& edit) {
  RenderJob job =
      look_job(tintaver::testing::grey_wedge(wedge_values(), kBand, 4), [&](look::DevelopState& look) {
        stage_of<ExposureSettings>(look).enable_auto = false;
        edit(look);
      });
  auto pipeline = create_pipeline(1);
  auto out = render_float_with_pipeline(*pipeline, job, job.film_profile, job.paper_profile,
                                        tintaver::testing::embedded_filters(), SharedPool{});
  if (!out) return out.error();
  return wedge_steps(*out);
}

void set_route(look::DevelopState& look, NegativeOutput route) {
  stage_of<EnlargerSettings>(look).route = route;
}

TEST(RenderSetup, ScannedNegativesInvertToANeutralRisingWedge) {
  auto inverted = render_wedge([](look::DevelopState& l) { set_route(l, NegativeOutput::ScanInverted); });
  auto raw = render_wedge([](look::DevelopState& l) { set_route(l, NegativeOutput::ScanRaw); });
  ASSERT_TRUE(inverted && raw) << (inverted ? raw.message() : inverted.message());
  const std::size_t n = inverted->size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto [r, g, b] = (*inverted)[i];
    const Step s = cielab(r, g, b);
    if (i > 0) {
      const auto [r0, g0, b0] = (*inverted)[i - 1];
      EXPECT_GE(s.lightness, cielab(r0, g0, b0).lightness) << "step " << i;
    }
    // The mid-tones, L* 25 to 80, stay grey.
    if (s.lightness > 25.0f && s.lightness < 80.0f) {
      EXPECT_LE(s.chroma, 4.0f) << "step " << i << " L* " << s.lightness;
    }
  }
  // Without the inversion the scanner reads the orange negative: the lighter the
  // scene, the denser and darker the scan.
  EXPECT_GT(cielab((*raw)[0][0], (*raw)[0][1], (*raw)[0][2]).lightness,
            cielab((*raw)[n - 1][0], (*raw)[n - 1][1], (*raw)[n - 1][2]).lightness);
  EXPECT_LT(cielab((*inverted)[0][0], (*inverted)[0][1], (*inverted)[0][2]).lightness,
            cielab((*inverted)[n - 1][0], (*inverted)[n - 1][1], (*inverted)[n - 1][2]).lightness);
}

float luminance_of(const std::array<float, 3>& rgb) {
  return cielab(rgb[0], rgb[1], rgb[2]).lightness;
}

TEST(RenderSetup, PrintBlackAndWhitePointsMoveTheEndsOfTheWedge) {
  const auto correct = [](bool black, bool white) {
    return [=](look::DevelopState& l) {
      auto& s = stage_of<ScannerSettings>(l);
      s.correct_black = black;
      s.correct_white = white;
      s.reference_black = 0.25f;
      s.reference_white = 0.7f;
    };
  };
  auto plain = render_wedge(correct(false, false));
  auto black = render_wedge(correct(true, false));
  auto white = render_wedge(correct(false, true));
  ASSERT_TRUE(plain && black && white);
  const std::size_t n = plain->size(), mid = 18;  // step 18 is mid grey
  // A raised black lifts the shadows and leaves the highlights; a lowered white dims
  // the highlights and leaves the shadows. Mid grey stays near where it was.
  EXPECT_GT(luminance_of((*black)[0]), luminance_of((*plain)[0]) + 10.0f);
  EXPECT_NEAR(luminance_of((*black)[n - 1]), luminance_of((*plain)[n - 1]), 3.0f);
  EXPECT_LT(luminance_of((*white)[n - 1]), luminance_of((*plain)[n - 1]) - 10.0f);
  EXPECT_NEAR(luminance_of((*white)[0]), luminance_of((*plain)[0]), 3.0f);
  EXPECT_NEAR(luminance_of((*black)[mid]), luminance_of((*plain)[mid]), 5.0f);
  EXPECT_NEAR(luminance_of((*white)[mid]), luminance_of((*plain)[mid]), 5.0f);

  // A scan route has no print: the correction is skipped.
  const auto scanned = [&](bool on) {
    return render_wedge([=](look::DevelopState& l) {
      correct(on, on)(l);
      set_route(l, NegativeOutput::ScanInverted);
    });
  };
  auto off = scanned(false), on = scanned(true);
  ASSERT_TRUE(off && on);
  EXPECT_EQ(*off, *on);
}

// While the user drags, a render keeps the scene light its owner's renders used before;
// a job handed no memory remembers nothing of other jobs and takes its own temperature.
TEST(RenderSetup, ADragKeepsTheSceneLightOfTheOwnersEarlierRenders) {
  const auto job_at = [](float kelvin, bool interacting) {
    RenderJob job = look_job(ImageFrame(2, 2, 3), [&](look::DevelopState& l) {
      stage_of<SpectralSettings>(l).scene_light = true;
      stage_of<EnlargerSettings>(l).route = NegativeOutput::ScanRaw;  // no balance search
      l.modules.white_balance.temperature_k = kelvin;
    });
    job.interacting = interacting;
    return job;
  };
  const auto scene_of = [](const RenderJob& job) -> std::optional<std::string> {
    auto pipeline = create_pipeline(1);
    auto ctx = prepare_render(*pipeline, job, job.film_profile, job.paper_profile,
                              tintaver::testing::embedded_filters(), SharedPool{});
    EXPECT_TRUE(ctx) << ctx.message();
    return ctx ? ctx->scene_illuminant : std::nullopt;
  };
  const auto owner = std::make_shared<RenderMemory>();
  RenderJob settled = job_at(5000.0f, false);
  settled.memory = owner;
  EXPECT_EQ(scene_of(settled), "D50");
  RenderJob dragged = job_at(3200.0f, true);
  dragged.memory = owner;
  EXPECT_EQ(scene_of(dragged), "D50");
  EXPECT_EQ(scene_of(job_at(3200.0f, true)), "BB3200");
  EXPECT_NE(job_at(5000.0f, false).memory, job_at(5000.0f, false).memory);
}

TEST(RenderSetup, TheSceneLightBalancePrintsGreyUnderTungsten) {
  RenderJob job =
      look_job(ImageFrame(8, 8, 3, std::vector<float>(8 * 8 * 3, 0.184f)), [](look::DevelopState& l) {
        stage_of<SpectralSettings>(l).scene_light = true;
        auto& wb = l.modules.white_balance;
        wb.temperature_k = 3200.0f;
        const auto gains = spectral::white_balance_gains(wb.temperature_k, wb.tint);
        wb.red = 1.0f / gains[0];
        wb.green = 1.0f / gains[1];
        wb.blue = 1.0f / gains[2];
      });
  job.memory = std::make_shared<RenderMemory>();  // no balance of an earlier test
  ::testing::internal::CaptureStderr();
  auto pipeline = create_pipeline(1);
  auto out = render_float_with_pipeline(*pipeline, job, job.film_profile, job.paper_profile,
                                        tintaver::testing::embedded_filters(), SharedPool{});
  const std::string first = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out) << out.message();
  EXPECT_NE(first.find("[Scene light] kodak_gold_200/kodak_supra_endura balanced for BB3200 in "),
            std::string::npos)
      << first;
  const probe::Rgb centre{out->at(4, 4, 0), out->at(4, 4, 1), out->at(4, 4, 2)};
  EXPECT_LT(probe::departure_levels(centre), 1.0f);

  // The balance is remembered: a second render neither probes nor prints.
  ::testing::internal::CaptureStderr();
  auto again = render_float_with_pipeline(*pipeline, job, job.film_profile, job.paper_profile,
                                          tintaver::testing::embedded_filters(), SharedPool{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("[Scene light]"), std::string::npos);
  ASSERT_TRUE(again);
}

}  // namespace
}  // namespace tintaver::render_core

namespace tintaver::render_core {
namespace {

// A frame of colour ramps with fine rings, so that every blur and table of the chain
// has edges and gradients to work on.
ImageFrame textured(std::size_t rows, std::size_t cols) {
  ImageFrame f(rows, cols, 3);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) {
      const float u = static_cast<float>(c) / static_cast<float>(cols),
                  v = static_cast<float>(r) / static_cast<float>(rows);
      const float ring = 0.5f + 0.5f * std::sin(std::hypot(u - 0.5f, v - 0.5f) * 90.0f);
      f.at(r, c, 0) = 0.02f + 0.6f * u;
      f.at(r, c, 1) = 0.02f + 0.6f * v;
      f.at(r, c, 2) = 0.02f + 0.5f * ring;
    }
  return f;
}

TEST(RenderSetup, OneThreadAndEightGiveTheSameBytes) {
  // Every stage on, the blurs at full evaluation: each parallel loop is in the chain.
  const auto edit = [](look::DevelopState& look) {
    auto& optical = stage_of<OpticalSettings>(look);
    optical.enable_halation = true;
    optical.enable_lens_blur = true;
    optical.enable_fast_optical = false;
    stage_of<GrainSettings>(look).enable_grain = true;
    stage_of<SharpenSettings>(look).enabled = true;
  };
  auto render_in = [&](int threads) {
    tbb::task_arena arena(threads);
    Result<Rgba8> bytes = Error{"not run"};
    arena.execute([&] {
      RenderJob job = look_job(textured(96, 128), edit);
      job.one_shot = true;
      auto pipeline = create_pipeline(1);
      bytes = render_with_pipeline(*pipeline, job, job.film_profile, job.paper_profile,
                                   tintaver::testing::embedded_filters(), SharedPool{});
    });
    return bytes;
  };
  const auto one = render_in(1), eight = render_in(8);
  ASSERT_TRUE(one) << one.message();
  ASSERT_TRUE(eight) << eight.message();
  EXPECT_EQ(one->pixels, eight->pixels);
}

// One pipeline keeps its stage outputs between renders; each is found again only by a
// render of the same pixels. Two pictures of one size, and two cuts of one size out of
// one picture, each render as on a pipeline of its own.
TEST(RenderSetup, StageOutputsServeOnlyTheirOwnPicture) {
  const auto picture = [](float left, float right) {
    FrameSamples samples(16 * 8 * 3);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 3) % 16 < 8 ? left : right;
    return std::make_shared<const raw_processing::PictureImage>(16, 8, std::move(samples));
  };
  // Mirror images: the same exposure is metered for both (automatic exposure is on).
  const auto grey = picture(0.18f, 0.03f), dark = picture(0.03f, 0.18f), &halves = grey;
  const RenderJob look = look_job(tintaver::testing::grey_wedge({0.18f}, 1, 1));
  auto shared = create_pipeline(4);
  const auto render = [&](film_simulation::Pipeline& pipeline, const raw_processing::PictureImage& source,
                          const Extent& cut) {
    RenderJob job = job_over(look.params, look.settings, input_frame_of(source, cut));
    auto bytes = render_with_pipeline(pipeline, job, look.film_profile, look.paper_profile,
                                      tintaver::testing::embedded_filters(), SharedPool{});
    EXPECT_TRUE(bytes) << bytes.message();
    return bytes ? bytes->pixels : PictureBytes{};
  };
  const Extent whole{0, 0, 16, 8}, left{0, 0, 8, 8}, right{8, 0, 8, 8};
  const std::pair<const raw_processing::PictureImage*, Extent> renders[] = {{grey.get(), whole},
                                                                            {dark.get(), whole},
                                                                            {halves.get(), left},
                                                                            {halves.get(), right},
                                                                            {grey.get(), whole}};
  std::vector<PictureBytes> seen;
  for (const auto& [source, cut] : renders) {
    auto fresh = create_pipeline(4);
    const auto alone = render(*fresh, *source, cut);
    EXPECT_EQ(render(*shared, *source, cut), alone) << to_string(cut);
    seen.push_back(alone);
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[2], seen[3]);
  const auto tags = [&](const raw_processing::PictureImage& source, const Extent& cut) {
    return source_tags(job_over(look.params, look.settings, input_frame_of(source, cut)));
  };
  EXPECT_EQ(tags(*grey, whole), tags(*grey, whole));
  EXPECT_NE(tags(*grey, whole), tags(*dark, whole));
  EXPECT_NE(tags(*grey, left), tags(*grey, right));
  EXPECT_NE(source_tags(RenderJob()), source_tags(RenderJob()));  // no picture: never met again
}

}  // namespace
}  // namespace tintaver::render_core

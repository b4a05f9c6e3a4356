// The whole chain of twelve stages on a small synthetic picture (a grey ramp above
// colour patches) with the default stocks: finite, in range, a ramp printing monotone
// from black to white and near neutral in its mid-tones, and a region render equal to
// the full render over it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>

#include "film_data/profile_store.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "film_simulation/stages/exposure/exposure_stage.hpp"
#include "film_simulation/stages/scanner/scanner_settings.hpp"
#include "film_simulation/stages/spectral/spectral_stage.hpp"
#include "gamut/perceptual.hpp"
#include "spectral/working_space.hpp"
#include "support/chain_context.hpp"
#include "support/cielab.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::uint32_t kWidth = 24, kHeight = 8;

// Rows 0-3: a grey ramp from 1/64 to 4 (linear, 8 stops); rows 4-7: colour patches.
ImageFrame test_picture() {
  ImageFrame f(kHeight, kWidth, 3);
  const float patches[4][3] = {
      {0.4f, 0.1f, 0.05f}, {0.1f, 0.35f, 0.08f}, {0.06f, 0.1f, 0.4f}, {0.5f, 0.4f, 0.1f}};
  for (std::uint32_t r = 0; r < kHeight; ++r)
    for (std::uint32_t c = 0; c < kWidth; ++c)
      for (int k = 0; k < 3; ++k)
        f.at(r, c, k) =
            r < 4 ? std::exp2(-6.0f + 8.0f * static_cast<float>(c) / (kWidth - 1)) : patches[c / 6][k];
  return f;
}

// One pipeline renders both pictures, so its baked tables serve the second.
ImageFrame render(Pipeline& p, const film_data::SharedProfile& film, const film_data::SharedProfile& paper,
                  const ImageFrame& in, std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
  RunContext ctx = testing::chain_context(p, film, paper, width, height);
  auto run = p.run_stages(ctx, share_host(copy_frame(in)), FinishMode::Float);
  EXPECT_TRUE(run) << run.message();
  return std::get<FrameOutcome>(*run).frame->host();
}

const std::vector<std::string> kStageNames = {"Stage 1: Exposure Adjustment", "Stage 1.5: Selective",
                                              "Stage 1.6: Colorize",          "HDR Compression",
                                              "Stage 2: Spectral Upsampling", "Stage 3: Optical Effects",
                                              "Stage 6: Film Density",        "Stage 7: Grain",
                                              "Stage 8: Enlarger Projection", "Stage 9: Paper Development",
                                              "Stage 10: Scanner Conversion", "Sharpen"};

// A CPU run with the default stocks, whose stages all do their work: every stage has
// its progress call, its timing and its TAP line, in order, and every stage that is no
// no-op keeps its output under the chain key after it, the output whose centre pixel
// its TAP line shows.
TEST(PrintChain, ACpuRunWithStocksGivesEveryStageItsProgressTimingTapLineAndCache) {
  auto stocks = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura");
  ASSERT_TRUE(stocks) << stocks.message();
  const auto& [film, paper] = *stocks;
  ImageFrame picture(kHeight, kWidth, 3);
  for (std::size_t i = 0; i < picture.size(); ++i)
    picture.data()[i] = 0.02f + 0.6f * static_cast<float>(i % 97) / 97;
  auto p = create_pipeline(2);
  RunContext ctx = testing::chain_context(*p, film, paper, kWidth, kHeight);
  std::vector<std::string> progress;
  ctx.control.progress = [&](std::string_view stage, std::size_t index, std::size_t count) {
    progress.push_back(fmt::format("{} {}/{}", stage, index, count));
  };
  setenv("TINTAVER_TAP", "1", 1);
  ::testing::internal::CaptureStderr();
  auto run = p->run_stages(ctx, share_host(std::move(picture)), FinishMode::Float);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("TINTAVER_TAP");
  ASSERT_TRUE(run) << run.message();
  const auto& outcome = std::get<FrameOutcome>(*run);

  std::vector<std::string> taps;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("TAP ", 0) == 0) taps.push_back(line);
  ASSERT_EQ(outcome.timings.size(), kStageCount);
  ASSERT_EQ(progress.size(), kStageCount);
  ASSERT_EQ(taps.size(), kStageCount) << err;
  std::uint64_t key =
      source_key(kHeight, kWidth, 0, 0, {1.0f, 1.0f, 1.0f}, film->info.stock, paper->info.stock, 0);
  for (std::size_t i = 0; i < kStageCount; ++i) {
    const Stage& stage = *p->stages()[i];
    EXPECT_EQ(outcome.timings[i].label, kStageNames[i]);
    EXPECT_EQ(progress[i], fmt::format("{} {}/{}", kStageNames[i], i + 1, kStageCount));
    EXPECT_EQ(taps[i].rfind(fmt::format("TAP {:20}", kStageNames[i]), 0), 0u) << taps[i];
    key = stage.chain_key(key);
    if (stage.is_noop()) continue;
    const auto kept = stage.cache_handle()->get(key);
    ASSERT_TRUE(kept) << stage.name();
    const ImageFrame& out = kept->host();
    std::string line = fmt::format("TAP {:20}", stage.name());
    for (std::size_t c = 0; c < out.channels(); ++c)
      line += fmt::format(" {:9.5f}", out.at(kHeight / 2, kWidth / 2, c));
    EXPECT_EQ(taps[i], line);
  }
  // The print stages do their work here, each read by itself.
  for (std::size_t i : {8, 9, 10}) EXPECT_FALSE(p->stages()[i]->is_noop()) << p->stages()[i]->name();
}

TEST(PrintChain, DefaultStocksPrintTheSyntheticPicture) {
  auto stocks = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura");
  ASSERT_TRUE(stocks) << stocks.message();
  const auto& [film, paper] = *stocks;
  const ImageFrame in = test_picture();
  auto p = create_pipeline(2);
  const ImageFrame out = render(*p, film, paper, in);
  ASSERT_EQ(out.height(), kHeight);
  for (float v : out.samples()) ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << v;

  // Each channel rises along the ramp, never dropping.
  for (int k = 0; k < 3; ++k) {
    for (std::uint32_t c = 1; c < kWidth; ++c) EXPECT_GE(out.at(1, c, k), out.at(1, c - 1, k)) << c;
    EXPECT_GT(out.at(1, kWidth - 1, k) - out.at(1, 0, k), 0.5f);
  }

  // With the calibrated neutral filtration the ramp's mid-tones print near neutral.
  for (std::uint32_t c = 0; c < kWidth; ++c) {
    const float exposure = in.at(1, c, 1);
    if (exposure < 0.05f || exposure > 1.0f) continue;
    const float g = out.at(1, c, 1);
    EXPECT_LT(std::max(std::fabs(out.at(1, c, 0) - g), std::fabs(out.at(1, c, 2) - g)), 0.04f)
        << "column " << c;
  }

  // A region of the picture rendered alone, at the whole picture's scale. The region has
  // no margin, so the couplers' inhibitor diffusion (a small fraction of a pixel at this
  // scale) reads other neighbours at its border: equal within 1e-4.
  const std::uint32_t x0 = 5, y0 = 2, w = 12, h = 5;
  ImageFrame crop(h, w, 3);
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) crop.at(r, c, k) = in.at(y0 + r, x0 + c, k);
  const ImageFrame part = render(*p, film, paper, crop);
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(part.at(r, c, k), out.at(y0 + r, x0 + c, k), 1e-4f);
}

// On the CPU every stage of the print runs by itself and keeps its own output: a
// render served from the paper's cache (the scanner changed) prints what a fresh
// pipeline prints; a change of print exposure bakes the enlarger's table anew at that
// exposure and renders what a fresh pipeline renders at it.
TEST(PrintChain, ThePrintStagesRunOneByOneAndAnExposureChangeRebakes) {
  auto stocks = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura");
  ASSERT_TRUE(stocks) << stocks.message();
  const auto& [film, paper] = *stocks;
  const ImageFrame in = test_picture();
  const auto run = [&](Pipeline& p, std::string* label = nullptr) {
    RunContext ctx = testing::chain_context(p, film, paper, kWidth, kHeight);
    auto out = p.run_stages(ctx, share_host(copy_frame(in)), FinishMode::Float);
    EXPECT_TRUE(out) << out.message();
    const auto& frame = std::get<FrameOutcome>(*out);
    if (label)
      for (const StageTiming& t : frame.timings) *label += t.label + "\n";
    return copy_frame(frame.frame->host());
  };
  auto p = create_pipeline(2);
  std::string labels;
  const ImageFrame printed = run(*p, &labels);
  for (const char* stage :
       {"Stage 8: Enlarger Projection\n", "Stage 9: Paper Development\n", "Stage 10: Scanner Conversion\n"})
    EXPECT_NE(labels.find(stage), std::string::npos) << stage << labels;
  std::uint64_t key =
      source_key(kHeight, kWidth, 0, 0, {1.0f, 1.0f, 1.0f}, film->info.stock, paper->info.stock, 0);
  for (const auto& stage : p->stages()) {
    key = stage->chain_key(key);
    if (!stage->is_noop()) {
      EXPECT_TRUE(stage->cache_contains(key)) << stage->name();
    }
  }

  p->stage_settings<ScannerSettings>().tone_contrast = 1.3f;
  p->hand_settings(*p->snapshot());
  const ImageFrame rescanned = run(*p);
  auto fresh_scan = create_pipeline(2);
  fresh_scan->stage_settings<ScannerSettings>().tone_contrast = 1.3f;
  fresh_scan->hand_settings(*fresh_scan->snapshot());
  EXPECT_EQ(run(*fresh_scan), rescanned);
  EXPECT_NE(rescanned, printed);
  p->stage_settings<ScannerSettings>().tone_contrast = 1.0f;

  p->stage_settings<EnlargerSettings>().print_exposure = 1.4f;
  p->hand_settings(*p->snapshot());
  ::testing::internal::CaptureStderr();
  const ImageFrame brighter = run(*p);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[Stage 8 LUT] Generating"), std::string::npos) << said;
  auto fresh = create_pipeline(2);
  fresh->stage_settings<EnlargerSettings>().print_exposure = 1.4f;
  fresh->hand_settings(*fresh->snapshot());
  EXPECT_EQ(run(*fresh), brighter);
  EXPECT_NE(brighter, printed);
}

// On the CPU the exposure stage and the spectral table run one after the other, each
// keeping its output: the run gives, bit for bit, what the two stages give by
// themselves, with the roll-off towards a clip white.
TEST(PrintChain, TheExposureAndTheSpectralTableRunOneAfterTheOther) {
  auto stocks = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura");
  ASSERT_TRUE(stocks) << stocks.message();
  const auto& [film, paper] = *stocks;
  ImageFrame in = test_picture();
  in.at(2, 3, 1) = std::numeric_limits<float>::quiet_NaN();
  auto p = create_pipeline(2);
  p->stage_settings<ExposureSettings>().input_ev = 0.6f;
  p->hand_settings(*p->snapshot());
  RunContext ctx = testing::chain_context(*p, film, paper, kWidth, kHeight);
  ctx.wb_multipliers[0] = 1.3f;
  ctx.wb_multipliers[2] = 0.7f;
  ctx.clip_white = std::array<float, 3>{2.0f, 1.6f, 1.8f};
  auto out = p->run_stages(ctx, share_host(copy_frame(in)), FinishMode::Float);
  ASSERT_TRUE(out) << out.message();
  const Timings& timings = std::get<FrameOutcome>(*out).timings;
  ASSERT_GE(timings.size(), 5u);
  EXPECT_EQ(timings[0].label, "Stage 1: Exposure Adjustment");
  EXPECT_EQ(timings[4].label, "Stage 2: Spectral Upsampling");

  Stage* exposure = nullptr;
  Stage* spectral = nullptr;
  for (auto& stage : p->stages()) {
    if (dynamic_cast<ExposureStage*>(stage.get())) exposure = stage.get();
    if (dynamic_cast<SpectralStage*>(stage.get())) spectral = stage.get();
  }
  ASSERT_TRUE(exposure && spectral);
  // The run's own outputs of both stages sit in their caches.
  std::uint64_t key =
      source_key(kHeight, kWidth, 0, 0, {1.3f, 1.0f, 0.7f}, film->info.stock, paper->info.stock, 0);
  key = HashStream().u64(key).f32(2.0f).f32(1.6f).f32(1.8f).finish();
  std::vector<std::uint64_t> keys;
  for (const auto& stage : p->stages()) keys.push_back(key = stage->chain_key(key));
  EXPECT_TRUE(exposure->cache_contains(keys[0]));
  EXPECT_TRUE(spectral->cache_contains(keys[4]));
  exposure->clear_output_cache();
  spectral->clear_output_cache();
  auto exposed = exposure->process(ctx, StageFrame(copy_frame(in)), 101, Carry{});
  ASSERT_TRUE(exposed) << exposed.message();
  auto staged = spectral->process(ctx, **exposed, 102, Carry{});
  ASSERT_TRUE(staged) << staged.message();
  auto again = create_pipeline(2);
  again->stage_settings<ExposureSettings>().input_ev = 0.6f;
  again->hand_settings(*again->snapshot());
  RunContext ctx2 = testing::chain_context(*again, film, paper, kWidth, kHeight);
  ctx2.wb_multipliers[0] = 1.3f;
  ctx2.wb_multipliers[2] = 0.7f;
  ctx2.clip_white = ctx.clip_white;
  auto kept = again->run_stages(ctx2, share_host(copy_frame(in)), FinishMode::Float);
  ASSERT_TRUE(kept) << kept.message();
  auto cached = again->stages()[4]->cache_handle()->get(keys[4]);
  ASSERT_TRUE(cached);
  const ImageFrame& expected = (*staged)->host();
  const ImageFrame& got = cached->host();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got.data()[i]), std::bit_cast<std::uint32_t>(expected.data()[i]))
        << i;
}

// A run handed its picture, with no stage output kept (as a one-shot render runs),
// writes its pointwise stages over the frames it alone holds and renders what a run
// over a shared picture renders, bit for bit.
TEST(PrintChain, ARunOverItsOwnPictureRendersAsOneOverASharedPicture) {
  auto stocks = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura");
  ASSERT_TRUE(stocks) << stocks.message();
  const auto& [film, paper] = *stocks;
  const ImageFrame in = test_picture();
  auto shared_run = create_pipeline(1);
  const ImageFrame expected = render(*shared_run, film, paper, in);
  auto p = create_pipeline(1);
  for (auto& stage : p->stages()) stage->cache_handle()->set_enabled(false);
  RunContext ctx = testing::chain_context(*p, film, paper, kWidth, kHeight);
  StageOutput picture = share_host(copy_frame(in));
  auto run = p->run_stages(ctx, std::move(picture), FinishMode::Float);
  ASSERT_TRUE(run) << run.message();
  EXPECT_EQ(std::get<FrameOutcome>(*run).frame->host(), expected);
}

// The pipeline's input RGB (the working space, linear ProPhoto RGB) of a CIE XYZ colour.
std::array<float, 3> input_rgb(const std::array<double, 3>& xyz) {
  const auto& to_srgb = gamut::xyz_to_srgb_matrix();
  std::array<double, 3> srgb{};
  for (int r = 0; r < 3; ++r)
    srgb[r] = to_srgb[r][0] * xyz[0] + to_srgb[r][1] * xyz[1] + to_srgb[r][2] * xyz[2];
  std::array<float, 3> out{};
  for (int r = 0; r < 3; ++r) {
    const auto& row = spectral::kProPhotoFromRec709[r];
    out[r] = static_cast<float>(row[0] * srgb[0] + row[1] * srgb[1] + row[2] * srgb[2]);
  }
  return out;
}

std::array<double, 3> xyz_of_lab(double l, double a, double b) {
  constexpr double e = 6.0 / 29.0;
  const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  const auto f = [&](double t) { return t > e ? t * t * t : 3 * e * e * (t - 4.0 / 29.0); };
  return {0.95047 * f(fx), f(fy), 1.08883 * f(fz)};
}

// Ramps of one colour (CIELAB chroma 30 at lightness 60, four hues) stepped down by half
// stops on a mid-grey ground. The table shows each step's print lightness, chroma and
// hue turn from the scene hue. A print holds a colour's hue within 10 degrees either
// way as it darkens (a spread of 20); the synthetic stocks still spread light warm
// tones apart and draw dark ones together (orange turns yellower in its brightest step
// and redder in the shadows, 42 degrees from end to end; red the other way, 34) and
// turn a light blue towards cyan in its brightest steps (27), a green least (18). About
// half of those spreads is the couplers' inhibition between the negative's layers at
// their default strengths; the rest the stocks' curves, the paper's toe and the scan's
// gamut compression. Each ramp holds the spread it reaches now and stays within 26
// degrees of the scene hue, over the steps that print at L* 25 or lighter, so that a
// change that loses ground fails.
TEST(PrintChain, ConstantHueRampsKeepTheirHueIntoTheShadows) {
  auto stocks = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura");
  ASSERT_TRUE(stocks) << stocks.message();
  const auto& [film, paper] = *stocks;
  constexpr double kHues[] = {54, 0, 160, 250};
  constexpr double kHeldSpread[] = {40.0, 31.0, 19.0, 25.0};
  constexpr std::uint32_t kSteps = 14, kCell = 6;
  const std::uint32_t w = kSteps * kCell, h = (std::size(kHues) + 2) * kCell;
  ImageFrame in(h, w, 3);
  const auto ground = input_rgb(xyz_of_lab(50, 0, 0));
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) in.at(r, c, k) = ground[k];
  for (std::size_t i = 0; i < std::size(kHues); ++i) {
    const double rad = kHues[i] * 3.14159265358979323846 / 180;
    const auto base = xyz_of_lab(60, 30 * std::cos(rad), 30 * std::sin(rad));
    for (std::uint32_t s = 0; s < kSteps; ++s) {
      const double gain = 1.5 * std::exp2(-0.5 * s);
      const auto rgb = input_rgb({base[0] * gain, base[1] * gain, base[2] * gain});
      for (std::uint32_t r = 0; r < kCell; ++r)
        for (std::uint32_t c = 0; c < kCell; ++c)
          for (int k = 0; k < 3; ++k) in.at((i + 1) * kCell + r, s * kCell + c, k) = rgb[k];
    }
  }
  auto p = create_pipeline(2);
  const ImageFrame out = render(*p, film, paper, in, w, h);
  std::ostringstream table;
  table << "hue   print L*/C*/turn from the scene hue, half a stop per step\n";
  for (std::size_t i = 0; i < std::size(kHues); ++i) {
    table << fmt::format("{:4.0f} ", kHues[i]);
    const double rad = kHues[i] * 3.14159265358979323846 / 180;
    const double scene_hue =
        tintaver::testing::lab_from_xyz(xyz_of_lab(60, 30 * std::cos(rad), 30 * std::sin(rad))).hue();
    double least = 1e9, most = -1e9;
    for (std::uint32_t s = 0; s < kSteps; ++s) {
      std::array<double, 3> code{};
      for (std::uint32_t r = 2; r < kCell - 2; ++r)
        for (std::uint32_t c = 2; c < kCell - 2; ++c)
          for (int k = 0; k < 3; ++k) code[k] += out.at((i + 1) * kCell + r, s * kCell + c, k) / 4.0;
      const auto lab = tintaver::testing::lab_from_srgb_code(code);
      const double turn = tintaver::testing::hue_turn(scene_hue, lab.hue());
      table << fmt::format(" {:3.0f}/{:2.0f}/{:+4.0f}", lab.l, lab.chroma(), turn);
      if (lab.l >= 25) {
        EXPECT_LE(std::fabs(turn), 26.0) << "hue " << kHues[i] << " step " << s << " at L* " << lab.l;
        least = std::min(least, turn);
        most = std::max(most, turn);
      }
    }
    table << fmt::format("  spread {:.1f}\n", most - least);
    EXPECT_LE(most - least, kHeldSpread[i]) << "hue " << kHues[i] << ": turns " << least << " .. " << most;
  }
  std::cout << table.str();
}

}  // namespace
}  // namespace tintaver::film_simulation

// Fused per-pixel chains: the chain kernel against the stages' CPU paths (f32 and
// f16), its limits and outputs, and the run loop's builder: labels, where the scan
// stops, the cache a chain's result lands in, a second run that dispatches nothing,
// the pick sink, the byte and texture finishes written by the chain itself, a
// render whose last frame is a pending step or whose last chain begins with one, a
// run of tables and curves composed into one baked table, and the run's input made
// resident on the device once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "film_data/profile.hpp"
#include "film_data/profile_store.hpp"
#include "film_simulation/pipeline.hpp"
#include "film_simulation/stages/bands/inspect.hpp"
#include "film_simulation/stages/colorize/colorize_stage.hpp"
#include "film_simulation/stages/density/couplers_device.hpp"
#include "film_simulation/stages/density/density_stage.hpp"
#include "film_simulation/stages/enlarger/enlarger_stage.hpp"
#include "film_simulation/stages/exposure/exposure_stage.hpp"
#include "film_simulation/stages/hdr/hdr_stage.hpp"
#include "film_simulation/stages/optical/optical_stage.hpp"
#include "film_simulation/stages/paper/paper_stage.hpp"
#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "film_simulation/stages/selective/selective_stage.hpp"
#include "film_simulation/stages/spectral/spectral_stage.hpp"
#include "gpu/chain.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/texture.hpp"
#include "support/chain_context.hpp"
#include "support/gpu_agreement.hpp"
#include "support/profile_fixture.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::size_t kHeight = 23, kWidth = 37;

// Colours across the display range, a few highlights above 1 among them.
float scene_value(std::size_t x, std::size_t y, std::size_t c) {
  const float t = static_cast<float>(x) / static_cast<float>(kWidth - 1);
  const float u = static_cast<float>(y) / static_cast<float>(kHeight - 1);
  const float base[3] = {0.02f + 0.9f * t, 0.05f + 0.5f * u, 0.3f * (1.0f - t) + 0.2f * u};
  return (x % 11 == 3) ? 2.5f * base[c] : base[c];
}

// Stages that each yield their per-pixel step: gains, the two colour fields, the
// spectral table and the optical boost.
std::unique_ptr<Stage> exposure_stage() {
  auto exposure = std::make_unique<ExposureStage>(1);
  exposure->settings().input_ev = 0.4f;
  exposure->settings().enable_auto = false;
  return exposure;
}
std::unique_ptr<Stage> selective_stage() {
  auto selective = std::make_unique<SelectiveStage>(2);
  selective->settings().enabled = true;
  selective->settings().bands.emplace_back();
  selective->settings().bands[0].qualifier.hue.reset();
  selective->settings().bands[0].chroma.v0 = selective->settings().bands[0].chroma.v1 = 0.5f;
  return selective;
}
std::unique_ptr<Stage> colorize_stage() {
  auto colorize = std::make_unique<ColorizeStage>(2);
  colorize->settings().enabled = true;
  colorize->settings().bands.emplace_back();
  return colorize;
}
std::unique_ptr<Stage> spectral_stage() {
  auto spectral = std::make_unique<SpectralStage>(2);
  spectral->settings().lut.resolution = LutResolution::Small;
  return spectral;
}
std::unique_ptr<Stage> optical_stage() {
  auto optical = std::make_unique<OpticalStage>(2);
  optical->settings().halation.boost_ev = 1.0f;
  return optical;
}

// The stages of the five-step example: gains, the two colour fields, the spectral
// table (HDR idle between), and the boost; film density after them takes no step,
// and with its couplers on asks the chain for a fork.
std::vector<std::unique_ptr<Stage>> example_stages(bool with_density, bool couplers = false) {
  std::vector<std::unique_ptr<Stage>> stages;
  stages.push_back(exposure_stage());
  stages.push_back(selective_stage());
  stages.push_back(colorize_stage());
  stages.push_back(std::make_unique<HdrStage>(2));
  stages.push_back(spectral_stage());
  stages.push_back(optical_stage());
  if (with_density) {
    auto density = std::make_unique<DensityStage>(2);
    density->settings().enable_dir = couplers;
    stages.push_back(std::move(density));
  }
  return stages;
}

std::unique_ptr<Pipeline> pipeline_of(std::vector<std::unique_ptr<Stage>> stages) {
  SettingsList settings;
  for (const auto& s : stages) settings.push_back(s->settings_any().clone_box());
  return std::make_unique<Pipeline>(std::move(stages), std::move(settings));
}

std::unique_ptr<Pipeline> example_pipeline(bool with_density, bool couplers = false) {
  return pipeline_of(example_stages(with_density, couplers));
}

RunContext film_context(const std::shared_ptr<gpu::GpuContext>& gpu) {
  RunContext ctx;
  ctx.control.gpu = gpu;
  ctx.profiles.film = std::make_shared<const film_data::Profile>(tintaver::testing::make_test_film());
  ctx.profiles.film_stock = "test";
  // The film density stage's inhibitor spreads over a few pixels at this scale (its
  // widest terms on a rung decimated by a few rows); the device's FIR and the CPU's
  // recursive filter part most where a kernel outgrows the frame, as a 92 px tail on
  // 37 px would.
  ctx.um_per_px = 40.0f;
  return ctx;
}

// The largest difference of b from a, and the largest relative to a's sample (at
// least 1e-3), with a's range.
float largest_difference(const ImageFrame& a, const ImageFrame& b, float& range, float* relative = nullptr) {
  float largest = 0, lo = INFINITY, hi = -INFINITY;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const float d = std::fabs(a.samples()[k] - b.samples()[k]);
    largest = std::max(largest, d);
    if (relative) *relative = std::max(*relative, d / std::max(std::fabs(a.samples()[k]), 1e-3f));
    lo = std::min(lo, a.samples()[k]);
    hi = std::max(hi, a.samples()[k]);
  }
  range = hi - lo;
  return largest;
}

// The largest difference of a device run's frame from the same stages run on the CPU
// (the run's context without its device), with the CPU frame's range; infinite, with
// a failure recorded, when either frame cannot be had.
float difference_from_cpu(Pipeline& cpu_stages, const RunContext& ctx, const StageOutput& input,
                          const FrameOutcome& device_run, float& range) {
  RunContext host_ctx = ctx;
  host_ctx.control.gpu = nullptr;
  auto reference = cpu_stages.run_stages(host_ctx, input, FinishMode::Float);
  auto got = frame_to_host(*device_run.frame);
  if (!reference || !got) {
    ADD_FAILURE() << (reference ? got.message() : reference.message());
    return INFINITY;
  }
  return largest_difference(std::get<FrameOutcome>(*reference).frame->host(), got->get(), range);
}

TEST(GpuChain, ListsBeyondTheSlotsAreRefusedWithTheirLength) {
  const auto of = [](std::initializer_list<gpu::StepKind> kinds) {
    std::vector<gpu::Step> steps;
    for (auto k : kinds) steps.push_back(gpu::Step{k});
    return gpu::check_chain(steps);
  };
  using K = gpu::StepKind;
  EXPECT_EQ(of({K::Gain, K::Table, K::Curves, K::Table, K::Curves, K::Boost}).message(),
            "a chain of 6 steps does not fit");
  EXPECT_EQ(of({K::Table, K::Table, K::Table}).message(), "a chain of 3 steps does not fit");
  EXPECT_EQ(of({K::Gain, K::Gain}).message(), "a chain of 2 steps does not fit");
  EXPECT_EQ(of({K::Selective, K::Selective}).message(), "a chain of 2 steps does not fit");
  EXPECT_TRUE(of({K::Gain, K::Selective, K::Colorize, K::Table, K::Boost}).ok());
  // One table a chain reads through a shaper: it takes the second slot.
  std::vector<gpu::Step> shaped{gpu::Step{K::Table}, gpu::Step{K::Table}};
  shaped[1].shaper = std::make_shared<const gpu::TableShaper>();
  EXPECT_TRUE(gpu::check_chain(shaped).ok());
  shaped[0].shaper = shaped[1].shaper;
  EXPECT_EQ(gpu::check_chain(shaped).message(), "a chain of 2 steps does not fit");
}

// The byte output writes the byte finish's levels with alpha 255; the texture
// output holds the same bytes with alpha 255 (1.0). Samples that are not numbers or
// infinite among them end as the byte finish has them.
TEST(GpuChain, BytesAndTextureCarryTheByteFinish) {
  TINTAVER_GPU_OR_FAIL(gpu);
  ImageFrame input = testing::agreement_fixture(kHeight, kWidth, scene_value);
  const float inf = std::numeric_limits<float>::infinity();
  input.at(0, 0, 0) = std::nanf("");
  input.at(0, 1, 1) = inf;
  input.at(0, 2, 2) = -inf;
  input.at(1, 0, 0) = -0.0f;
  auto device = gpu::upload_frame(*gpu, input.samples(), kHeight, kWidth, 3, false);
  ASSERT_TRUE(device);
  gpu::Step gain{gpu::StepKind::Gain};
  gain.values = {1.5f, 0.7f, 1.0f, 0.0f};
  gpu::Step boost{gpu::StepKind::Boost};
  boost.values = {0.5f, 2.0f, 3.0f, 0.1f};
  const std::vector<gpu::Step> steps{gain, boost};
  auto frame = gpu::run_pointwise_chain(*gpu, **device, steps);
  ASSERT_TRUE(frame);
  auto want = quantise_to_bytes(StageFrame(*frame));
  auto bytes = gpu::run_pointwise_chain_bytes(*gpu, **device, steps);
  ASSERT_TRUE(want && bytes);
  EXPECT_EQ(*bytes, want->pixels);
  auto texture = gpu::run_pointwise_chain_texture(*gpu, **device, steps);
  ASSERT_TRUE(texture) << texture.message();
  const auto level = gpu::read_texture_level(**texture, 0);
  EXPECT_EQ(PictureBytes(level.begin(), level.end()), want->pixels);
  for (std::size_t p = 3; p < want->pixels.size(); p += 4) ASSERT_EQ(want->pixels[p], 255);
}

// A pending step runs once, on first need, and a chain that begins with it takes it
// over as its first step.
TEST(GpuChain, PendingStepRunsOnceOnFirstNeed) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const ImageFrame input = testing::agreement_fixture(kHeight, kWidth, scene_value);
  auto device = gpu::upload_frame(*gpu, input.samples(), kHeight, kWidth, 3, false);
  ASSERT_TRUE(device);
  gpu::Step gain{gpu::StepKind::Gain};
  gain.values = {2.0f, 0.5f, 1.0f, 0.0f};
  const StageFrame pending(gpu::make_pending(gain, *device));
  EXPECT_EQ(pending.height(), kHeight);
  EXPECT_EQ(pending.width(), kWidth);
  auto first = frame_on_device(pending, *gpu, false);
  auto again = frame_on_device(pending, *gpu, false);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*first, *again);
  auto host = frame_to_host(pending);
  ASSERT_TRUE(host);
  for (std::size_t k = 0; k < input.size(); ++k)
    ASSERT_EQ(host->get().samples()[k], input.samples()[k] * gain.values[k % 3]) << k;
}

// The run loop's builder on the Part's example: one chain of five steps stored in the
// optical stage's cache with its label, the same frame as the CPU run, and nothing
// dispatched on a second identical run.
TEST(GpuFusedChain, TheFiveStepExampleFusesAndIsFoundAgain) {
  TINTAVER_GPU_OR_FAIL(gpu);
  auto pipeline = example_pipeline(true);
  const RunContext ctx = film_context(gpu);
  const StageOutput input = share_host(testing::agreement_fixture(kHeight, kWidth, scene_value));
  auto run = pipeline->run_stages(ctx, input, FinishMode::Float);
  ASSERT_TRUE(run) << run.message();
  const FrameOutcome& fused = std::get<FrameOutcome>(*run);
  ASSERT_EQ(fused.timings.size(), 2u);
  EXPECT_EQ(fused.timings[0].label, "Stage 1: Exposure Adjustment (fused, 5 stages)");
  EXPECT_EQ(fused.timings[1].label, "Stage 6: Film Density");
  auto& stages = pipeline->stages();
  EXPECT_GT(stages[5]->cache_bytes(), 0u);
  for (std::size_t k = 1; k < 5; ++k) EXPECT_EQ(stages[k]->cache_bytes(), 0u) << stages[k]->name();

  float range = 0;
  const float largest = difference_from_cpu(*example_pipeline(true), ctx, input, fused, range);
  std::printf("  fused run against the CPU run: largest %.3g of range %.3g\n", largest, range);
  // The film density stage after the chain spreads its inhibitor with the device's
  // FIR where the CPU runs its recursive filter: its measured share of the bound.
  EXPECT_LE(largest, 3e-3f * range);

  auto second = pipeline->run_stages(ctx, input, FinishMode::Float);
  ASSERT_TRUE(second);
  EXPECT_EQ(std::get<FrameOutcome>(*second).timings[0].label,
            "Stage 1: Exposure Adjustment (fused, 5 stages)");
  EXPECT_EQ(gpu->counters().submissions.load(), 0u);
}

// A pick sink stops the scan before the selective stage: the exposure stage runs by
// itself, and the chain starts after the inspected stage.
TEST(GpuFusedChain, APickSinkStopsTheScanBeforeTheInspectedStage) {
  TINTAVER_GPU_OR_FAIL(gpu);
  auto pipeline = example_pipeline(true);
  RunContext ctx = film_context(gpu);
  ctx.slots.pick_sink = std::make_shared<PickSink>();
  auto run = pipeline->run_stages(ctx, share_host(testing::agreement_fixture(kHeight, kWidth, scene_value)),
                                  FinishMode::Float);
  ASSERT_TRUE(run) << run.message();
  const Timings& t = std::get<FrameOutcome>(*run).timings;
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[0].label, "Stage 1: Exposure Adjustment");
  EXPECT_EQ(t[1].label, "Stage 1.5: Selective");
  EXPECT_EQ(t[2].label, "Stage 1.6: Colorize (fused, 3 stages)");
  EXPECT_TRUE(ctx.slots.pick_sink->latest());
}

// A chain that reaches the end writes the caller's form itself: bytes within a level
// of the CPU render with alpha 255, and the display texture holding those bytes.
TEST(GpuFusedChain, AChainReachingTheEndFinishesTheRender) {
  TINTAVER_GPU_OR_FAIL(gpu);
  auto pipeline = example_pipeline(false);
  const RunContext ctx = film_context(gpu);
  const StageOutput input = share_host(testing::agreement_fixture(kHeight, kWidth, scene_value));
  auto run = pipeline->run_stages(ctx, input, FinishMode::Bytes);
  ASSERT_TRUE(run) << run.message();
  const auto& finished = std::get<FinishedOutcome>(*run);
  ASSERT_EQ(finished.timings.size(), 1u);
  EXPECT_EQ(finished.timings[0].label, "Stage 1: Exposure Adjustment (fused, 5 stages, finished)");
  const Rgba8& bytes = std::get<Rgba8>(finished.output);
  EXPECT_EQ(bytes.width, kWidth);
  EXPECT_EQ(bytes.height, kHeight);

  RunContext host_ctx = ctx;
  host_ctx.control.gpu = nullptr;
  auto reference = example_pipeline(false)->finish_bytes(host_ctx, input);
  ASSERT_TRUE(reference);
  ASSERT_EQ(reference->pixels.size(), bytes.pixels.size());
  int worst = 0;
  for (std::size_t p = 0; p < bytes.pixels.size(); ++p) {
    if (p % 4 == 3) {
      ASSERT_EQ(bytes.pixels[p], 255);
    }
    worst = std::max(worst, std::abs(int(bytes.pixels[p]) - int(reference->pixels[p])));
  }
  EXPECT_LE(worst, 1);

  auto texture = pipeline->finish_texture(ctx, input);
  ASSERT_TRUE(texture) << texture.message();
  const auto& display = std::get<std::shared_ptr<DisplayTexture>>(*texture);
  const auto level = gpu::read_texture_level(*display->target, 0);
  EXPECT_EQ(PictureBytes(level.begin(), level.end()), bytes.pixels);
}

// The scan stops before a step the list could not hold: a second gain, a third
// table, a sixth step. The stage that stopped it then runs by itself.
TEST(GpuFusedChain, AStepThatDoesNotFitEndsTheChainBeforeItsStage) {
  TINTAVER_GPU_OR_FAIL(gpu);
  using Make = std::unique_ptr<Stage> (*)();
  struct Case {
    const char* what;
    std::vector<Make> stages;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"a second gain",
       {exposure_stage, selective_stage, exposure_stage},
       {"Stage 1: Exposure Adjustment (fused, 2 stages)", "Stage 1: Exposure Adjustment"}},
      {"a third table",
       {spectral_stage, spectral_stage, spectral_stage},
       {"Stage 2: Spectral Upsampling (fused, 2 stages)", "Stage 2: Spectral Upsampling"}},
      {"a sixth step",
       {exposure_stage, selective_stage, colorize_stage, spectral_stage, optical_stage, spectral_stage},
       {"Stage 1: Exposure Adjustment (fused, 5 stages)", "Stage 2: Spectral Upsampling"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<Stage>> stages;
    for (Make make : c.stages) stages.push_back(make());
    auto run = pipeline_of(std::move(stages))
                   ->run_stages(film_context(gpu),
                                share_host(testing::agreement_fixture(kHeight, kWidth, scene_value)),
                                FinishMode::Float);
    ASSERT_TRUE(run) << run.message();
    std::vector<std::string> labels;
    for (const StageTiming& t : std::get<FrameOutcome>(*run).timings) labels.push_back(t.label);
    EXPECT_EQ(labels, c.labels);
  }
}

// Film densities across the print's range.
float density_value(std::size_t x, std::size_t y, std::size_t c) {
  const float t = static_cast<float>(x) / static_cast<float>(kWidth - 1);
  const float u = static_cast<float>(y) / static_cast<float>(kHeight - 1);
  const float base[3] = {0.15f + 2.4f * t, 0.2f + 2.0f * u, 0.3f + 1.2f * t + 0.9f * (1.0f - u)};
  return base[c];
}

// The labels of the passes a run recorded, its timestamps begun and ended here.
std::vector<std::string> pass_labels(gpu::GpuContext& gpu, const std::function<void()>& run) {
  gpu.begin_frame_timestamps();
  run();
  auto frame = gpu.end_frame_timestamps();
  return frame ? frame->labels : std::vector<std::string>{};
}

// A float run of the pipeline and the labels of the passes it recorded.
struct RecordedRun {
  RunOutcome run = Error{""};
  std::vector<std::string> passes;
  std::size_t count(std::string_view label) const {
    return static_cast<std::size_t>(std::count(passes.begin(), passes.end(), label));
  }
};
RecordedRun recorded_run(gpu::GpuContext& gpu, Pipeline& pipeline, const RunContext& ctx,
                         const StageOutput& input) {
  RecordedRun r;
  r.passes = pass_labels(gpu, [&] { r.run = pipeline.run_stages(ctx, input, FinishMode::Float); });
  return r;
}

// The print's table, curves and scanner table run in one chain pass: the enlarger's
// table, baked on the device at the print exposure, and the scanner's table through
// the paper's curves folded into its input mapping, the two composed into one table on
// a uniform 121-point grid by the "chain bake". A change of print exposure bakes the
// enlarger's table and the composition anew and renders what the CPU renders at it
// within what the grid gives.
TEST(GpuFusedChain, ThePrintChainReadsItsTablesInOnePass) {
  TINTAVER_GPU_OR_FAIL(gpu);
  ASSERT_TRUE(gpu->has_timestamps());
  auto stocks = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura");
  ASSERT_TRUE(stocks) << stocks.message();
  const auto& [film, paper] = *stocks;
  auto full = create_pipeline(1);
  RunContext ctx = testing::chain_context(*full, film, paper, kWidth, kHeight);
  ctx.control.gpu = gpu;
  const auto print_stages = [](float print_exposure) {
    std::vector<std::unique_ptr<Stage>> stages;
    stages.push_back(std::make_unique<EnlargerStage>(2));
    stages.push_back(std::make_unique<PaperStage>(2));
    stages.push_back(std::make_unique<ScannerStage>(2));
    auto p = pipeline_of(std::move(stages));
    p->stage_settings<EnlargerSettings>().print_exposure = print_exposure;
    p->hand_settings(*p->snapshot());
    return p;
  };
  auto pipeline = print_stages(1.0f);
  const StageOutput input = share_host(testing::agreement_fixture(kHeight, kWidth, density_value));
  RecordedRun first = recorded_run(*gpu, *pipeline, ctx, input);
  ASSERT_TRUE(first.run) << first.run.message();
  const FrameOutcome& fused = std::get<FrameOutcome>(*first.run);
  ASSERT_EQ(fused.timings.size(), 1u);
  EXPECT_EQ(fused.timings[0].label, "Stage 8: Enlarger Projection (fused, 3 stages)");
  EXPECT_EQ(first.count("chain bake"), 1u);
  EXPECT_EQ(first.count("spectral bake"), 1u);
  EXPECT_EQ(first.count("pointwise chain"), 1u);
  float range = 0;
  const float largest = difference_from_cpu(*print_stages(1.0f), ctx, input, fused, range);
  std::printf("  print chain against the CPU: largest %.3g of range %.3g\n", largest, range);
  // The stages' own tables (PQ-spaced points, read tetrahedrally) give the CPU's
  // values; resampling their composition on the uniform 121-point grid moves
  // mid-tones by up to 5e-3 of the range.
  EXPECT_LE(largest, 6e-3f * range);

  pipeline->stage_settings<EnlargerSettings>().print_exposure = 1.4f;
  pipeline->hand_settings(*pipeline->snapshot());
  ::testing::internal::CaptureStderr();
  const RecordedRun brighter = recorded_run(*gpu, *pipeline, ctx, input);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(brighter.run) << brighter.run.message();
  EXPECT_NE(said.find("[Stage 8 LUT] Generating"), std::string::npos) << said;
  EXPECT_EQ(brighter.count("spectral bake"), 1u);
  EXPECT_EQ(brighter.count("chain bake"), 1u);
  EXPECT_EQ(brighter.count("pointwise chain"), 1u);
  const FrameOutcome& moved = std::get<FrameOutcome>(*brighter.run);
  float moved_range = 0;
  const float moved_largest = difference_from_cpu(*print_stages(1.4f), ctx, input, moved, moved_range);
  std::printf("  print chain at print exposure 1.4 against the CPU: largest %.3g of range %.3g\n",
              moved_largest, moved_range);
  EXPECT_LE(moved_largest, 6e-3f * moved_range);
  auto before = frame_to_host(*fused.frame), after = frame_to_host(*moved.frame);
  ASSERT_TRUE(before && after);
  float apart = 0;
  EXPECT_GT(largest_difference(before->get(), after->get(), apart), 1e-2f);
}

// The print chain's composed table is kept by the context under a key made of the
// composed steps' keys: a second render, of the same pipeline or of another one,
// bakes nothing, while a change of any composed stage's settings (the print
// exposure, the paper's chemistry, the scanner's tone) bakes it anew, and each render
// keeps to the CPU's within what the grid gives; an emptied context bakes again.
TEST(GpuFusedChain, TheComposedPrintTableIsKeptByItsKeyAndRebakedWhenAStageChanges) {
  TINTAVER_GPU_OR_FAIL(gpu);
  ASSERT_TRUE(gpu->has_timestamps());
  auto stocks = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura");
  ASSERT_TRUE(stocks) << stocks.message();
  const auto& [film, paper] = *stocks;
  auto full = create_pipeline(1);
  RunContext ctx = testing::chain_context(*full, film, paper, kWidth, kHeight);
  ctx.control.gpu = gpu;
  using Edit = std::function<void(Pipeline&)>;
  const auto print_stages = [](const Edit& edit) {
    std::vector<std::unique_ptr<Stage>> stages;
    stages.push_back(std::make_unique<EnlargerStage>(2));
    stages.push_back(std::make_unique<PaperStage>(2));
    stages.push_back(std::make_unique<ScannerStage>(2));
    auto p = pipeline_of(std::move(stages));
    edit(*p);
    p->hand_settings(*p->snapshot());
    return p;
  };
  const StageOutput input = share_host(testing::agreement_fixture(kHeight, kWidth, density_value));
  const auto check_run = [&](Pipeline& pipeline, const Edit& edit, std::size_t bakes) {
    const RecordedRun r = recorded_run(*gpu, pipeline, ctx, input);
    ASSERT_TRUE(r.run) << r.run.message();
    EXPECT_EQ(r.count("chain bake"), bakes);
    EXPECT_EQ(r.count("pointwise chain"), 1u);
    float range = 0;
    const float largest =
        difference_from_cpu(*print_stages(edit), ctx, input, std::get<FrameOutcome>(*r.run), range);
    // The uniform 121-point grid's resampling of the composition: largest with the
    // scanner's tone steepened, measured 7.3e-3 of the range.
    EXPECT_LE(largest, 8e-3f * range);
  };
  const Edit plain = [](Pipeline&) {};
  gpu->clear_composed_tables();
  auto pipeline = print_stages(plain);
  {
    SCOPED_TRACE("first render");
    check_run(*pipeline, plain, 1);
  }
  {
    SCOPED_TRACE("again, the stages' caches emptied");
    for (auto& stage : pipeline->stages()) stage->clear_cache();
    check_run(*pipeline, plain, 0);
  }
  {
    SCOPED_TRACE("another pipeline of the process");
    check_run(*print_stages(plain), plain, 0);
  }
  const std::pair<const char*, Edit> edits[] = {
      {"print exposure", [](Pipeline& p) { p.stage_settings<EnlargerSettings>().print_exposure = 1.4f; }},
      {"paper chemistry",
       [](Pipeline& p) { p.stage_settings<PaperSettings>().chemistry.gamma_factor = 1.2f; }},
      {"scanner tone", [](Pipeline& p) { p.stage_settings<ScannerSettings>().tone_contrast = 1.3f; }},
  };
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    pipeline = print_stages(plain);
    edit(*pipeline);
    pipeline->hand_settings(*pipeline->snapshot());
    check_run(*pipeline, edit, 1);
  }
  {
    SCOPED_TRACE("an emptied context");
    gpu->clear_composed_tables();
    pipeline = print_stages(plain);
    check_run(*pipeline, plain, 1);
  }
}

// The forked twin of the five-step example: film density with its couplers on asks
// for a fork, so the chain releases the inhibitor from its final values (averaged
// down bands for the blur's first decimation) and the stage runs on the chain's
// result without a release pass of its own; the chain's frame lands in the optical
// stage's cache and the render is the CPU's. A second identical run finds both.
TEST(GpuFusedChain, TheFiveStepExampleForksIntoFilmDensity) {
  TINTAVER_GPU_OR_FAIL(gpu);
  ASSERT_TRUE(gpu->has_timestamps());
  auto pipeline = example_pipeline(true, true);
  const RunContext ctx = film_context(gpu);
  const StageOutput input = share_host(testing::agreement_fixture(kHeight, kWidth, scene_value));
  const RecordedRun first = recorded_run(*gpu, *pipeline, ctx, input);
  ASSERT_TRUE(first.run) << first.run.message();
  const FrameOutcome& fused = std::get<FrameOutcome>(*first.run);
  ASSERT_EQ(fused.timings.size(), 1u);
  EXPECT_EQ(fused.timings[0].label,
            "Stage 1: Exposure Adjustment (fused, 5 stages, forked into Stage 6: Film Density)");
  EXPECT_EQ(first.count("pointwise chain (banded)"), 1u);
  EXPECT_EQ(first.count("decimate x"), 1u);
  EXPECT_EQ(first.count("dir release fused"), 0u);
  auto& stages = pipeline->stages();
  EXPECT_GT(stages[5]->cache_bytes(), 0u);
  EXPECT_GT(stages[6]->cache_bytes(), 0u);

  float range = 0;
  const float largest = difference_from_cpu(*example_pipeline(true, true), ctx, input, fused, range);
  std::printf("  forked run against the CPU run: largest %.3g of range %.3g\n", largest, range);
  EXPECT_LE(largest, 3e-3f * range);

  auto second = pipeline->run_stages(ctx, input, FinishMode::Float);
  ASSERT_TRUE(second);
  const Timings& again = std::get<FrameOutcome>(*second).timings;
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].label, "Stage 1: Exposure Adjustment (fused, 5 stages)");
  EXPECT_EQ(again[1].label, "Stage 6: Film Density");
  EXPECT_EQ(gpu->counters().submissions.load(), 0u);
}

// The fork through `main` and through `main_banded` (23 rows in bands of 4, the last
// of 3): the same frame and release bit for bit, the release that of the release
// pass over the chain's frame, and band means that are the means of the rows each
// band covers. An empty list with a fork passes the input through with its release.
TEST(GpuChain, MainAndBandedForksAgree) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const RunContext ctx = film_context(gpu);
  auto stages = example_stages(false);
  std::vector<gpu::Step> steps;
  for (auto& stage : stages) {
    if (stage->is_noop()) continue;
    EXPECT_TRUE(stage->prepare(ctx));
    steps.push_back(*stage->pointwise_op(ctx, *gpu));
  }
  ASSERT_EQ(steps.size(), 5u);
  DensityStage density(2);
  EXPECT_TRUE(density.prepare(ctx));
  auto fork = density.lut_form(ctx, *gpu);
  ASSERT_TRUE(fork);
  EXPECT_GE(fork->rows, 2u);
  const ImageFrame input = testing::agreement_fixture(kHeight, kWidth, scene_value);
  auto device = gpu::upload_frame(*gpu, input.samples(), kHeight, kWidth, 3, false);
  ASSERT_TRUE(device);
  const auto host = [](const std::shared_ptr<gpu::DeviceFrame>& f) { return *gpu::read_back_frame(*f); };
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "no steps" : "five steps");
    const std::vector<gpu::Step> list = empty ? std::vector<gpu::Step>{} : steps;
    gpu::Fork plain = *fork, banded = *fork;
    plain.rows = 1;
    banded.rows = 4;
    auto a = gpu::run_pointwise_chain_output(*gpu, **device, list, plain);
    auto b = gpu::run_pointwise_chain_output(*gpu, **device, list, banded);
    ASSERT_TRUE(a && b) << a.message() << b.message();
    EXPECT_FALSE(a->band_means);
    ASSERT_TRUE(b->band_means);
    const std::vector<float> frame = host(a->frame), release = host(a->release);
    EXPECT_EQ(host(b->frame), frame);
    EXPECT_EQ(host(b->release), release);
    if (empty) {
      EXPECT_EQ(frame, std::vector<float>(input.samples().begin(), input.samples().end()));
    }
    EXPECT_EQ(host(dir_release_fused_gpu(*gpu, *a->frame, *fork->curves, fork->release)), release);
    // The plain release of the densities the curves develop gives the same field.
    auto developed = gpu::apply_curves_gpu(*gpu, *a->frame, *fork->curves, gpu::CurveInput::Log10);
    ASSERT_TRUE(developed) << developed.message();
    EXPECT_EQ(host(dir_release_gpu(*gpu, **developed, fork->release)), release);
    const gpu::DeviceFrame& means = *b->band_means;
    ASSERT_EQ(means.height, 6u);
    ASSERT_EQ(means.width, kWidth);
    const std::vector<float> got = host(b->band_means);
    for (std::size_t band = 0; band < 6; ++band)
      for (std::size_t x = 0; x < kWidth; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
          float sum = 0;
          std::size_t rows = 0;
          for (std::size_t y = band * 4; y < std::min<std::size_t>(band * 4 + 4, kHeight); ++y, ++rows)
            sum += release[(y * kWidth + x) * 3 + c];
          const float want = sum / static_cast<float>(rows);
          ASSERT_NEAR(got[(band * kWidth + x) * 3 + c], want, 1e-6f * std::fabs(want)) << band << " " << x;
        }
  }
  std::vector<gpu::Step> two_curves(2, gpu::Step{gpu::StepKind::Curves});
  EXPECT_EQ(gpu::run_pointwise_chain_output(*gpu, **device, two_curves, *fork).message(),
            "a chain of 2 steps does not fit");
}

// The largest difference between two RGBA images' bytes, alpha checked to be 255.
int largest_byte_difference(const PictureBytes& got, const PictureBytes& want) {
  EXPECT_EQ(got.size(), want.size());
  int worst = 0;
  for (std::size_t p = 0; p < std::min(got.size(), want.size()); ++p) {
    if (p % 4 == 3) {
      EXPECT_EQ(got[p], 255) << p;
    }
    worst = std::max(worst, std::abs(int(got[p]) - int(want[p])));
  }
  return worst;
}

// The bytes of a texture finish: the display texture's first level, or the bytes it
// fell back to.
PictureBytes texture_finish_bytes(const std::variant<Rgba8, std::shared_ptr<DisplayTexture>>& finished) {
  if (const auto* bytes = std::get_if<Rgba8>(&finished)) {
    ADD_FAILURE() << "the texture finish gave bytes";
    return bytes->pixels;
  }
  const auto level = gpu::read_texture_level(*std::get<std::shared_ptr<DisplayTexture>>(finished)->target, 0);
  return PictureBytes(level.begin(), level.end());
}

// The five-step example ends in the film density stage, whose curve read is left
// pending: the byte finish runs it and quantises on the device, the texture finish
// runs it into the display texture, and both give the CPU render's bytes (each finish
// on a pipeline of its own, so that neither finds the step already run), in f32 and
// in f16.
TEST(GpuFusedChain, ARenderEndingInAPendingStepFinishesAsTheCpuRender) {
  TINTAVER_GPU_OR_FAIL(gpu);
  const StageOutput input = share_host(testing::agreement_fixture(kHeight, kWidth, scene_value));
  RunContext host_ctx = film_context(gpu);
  host_ctx.control.gpu = nullptr;
  auto reference = example_pipeline(true)->finish_bytes(host_ctx, input);
  ASSERT_TRUE(reference) << reference.message();
  for (const bool half : {false, true}) {
    SCOPED_TRACE(half ? "f16" : "f32");
    RunContext ctx = film_context(gpu);
    ctx.control.half_precision = half;
    auto run = example_pipeline(true)->run_stages(ctx, input, FinishMode::Float);
    ASSERT_TRUE(run) << run.message();
    const FrameOutcome& frame = std::get<FrameOutcome>(*run);
    ASSERT_EQ(frame.frame->kind(), StageFrame::Kind::Pending);
    EXPECT_EQ(frame.timings.back().label, "Stage 6: Film Density");

    // The five-step chain, then the pending step run by the byte finish and quantised.
    Result<Rgba8> bytes = Error{""};
    const auto byte_passes =
        pass_labels(*gpu, [&] { bytes = example_pipeline(true)->finish_bytes(ctx, input); });
    ASSERT_TRUE(bytes) << bytes.message();
    EXPECT_EQ(byte_passes, (std::vector<std::string>{"pointwise chain", "pointwise chain", "quantise"}));
    EXPECT_EQ(bytes->width, kWidth);
    EXPECT_EQ(bytes->height, kHeight);
    const int worst = largest_byte_difference(bytes->pixels, reference->pixels);
    std::printf("  %s render ending in a pending step against the CPU: largest %d levels\n",
                half ? "f16" : "f32", worst);
    // A level where a value sits at a level's edge: f32 runs the CPU's arithmetic up
    // to the order of its sums, and f16's 11 significant bits move a density by
    // about 1e-4, a fortieth of a level.
    EXPECT_LE(worst, 1);

    Result<std::variant<Rgba8, std::shared_ptr<DisplayTexture>>> texture = Error{""};
    const auto texture_passes =
        pass_labels(*gpu, [&] { texture = example_pipeline(true)->finish_texture(ctx, input); });
    ASSERT_TRUE(texture) << texture.message();
    ASSERT_GE(texture_passes.size(), 3u);
    EXPECT_EQ(texture_passes[2], "quantise to texture");
    EXPECT_EQ(texture_finish_bytes(*texture), bytes->pixels);
  }
}

// The print stages after the film density stage make a chain that begins with its
// pending curve read and reaches the end of the pipeline: the chain itself writes the
// bytes and the display texture, near the CPU render, with the couplers off (the
// curves read in `Log10`) and on (in `Log10Less`, against the spread inhibitor).
TEST(GpuFusedChain, AChainBeginningWithAPendingStepFinishesTheRender) {
  TINTAVER_GPU_OR_FAIL(gpu);
  auto stocks = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura");
  ASSERT_TRUE(stocks) << stocks.message();
  const auto& [film, paper] = *stocks;
  const StageOutput input = share_host(testing::agreement_fixture(kHeight, kWidth, scene_value));
  for (const bool couplers : {false, true}) {
    SCOPED_TRACE(couplers ? "couplers on" : "couplers off");
    const auto print_pipeline = [&] {
      std::vector<std::unique_ptr<Stage>> stages;
      auto density = std::make_unique<DensityStage>(2);
      density->settings().enable_dir = couplers;
      stages.push_back(std::move(density));
      stages.push_back(std::make_unique<EnlargerStage>(2));
      stages.push_back(std::make_unique<PaperStage>(2));
      stages.push_back(std::make_unique<ScannerStage>(2));
      return pipeline_of(std::move(stages));
    };
    auto full = create_pipeline(1);
    RunContext ctx = testing::chain_context(*full, film, paper, kWidth, kHeight);
    ctx.control.gpu = gpu;
    RunContext host_ctx = ctx;
    host_ctx.control.gpu = nullptr;
    auto reference = print_pipeline()->finish_bytes(host_ctx, input);
    ASSERT_TRUE(reference) << reference.message();

    RunOutcome run = Error{""};
    const auto passes =
        pass_labels(*gpu, [&] { run = print_pipeline()->run_stages(ctx, input, FinishMode::Bytes); });
    ASSERT_TRUE(run) << run.message();
    // The pending step is not run by itself: it is the chain's first step.
    EXPECT_EQ(std::count(passes.begin(), passes.end(), "pointwise chain"), 0);
    EXPECT_EQ(std::count(passes.begin(), passes.end(), "pointwise chain (bytes)"), 1);
    const auto& finished = std::get<FinishedOutcome>(*run);
    ASSERT_EQ(finished.timings.size(), 2u);
    EXPECT_EQ(finished.timings[0].label, "Stage 6: Film Density");
    EXPECT_EQ(finished.timings[1].label, "Stage 8: Enlarger Projection (fused, 3 stages, finished)");
    const Rgba8& bytes = std::get<Rgba8>(finished.output);
    const int worst = largest_byte_difference(bytes.pixels, reference->pixels);
    std::printf("  pending chain's bytes against the CPU render: largest %d levels\n", worst);
    // The print's three tables and curves compose on a uniform grid (5e-3 of the
    // range at most, see above); with the couplers the device spreads the inhibitor
    // with its FIR where the CPU runs its recursive filter.
    EXPECT_LE(worst, couplers ? 2 : 1);

    auto texture = print_pipeline()->finish_texture(ctx, input);
    ASSERT_TRUE(texture) << texture.message();
    EXPECT_EQ(texture_finish_bytes(*texture), bytes.pixels);
  }
}

// The run's input goes to the device once, by identity: once the stages' outputs are
// cached, a run over the same host input submits nothing, while one over an equal
// copy submits its upload; a device input at the other precision is converted
// ("precision convert") once and then found again.
TEST(GpuRunLoop, TheInputBecomesResidentOnceByIdentity) {
  TINTAVER_GPU_OR_FAIL(gpu);
  ASSERT_TRUE(gpu->half_precision() && gpu->has_timestamps());
  RunContext ctx = film_context(gpu);
  ctx.control.half_precision = true;
  auto pipeline = example_pipeline(false);
  const ImageFrame fixture = testing::agreement_fixture(kHeight, kWidth, scene_value);
  const StageOutput host = share_host(copy_frame(fixture));
  const auto submitted_by = [&](const StageOutput& input) {
    const std::uint64_t before = gpu->submitted();
    EXPECT_TRUE(pipeline->run_stages(ctx, input, FinishMode::Float));
    return gpu->submitted() - before;
  };
  EXPECT_GE(submitted_by(host), 2u);  // the upload and the chain
  EXPECT_EQ(submitted_by(host), 0u);
  EXPECT_EQ(submitted_by(share_host(copy_frame(fixture))), 1u);

  auto f32 = gpu::upload_frame(*gpu, fixture.samples(), kHeight, kWidth, 3, false);
  ASSERT_TRUE(f32);
  const StageOutput device = std::make_shared<const StageFrame>(*f32);
  const auto converts = [&] {
    const auto passes =
        pass_labels(*gpu, [&] { ASSERT_TRUE(pipeline->run_stages(ctx, device, FinishMode::Float)); });
    return std::count(passes.begin(), passes.end(), "precision convert");
  };
  EXPECT_EQ(converts(), 1);
  EXPECT_EQ(converts(), 0);
}

}  // namespace
}  // namespace tintaver::film_simulation

// The capture stages (exposure, selective, colorize, HDR compression) and the
// automatic meter over a 24-megapixel frame, cold and warm, with each stage's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "film_simulation/autoexposure.hpp"
#include "film_simulation/stages/colorize/colorize_stage.hpp"
#include "film_simulation/stages/density/density_stage.hpp"
#include "film_simulation/stages/exposure/exposure_stage.hpp"
#include "film_simulation/stages/hdr/hdr_stage.hpp"
#include "film_simulation/stages/selective/selective_stage.hpp"

namespace tintaver::film_simulation {
namespace {

// Times four capture stages as a chain, plus the meter and film density, all on one synthetic
// frame built on first use and kept for the process. The stage benchmarks all go through
// capture_half, which decides whether a run meets fresh stage objects or ones that have already
// seen the same input. CaptureStages::run carries the frame and a running key from stage to stage
// and adds up seconds in an array owned by the caller. After the loop, report turns those sums
// into per-iteration counters. The film density and meter benchmarks call their functions directly
// and rely on the library's timer alone.
const ImageFrame& picture() {
  static const ImageFrame frame = [] {
    ImageFrame f(4000, 6000, 3);
    // 997 is prime and does not divide 7919, so samples pass through all 997 residues before
    // repeating, and neighbours differ widely: sample 0 is 0, sample 1 is 940/997 (about 0.94),
    // sample 2 is 883/997 (about 0.89). Values stay in [0, 1).
    for (std::size_t i = 0; i < f.size(); ++i) f.data()[i] = static_cast<float>((i * 7919) % 997) / 997.0f;
    return f;
  }();
  return frame;
}

struct CaptureStages {
  ExposureStage exposure{1};
  SelectiveStage selective{1};
  ColorizeStage colorize{1};
  HdrStage hdr{1};

  // Every stage acting: a live selective band, the default colorize band, HDR on.
  void make_active() {
    SelectiveSettings sel;
    sel.enabled = true;
    sel.bands.emplace_back();
    sel.bands[0].hue.v0 = sel.bands[0].hue.v1 = 20.0f;
    selective.set_settings(sel);
    ColorizeSettings col;
    col.enabled = true;
    col.bands.emplace_back();
    colorize.set_settings(col);
    HdrSettings hdr_on;
    hdr_on.enabled = true;
    hdr.set_settings(hdr_on);
  }

  // Runs the stages in order as the run loop does (no-op stages pass the frame on),
  // adding each stage's seconds to `seconds`.
  StageOutput run(const RunContext& ctx, StageOutput frame, double (&seconds)[4]) {
    // This order is both the processing order and the index into `seconds`, so it must match the
    // names array in report, or times appear under the wrong stage.
    Stage* stages[4] = {&exposure, &selective, &colorize, &hdr};
    std::uint64_t key = 1;
    for (int i = 0; i < 4; ++i) {
      // The key is advanced before the no-op check, so a skipped stage still takes part in the key
      // handed to the stages after it.
      key = stages[i]->chain_key(key);
      if (stages[i]->is_noop()) continue;
      // The clock starts before prepare, so a stage's time covers its preparation as well as its
      // processing. A skipped stage never gets here and its counter stays 0.
      const auto start = std::chrono::steady_clock::now();
      (void)stages[i]->prepare(ctx);
      frame = *stages[i]->process(ctx, *frame, key, Carry{});
      seconds[i] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return frame;
  }
};

void report(benchmark::State& state, const double (&seconds)[4]) {
  const char* names[4] = {"exposure_ms", "selective_ms", "colorize_ms", "hdr_ms"};
  // Sums of seconds become mean milliseconds: 0.06 s gathered over 3 iterations gives 0.06 * 1000
  // / 3 = 20 ms.
  for (int i = 0; i < 4; ++i)
    state.counters[names[i]] = benchmark::Counter(seconds[i] * 1e3 / static_cast<double>(state.iterations()));
}

void capture_half(benchmark::State& state, bool active, bool warm) {
  const StageOutput input = share_host(picture());
  RunContext ctx;
  ctx.auto_exposure_ev = 0.5f;
  double seconds[4] = {0, 0, 0, 0};
  auto stages = std::make_unique<CaptureStages>();
  if (active) stages->make_active();
  if (warm) {
    double ignored[4] = {0, 0, 0, 0};
    // The warming run writes its times to a throwaway array, so the counters cover only the
    // iterations that report divides by.
    stages->run(ctx, input, ignored);
  }
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      // Replacing the stages also destroys the previous set, so both happen while the timer is
      // paused. Settings go with the old objects, which is why make_active has to be called again.
      stages = std::make_unique<CaptureStages>();
      if (active) stages->make_active();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(stages->run(ctx, input, seconds));
  }
  report(state, seconds);
}

void BM_CaptureDefaultLookCold(benchmark::State& s) {
  capture_half(s, false, false);
}
void BM_CaptureDefaultLookWarm(benchmark::State& s) {
  capture_half(s, false, true);
}
void BM_CaptureAllActiveCold(benchmark::State& s) {
  capture_half(s, true, false);
}
void BM_CaptureAllActiveWarm(benchmark::State& s) {
  capture_half(s, true, true);
}
BENCHMARK(BM_CaptureDefaultLookCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CaptureDefaultLookWarm)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CaptureAllActiveCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CaptureAllActiveWarm)->Unit(benchmark::kMillisecond)->Iterations(5);

// A negative film whose three curves are gentle logistic steps.
std::shared_ptr<const film_data::Profile> bench_film() {
  auto p = std::make_shared<film_data::Profile>();
  p->info.stock = "bench_negative";
  const std::size_t n = 256;
  p->data.log_exposure.resize(n);
  p->data.density_curves = {n, 3, std::vector<float>(n * 3)};
  for (std::size_t i = 0; i < n; ++i) {
    // The axis runs evenly from -3 at i = 0 to 2 at i = 255; dividing by 255 rather than 256 puts
    // the last point exactly on 2.
    const float x = -3.0f + 5.0f * static_cast<float>(i) / 255.0f;
    p->data.log_exposure[i] = x;
    // All three channels get the same curve. It passes half its ceiling, 1.2, at x = -0.5 and goes
    // from about 0.29 at x = -3 to about 2.11 at x = 2, so neither end is flat.
    for (std::size_t c = 0; c < 3; ++c)
      p->data.density_curves(i, c) = 2.4f / (1.0f + std::exp(-0.8f * (x + 0.5f)));
  }
  return p;
}

// Film density with the default DIR couplers at the default film scale of a 24 MP
// picture (36 mm over 6000 px), decimated and full evaluation.
void BM_FilmDensity(benchmark::State& state) {
  RunContext ctx;
  ctx.profiles.film = bench_film();
  ctx.um_per_px = 36000.0f / 6000.0f;
  ctx.full_evaluation = state.range(0) == 1;
  const DensitySettings s;
  for (auto _ : state) benchmark::DoNotOptimize(film_density_on_cpu(ctx, s, picture()));
}
BENCHMARK(BM_FilmDensity)->Arg(0)->Arg(1)->ArgNames({"full"})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AutoExposure(benchmark::State& state) {
  const bool centre = state.range(0) == 1;
  for (auto _ : state) benchmark::DoNotOptimize(auto_exposure_ev(picture(), centre));
}
BENCHMARK(BM_AutoExposure)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"centre_weighted"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace tintaver::film_simulation

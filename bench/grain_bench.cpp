// Grain over a 24-megapixel frame of film densities: the synthesis for each draw law,
// and the stage cold (synthesis and mix) and warm (a new mix over the cached grain).
#include <benchmark/benchmark.h>

#include "film_data/profile_store.hpp"
#include "film_simulation/stages/grain/grain.hpp"
#include "film_simulation/stages/grain/grain_stage.hpp"
#include "support/grain_fixture.hpp"

namespace tintaver::film_simulation {
namespace {

// Built on the first call and kept until the process ends, so both benchmarks read one frame by
// reference.
const ImageFrame& densities() {
  static const ImageFrame frame = testing::ramp_frame(4000, 6000);
  return frame;
}

// The built-in film when the profiles are built in, else the small test film.
std::shared_ptr<const film_data::Profile> film() {
  // The lambda runs once. Its spelled-out return type lets both branches convert to the same
  // pointer to a const profile.
  static const std::shared_ptr<const film_data::Profile> f =
      []() -> std::shared_ptr<const film_data::Profile> {
    if (auto p = film_data::load_profile("kodak_vision3_500t"))
      return std::make_shared<film_data::Profile>(*p);
    return testing::grain_film();
  }();
  return f;
}

RunContext context() {
  RunContext ctx;
  ctx.profiles.film = film();
  // 36000 micrometres over 6000 columns gives 6 micrometres per pixel. The 6000 here and the pool
  // size below must follow the size used in densities().
  ctx.um_per_px = 36000.0f / 6000.0f;
  ctx.control.pool = std::make_shared<BufferPool>(4000, 6000);
  ctx.control.pool_lock = std::make_shared<std::mutex>();
  return ctx;
}

GrainSettings settings(GrainStatistics statistics) {
  GrainSettings s;
  s.enable_grain = true;
  s.grain_statistics = statistics;
  return s;
}

void synthesis(benchmark::State& state, GrainStatistics statistics) {
  const RunContext ctx = context();
  GrainStage stage(1);
  stage.set_settings(settings(statistics));
  // Each iteration passes the same upstream number, 1, so with caching on a repeat could be
  // answered from kept work instead of a new synthesis.
  stage.set_caching(false);
  (void)stage.prepare(ctx);
  for (auto _ : state) {
    auto out = stage.process(ctx, StageFrame(densities()), 1, {});
    if (!out) state.SkipWithError(out.message().c_str());
    benchmark::DoNotOptimize(out);
  }
}

void warm_mix(benchmark::State& state) {
  const RunContext ctx = context();
  GrainStage stage(1);
  stage.set_settings(settings(GrainStatistics::Gaussian));
  (void)stage.prepare(ctx);
  (void)stage.process(ctx, StageFrame(densities()), 1, {});
  // The untimed run above, at the default mix, fills the grain cache. Only the mix differs in
  // these settings, and prepare runs again to take them up before timing starts.
  GrainSettings half = settings(GrainStatistics::Gaussian);
  half.grain_mix = 0.5f;
  stage.set_settings(half);
  (void)stage.prepare(ctx);
  // The warm-up used number 1. Counting on from 2 gives each iteration an input the stage has not
  // seen, so it must mix again rather than return a finished output.
  std::uint64_t upstream = 2;
  for (auto _ : state) {
    auto out = stage.process(ctx, StageFrame(densities()), upstream++, {});
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK_CAPTURE(synthesis, gaussian_24mp, GrainStatistics::Gaussian)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(synthesis, fast_24mp, GrainStatistics::Fast)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(warm_mix)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tintaver::film_simulation

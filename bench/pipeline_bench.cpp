// Cold and warm runs of the twelve stages over a 24-megapixel frame.
#include <benchmark/benchmark.h>

#include "film_simulation/pipeline.hpp"

namespace tintaver::film_simulation {
namespace {

StageOutput bench_frame() {
  static StageOutput frame = [] {
    ImageFrame f(4000, 6000, 3);
    // Values climb from 0 to 996/997 and start over, staying below 1. Since 997 is not a multiple
    // of 3, each restart falls on a different channel from the last.
    for (std::size_t i = 0; i < f.size(); ++i) f.data()[i] = static_cast<float>(i % 997) / 997.0f;
    return share_host(std::move(f));
  }();
  return frame;
}

void BM_PipelineCold(benchmark::State& state) {
  auto input = bench_frame();
  for (auto _ : state) {
    // Created inside the loop, so each timed run starts from a new pipeline and pays for its
    // setup.
    auto pipeline = create_pipeline(1);
    RunContext ctx;
    auto out = pipeline->finish_float(ctx, input);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PipelineCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PipelineWarm(benchmark::State& state) {
  auto input = bench_frame();
  // One pipeline serves the untimed run and the timed ones, with the same context and input.
  auto pipeline = create_pipeline(1);
  RunContext ctx;
  (void)pipeline->finish_float(ctx, input);
  for (auto _ : state) {
    auto out = pipeline->finish_float(ctx, input);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PipelineWarm)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tintaver::film_simulation

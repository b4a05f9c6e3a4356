// A 24-megapixel picture through all twelve stages with the default look and the
// default stocks: cold (a new pipeline that bakes its tables) and warm (tables kept,
// outputs dropped), with each stage's time as a counter in milliseconds.
#include <benchmark/benchmark.h>

#include <cmath>

#include "support/chain_context.hpp"
#include "support/synthetic_stocks.hpp"
#include "film_data/profile_store.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;

const StageOutput& picture() {
  static const StageOutput frame = [] {
    ImageFrame f(kHeight, kWidth, 3);
    for (std::uint32_t r = 0; r < kHeight; ++r)
      for (std::uint32_t c = 0; c < kWidth; ++c)
        for (std::uint32_t k = 0; k < 3; ++k)
          f.at(r, c, k) = std::exp2(-7.0f + 9.0f * static_cast<float>((c * (k + 1) + r) % kWidth) / kWidth);
    return share_host(std::move(f));
  }();
  return frame;
}

// The default stocks, or synthetic ones where the built-in profiles are not shipped.
std::pair<film_data::SharedProfile, film_data::SharedProfile> stocks(benchmark::State& state) {
  if (auto pair = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura")) return *pair;
  state.SetLabel("synthetic stocks");
  return {testing::synthetic_stock("synthetic_negative", false), testing::synthetic_stock("synthetic_paper", true)};
}

void report_stages(benchmark::State& state, const Timings& timings) {
  for (const StageTiming& t : timings)
    state.counters[t.label] = static_cast<double>(t.elapsed.count()) / 1e6;
}

void run_once(benchmark::State& state, Pipeline& p, const RunContext& ctx) {
  auto run = p.run_stages(ctx, picture(), FinishMode::Float);
  if (!run) {
    state.SkipWithError(run.message().c_str());
    return;
  }
  report_stages(state, std::get<FrameOutcome>(*run).timings);
}

void BM_PrintChainCold(benchmark::State& state) {
  const auto [film, paper] = stocks(state);
  for (auto _ : state) {
    auto p = create_pipeline(1);
    const RunContext ctx = testing::chain_context(*p, film, paper, kWidth, kHeight);
    run_once(state, *p, ctx);
  }
}
BENCHMARK(BM_PrintChainCold)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PrintChainWarm(benchmark::State& state) {
  const auto [film, paper] = stocks(state);
  auto p = create_pipeline(1);
  const RunContext ctx = testing::chain_context(*p, film, paper, kWidth, kHeight);
  (void)p->run_stages(ctx, picture(), FinishMode::Float);
  for (auto _ : state) {
    for (auto& stage : p->stages()) stage->clear_output_cache();
    run_once(state, *p, ctx);
  }
}
BENCHMARK(BM_PrintChainWarm)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tintaver::film_simulation

// Pictures of 24 and 2 megapixels through all twelve stages with the default look and
// the default stocks: cold (a new pipeline that bakes its tables) and warm (tables
// kept, outputs dropped), a region of a quarter of the 24-megapixel picture, and the
// warm re-renders of the 2-megapixel preview after a print-exposure change and of a
// 3-megapixel draft after an input-exposure change and after a print-exposure change.
// Each run reports its stages' times in milliseconds and the process's peak resident
// memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <map>

#include "film_data/profile_store.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "support/chain_context.hpp"
#include "support/synthetic_stocks.hpp"

namespace tintaver::film_simulation {
namespace {

// A frame of exposures from 1/128 to 4 in ramps that differ by channel.
ImageFrame ramps(std::uint32_t width, std::uint32_t height) {
  ImageFrame f(height, width, 3);
  for (std::uint32_t r = 0; r < height; ++r)
    for (std::uint32_t c = 0; c < width; ++c)
      for (std::uint32_t k = 0; k < 3; ++k)
        f.at(r, c, k) = std::exp2(-7.0f + 9.0f * static_cast<float>((c * (k + 1) + r) % width) / width);
  return f;
}

// The picture of a size, made once.
const StageOutput& picture(std::uint32_t width, std::uint32_t height) {
  static std::map<std::pair<std::uint32_t, std::uint32_t>, StageOutput> made;
  StageOutput& frame = made[{width, height}];
  if (!frame) frame = share_host(ramps(width, height));
  return frame;
}

// The default stocks, or synthetic ones where the built-in profiles are not shipped.
std::pair<film_data::SharedProfile, film_data::SharedProfile> stocks(benchmark::State& state) {
  if (auto pair = film_data::load_profile_pair("kodak_gold_200", "kodak_supra_endura")) return *pair;
  state.SetLabel("synthetic stocks");
  return {testing::synthetic_stock("synthetic_negative", false),
          testing::synthetic_stock("synthetic_paper", true)};
}

void report(benchmark::State& state, const Timings& timings) {
  double total = 0;
  for (const StageTiming& t : timings) {
    const double ms = static_cast<double>(t.elapsed.count()) / 1e6;
    state.counters[t.label] = ms;
    total += ms;
  }
  state.counters["stages_ms"] = total;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run_once(benchmark::State& state, Pipeline& p, const RunContext& ctx, const StageOutput& input) {
  auto run = p.run_stages(ctx, input, FinishMode::Float);
  if (!run) {
    state.SkipWithError(run.message().c_str());
    return;
  }
  report(state, std::get<FrameOutcome>(*run).timings);
}

std::uint32_t width_of(const benchmark::State& state) {
  return static_cast<std::uint32_t>(state.range(0));
}
std::uint32_t height_of(const benchmark::State& state) {
  return static_cast<std::uint32_t>(state.range(1));
}

void BM_PrintChainCold(benchmark::State& state) {
  const auto [film, paper] = stocks(state);
  const std::uint32_t w = width_of(state), h = height_of(state);
  for (auto _ : state) {
    auto p = create_pipeline(1);
    const RunContext ctx = testing::chain_context(*p, film, paper, w, h);
    run_once(state, *p, ctx, picture(w, h));
  }
}
BENCHMARK(BM_PrintChainCold)
    ->Args({6000, 4000})
    ->Args({1732, 1155})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_PrintChainWarm(benchmark::State& state) {
  const auto [film, paper] = stocks(state);
  const std::uint32_t w = width_of(state), h = height_of(state);
  auto p = create_pipeline(1);
  const RunContext ctx = testing::chain_context(*p, film, paper, w, h);
  (void)p->run_stages(ctx, picture(w, h), FinishMode::Float);
  for (auto _ : state) {
    for (auto& stage : p->stages()) stage->clear_output_cache();
    run_once(state, *p, ctx, picture(w, h));
  }
}
BENCHMARK(BM_PrintChainWarm)
    ->Args({6000, 4000})
    ->Args({1732, 1155})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// A quarter of the 24-megapixel picture (half its width and height, from its centre
// out), warm, as a region render sees it: the frame's scale and place in the picture
// are the whole picture's.
void BM_PrintChainQuarterRegion(benchmark::State& state) {
  const auto [film, paper] = stocks(state);
  const std::uint32_t w = 6000, h = 4000, x0 = w / 4, y0 = h / 4;
  const ImageFrame& whole = picture(w, h)->host();
  ImageFrame part(h / 2, w / 2, 3, ImageFrame::Unfilled{});
  for (std::size_t r = 0; r < part.height(); ++r)
    std::copy_n(whole.row(y0 + r).begin() + std::ptrdiff_t{x0} * 3, part.width() * 3, part.row(r).begin());
  const StageOutput input = share_host(std::move(part));
  auto p = create_pipeline(1);
  RunContext ctx = testing::chain_context(*p, film, paper, w, h);
  ctx.frame.width = w / 2;
  ctx.frame.height = h / 2;
  ctx.frame.x = x0;
  ctx.frame.y = y0;
  ctx.control.pool = std::make_shared<BufferPool>(h / 2, w / 2);
  (void)p->run_stages(ctx, input, FinishMode::Float);
  for (auto _ : state) {
    for (auto& stage : p->stages()) stage->clear_output_cache();
    run_once(state, *p, ctx, input);
  }
}
BENCHMARK(BM_PrintChainQuarterRegion)->Unit(benchmark::kMillisecond)->Iterations(2);

// A picture of w x h rendered once, then again after each change of one setting, which
// `change` makes: first to `moved`, then back to `rest`, in turn.
template <typename Change>
void rerender_after_changes(benchmark::State& state, std::uint32_t w, std::uint32_t h, float rest,
                            float moved, Change&& change) {
  const auto [film, paper] = stocks(state);
  auto p = create_pipeline(1);
  const RunContext ctx = testing::chain_context(*p, film, paper, w, h);
  (void)p->run_stages(ctx, picture(w, h), FinishMode::Float);
  float value = rest;
  for (auto _ : state) {
    value = value == rest ? moved : rest;
    change(*p, value);
    p->hand_settings(*p->snapshot());
    run_once(state, *p, ctx, picture(w, h));
  }
}

// The 2-megapixel preview rendered again after the print exposure moved: the stages
// before the enlarger answer from their kept outputs.
void BM_PrintExposureChange(benchmark::State& state) {
  rerender_after_changes(state, 1732, 1155, 1.0f, 1.1f, [](Pipeline& p, float exposure) {
    p.stage_settings<EnlargerSettings>().print_exposure = exposure;
  });
}
BENCHMARK(BM_PrintExposureChange)->Unit(benchmark::kMillisecond)->Iterations(4);

// A 3-megapixel draft rendered again after the input exposure moved, as a drag of the
// exposure slider renders it: every stage from the first runs again on warm tables.
void BM_DraftExposureChange(benchmark::State& state) {
  rerender_after_changes(state, 2121, 1414, 0.0f, 0.25f,
                         [](Pipeline& p, float ev) { p.stage_settings<ExposureSettings>().input_ev = ev; });
}
BENCHMARK(BM_DraftExposureChange)->Unit(benchmark::kMillisecond)->Iterations(4);

// The 3-megapixel draft rendered again after the print exposure moved, as a drag of the
// print-exposure slider renders it: the stages before the enlarger answer from their
// kept outputs.
void BM_DraftPrintExposureChange(benchmark::State& state) {
  rerender_after_changes(state, 2121, 1414, 1.0f, 1.1f, [](Pipeline& p, float exposure) {
    p.stage_settings<EnlargerSettings>().print_exposure = exposure;
  });
}
BENCHMARK(BM_DraftPrintExposureChange)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
}  // namespace tintaver::film_simulation

// One `apply_set_controls` call with 1 and with 20 pairs (a scratch GUI frame and a
// collect and apply pass per addressed module), next to one render step of the twelve
// stages over a preview-sized frame, the work a `--sweep` step adds it to.
#include <benchmark/benchmark.h>

#include "film_simulation/pipeline.hpp"
#include "look/develop_state.hpp"
#include "sidebar/controls/panel.hpp"

namespace tintaver::sidebar {
namespace {

// Compares the cost of setting controls with the cost of rendering a small frame, to show how much
// the first adds to the second. The pair list is built here once per benchmark, outside the timed
// loop, and applied over and over to the same sources. The render benchmark keeps one pipeline for
// all its iterations and empties the stage outputs before each. Both report in microseconds, so
// their figures can be read side by side.
std::vector<SetPair> pairs(std::size_t n) {
  static constexpr std::string_view kNames[] = {"grain_amount",
                                                "grain_mix",
                                                "print_exposure",
                                                "dichroic_yellow",
                                                "film_gamma",
                                                "dir_amount",
                                                "halation",
                                                "lens_blur",
                                                "input_ev",
                                                "hdr_mix",
                                                "tone_contrast",
                                                "print_gamma",
                                                "sharpen_amount",
                                                "denoise_strength",
                                                "capture_radius",
                                                "white_balance_tint",
                                                "spectral_lut_resolution",
                                                "film_stock",
                                                "paper_enabled",
                                                "export_quality"};
  std::vector<SetPair> out;
  // Names are taken in table order and wrap after 20, so n = 1 gives only grain_amount and n = 20
  // uses each name once. Every name must be a valid control id, because the parse result is
  // dereferenced directly. All controls get the value 1, whatever their kind.
  for (std::size_t i = 0; i < n; ++i)
    out.push_back({*look::parse_control_id(kNames[i % std::size(kNames)]), 1.0f});
  return out;
}

void BM_ApplySetControls(benchmark::State& state) {
  const auto list = pairs(static_cast<std::size_t>(state.range(0)));
  look::DevelopState develop = look::default_settings_snapshot();
  ModuleSources sources{develop, develop.modules.white_balance};
  const look::SidebarState sidebar;
  for (auto _ : state) {
    auto applied = apply_set_controls(sources, sidebar, list);
    benchmark::DoNotOptimize(applied);
  }
}
BENCHMARK(BM_ApplySetControls)->ArgName("pairs")->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_RenderStep(benchmark::State& state) {
  film_simulation::ImageFrame f(640, 427, 3);
  // The ramp repeats every 997 samples and stays in [0, 1). As 997 is not a multiple of 3, the
  // three channels of a pixel shift along it from one repeat to the next.
  for (std::size_t i = 0; i < f.size(); ++i) f.data()[i] = static_cast<float>(i % 997) / 997.0f;
  // The frame is moved into the shared input, so `f` must not be used after this line.
  const auto input = film_simulation::share_host(std::move(f));
  auto pipeline = film_simulation::create_pipeline(1);
  for (auto _ : state) {
    // The input and context are the same on every pass, so outputs kept from the last one could be
    // returned instead of rendered. Clearing only the outputs makes the stages work again while
    // the pipeline itself lives on.
    for (auto& stage : pipeline->stages()) stage->clear_output_cache();
    film_simulation::RunContext ctx;
    auto out = pipeline->finish_float(ctx, input);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RenderStep)->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace
}  // namespace tintaver::sidebar

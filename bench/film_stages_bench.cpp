// The spectral upsampling and film density stages over a 24-megapixel frame: the
// table path cold (with its bake) and warm, the direct conversion, and development
// with and without the DIR couplers; development with the couplers also over a
// 96-megapixel frame of the same film size, where the couplers' spread is twice as
// many pixels wide, for the cost per pixel from one size to the other.
#include <benchmark/benchmark.h>

#include <memory>

#include "film_data/profile_store.hpp"
#include "film_simulation/stages/density/density_stage.hpp"
#include "film_simulation/stages/spectral/spectral_stage.hpp"
#include "support/synthetic_stocks.hpp"

namespace tintaver::film_simulation {
namespace {

constexpr std::size_t kRows = 4000, kCols = 6000;

ImageFrame make_picture(std::size_t rows, std::size_t cols) {
  ImageFrame f(rows, cols, 3);
  for (std::size_t i = 0; i < f.size(); ++i)
    f.data()[i] = 0.01f + static_cast<float>((i * 7919) % 997) / 997.0f;
  return f;
}

const ImageFrame& picture() {
  static const ImageFrame frame = make_picture(kRows, kCols);
  return frame;
}

// A built-in stock when the program carries it, else a synthetic one.
std::shared_ptr<const film_data::Profile> film() {
  static const auto profile = []() -> std::shared_ptr<const film_data::Profile> {
    if (auto p = film_data::load_profile("kodak_portra_400"))
      return std::make_shared<const film_data::Profile>(*p);
    return testing::synthetic_stock("synthetic_negative", false);
  }();
  return profile;
}

RunContext context(std::size_t cols = kCols) {
  RunContext ctx;
  ctx.profiles.film = film();
  ctx.um_per_px = 36.0f * 1000.0f / static_cast<float>(cols);
  return ctx;
}

template <typename StageT>
void run_stage(benchmark::State& state, StageT& stage, bool keep_tables,
               const ImageFrame& frame = picture()) {
  const RunContext ctx = context(frame.width());
  const StageFrame input(frame);
  std::uint64_t key = 1;
  for (auto _ : state) {
    if (keep_tables)
      stage.clear_output_cache();
    else
      stage.clear_cache();
    if (auto prepared = stage.prepare(ctx); !prepared) state.SkipWithError(prepared.message().c_str());
    auto out = stage.process(ctx, input, ++key, Carry{});
    if (!out) state.SkipWithError(out.message().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.counters["Mpx"] = static_cast<double>(frame.height() * frame.width()) / 1e6;
  state.SetLabel(film()->info.stock);
}

void BM_SpectralTable(benchmark::State& state) {
  SpectralStage stage(1);
  stage.resize_cache(1);
  const bool warm = state.range(0) != 0;
  if (warm) {
    const RunContext ctx = context();
    (void)stage.prepare(ctx);
    (void)stage.process(ctx, StageFrame(ImageFrame(1, 1, 3, {0.2f, 0.2f, 0.2f})), 0, Carry{});
  }
  run_stage(state, stage, warm);
}
BENCHMARK(BM_SpectralTable)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SpectralDirect(benchmark::State& state) {
  SpectralStage stage(1);
  stage.settings().lut.enabled = false;
  run_stage(state, stage, true);
}
BENCHMARK(BM_SpectralDirect)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FilmDensity(benchmark::State& state) {
  DensityStage stage(1);
  stage.settings().enable_dir = state.range(0) != 0;
  run_stage(state, stage, true);
}
BENCHMARK(BM_FilmDensity)->ArgName("dir")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FilmDensity96(benchmark::State& state) {
  const ImageFrame frame = make_picture(2 * kRows, 2 * kCols);
  DensityStage stage(1);
  stage.settings().enable_dir = true;
  run_stage(state, stage, true, frame);
}
BENCHMARK(BM_FilmDensity96)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tintaver::film_simulation

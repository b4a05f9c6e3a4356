// Spectral upsampling of a 24-megapixel picture: directly, and through a baked 3-D
// table (the bake itself measured apart), so the stage paths can be compared. The
// 0.25-megapixel variants reuse their heap blocks and so show the per-pixel work
// without the first touch of a fresh 288 MB result.
#include <benchmark/benchmark.h>

#include <cmath>

#include "film_simulation/lut.hpp"
#include "film_simulation/upsample.hpp"

namespace tintaver::film_simulation {
namespace {

ImageFrame test_picture(std::size_t height, std::size_t width) {
  ImageFrame f(height, width, 3);
  for (std::size_t i = 0; i < f.size(); ++i) f.data()[i] = static_cast<float>((i * 7919) % 1009) / 1009.0f;
  return f;
}

const ImageFrame& picture(bool tile) {
  static const ImageFrame full = test_picture(4000, 6000);
  static const ImageFrame small = test_picture(500, 500);
  return tile ? small : full;
}

// A film with Gaussian layer sensitivities at 640, 545 and 445 nm.
spectral::UpsampleInputs film_inputs() {
  spectral::UpsampleInputs in;
  in.log_sensitivity = {81, 3, std::vector<float>(243)};
  const float peaks[3] = {640.0f, 545.0f, 445.0f};
  for (std::size_t k = 0; k < 81; ++k) {
    const float nm = 380.0f + 5.0f * static_cast<float>(k);
    in.wavelengths.push_back(nm);
    for (std::size_t c = 0; c < 3; ++c) {
      const float z = (nm - peaks[c]) / 30.0f;
      in.log_sensitivity(k, c) = -0.2171f * z * z;
    }
  }
  return in;
}

void BM_SpectralUpsampleDirect(benchmark::State& state) {
  const ImageFrame& image = picture(state.range(0) != 0);
  const auto inputs = film_inputs();
  (void)spectral::spectral_upsample(ImageFrame(1, 1, 3), inputs);  // table and film cache warm
  for (auto _ : state) {
    auto out = spectral::spectral_upsample(image, inputs);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(image.pixels()));
}
BENCHMARK(BM_SpectralUpsampleDirect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpectralUpsampleBaked(benchmark::State& state) {
  const ImageFrame& image = picture(state.range(1) != 0);
  const auto inputs = film_inputs();
  const auto n = lut_points(static_cast<LutResolution>(state.range(0)));
  const Lut3D lut = std::move(*bake_stage2_lut(n, inputs, 1000.0f));
  for (auto _ : state) {
    auto out = Lut3D::apply_to_image(image, lut, true);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(image.pixels()));
}
BENCHMARK(BM_SpectralUpsampleBaked)
    ->Args({1, 0})
    ->Args({3, 0})
    ->Args({1, 1})
    ->Args({3, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BakeStage2Lut(benchmark::State& state) {
  const auto inputs = film_inputs();
  (void)spectral::spectral_upsample(ImageFrame(1, 1, 3), inputs);
  const auto n = lut_points(static_cast<LutResolution>(state.range(0)));
  for (auto _ : state) {
    auto lut = bake_stage2_lut(n, inputs, 1000.0f);
    benchmark::DoNotOptimize(lut);
  }
}
BENCHMARK(BM_BakeStage2Lut)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace tintaver::film_simulation

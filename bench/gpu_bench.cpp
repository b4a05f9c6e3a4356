// The GPU foundation: building the context with an empty and with a filled pipeline
// cache, and moving 2- and 24-megapixel frames through the device in f32 and f16
// (upload, the "quantise" kernel with its byte read-back, the f32 read-back).
// Runs on whatever device the context takes; a software device is allowed here.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/context.hpp"
#include "gpu/device_frame.hpp"
#include "gpu/image.hpp"

namespace tintaver {
namespace {

std::shared_ptr<gpu::GpuContext> bench_context() {
  setenv("TINTAVER_GPU_SOFTWARE", "1", 0);
  return gpu::shared_gpu_context();
}

void BM_ContextCreation(benchmark::State& state) {
  setenv("TINTAVER_GPU_SOFTWARE", "1", 0);
  const bool warm = state.range(0) != 0;
  // Cold starts empty the cache folder before each creation; warm starts fill it once.
  const auto folder = std::filesystem::temp_directory_path() / (warm ? "tintaver-gpu-bench-warm" : "tintaver-gpu-bench-cold");
  std::filesystem::remove_all(folder);
  setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  if (warm && !gpu::headless_gpu_context()) {
    state.SkipWithError("no GPU device");
    return;
  }
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      std::filesystem::remove_all(folder);
      state.ResumeTiming();
    }
    auto ctx = gpu::headless_gpu_context();
    if (!ctx) {
      state.SkipWithError("no GPU device");
      return;
    }
    benchmark::DoNotOptimize(ctx.get());
  }
  std::filesystem::remove_all(folder);
  unsetenv("XDG_CACHE_HOME");
  state.SetLabel(warm ? "warm cache" : "cold cache");
}
BENCHMARK(BM_ContextCreation)->Arg(0)->Arg(1)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Frame sides of the two sizes: 1728x1152 (2 MP) and 6000x4000 (24 MP).
std::pair<std::size_t, std::size_t> frame_sides(std::int64_t megapixels) {
  return megapixels == 2 ? std::pair<std::size_t, std::size_t>{1152, 1728}
                         : std::pair<std::size_t, std::size_t>{4000, 6000};
}

std::vector<float> bench_samples(std::size_t h, std::size_t w) {
  std::vector<float> s(h * w * 3);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.5f + 0.45f * std::sin(0.001f * static_cast<float>(i % 7919));
  return s;
}

enum class Step { Upload, Quantise, ReadBack };

void frame_bench(benchmark::State& state, Step step) {
  auto ctx = bench_context();
  if (!ctx) {
    state.SkipWithError("no GPU device");
    return;
  }
  const auto [h, w] = frame_sides(state.range(0));
  const bool half = state.range(1) != 0;
  if (half && !ctx->half_precision()) {
    state.SkipWithError("the device has no 16-bit floats");
    return;
  }
  const auto samples = bench_samples(h, w);
  std::shared_ptr<gpu::DeviceFrame> frame;
  if (step != Step::Upload) {
    auto up = gpu::upload_frame(*ctx, samples, h, w, 3, half);
    if (!up) {
      state.SkipWithError(up.error().message.c_str());
      return;
    }
    frame = *up;
  }
  for (auto _ : state) {
    switch (step) {
      case Step::Upload: {
        auto up = gpu::upload_frame(*ctx, samples, h, w, 3, half);
        if (!up) {
          state.SkipWithError(up.error().message.c_str());
          return;
        }
        ctx->drain();
        benchmark::DoNotOptimize(up->get());
        break;
      }
      case Step::Quantise: {
        auto bytes = gpu::quantise_gpu(*ctx, *frame);
        benchmark::DoNotOptimize(bytes);
        break;
      }
      case Step::ReadBack: {
        auto back = gpu::read_back_frame(*frame);
        benchmark::DoNotOptimize(back);
        break;
      }
    }
  }
  state.SetLabel(std::string(half ? "f16 " : "f32 ") + std::to_string(w) + "x" + std::to_string(h));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(h * w * 3 * 4));
}

void BM_Upload(benchmark::State& state) { frame_bench(state, Step::Upload); }
void BM_QuantiseToBytes(benchmark::State& state) { frame_bench(state, Step::Quantise); }
void BM_ReadBack(benchmark::State& state) { frame_bench(state, Step::ReadBack); }

#define TINTAVER_FRAME_SIZES ->Args({2, 0})->Args({2, 1})->Args({24, 0})->Args({24, 1})->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Upload) TINTAVER_FRAME_SIZES;
BENCHMARK(BM_QuantiseToBytes) TINTAVER_FRAME_SIZES;
BENCHMARK(BM_ReadBack) TINTAVER_FRAME_SIZES;
#undef TINTAVER_FRAME_SIZES

}  // namespace
}  // namespace tintaver

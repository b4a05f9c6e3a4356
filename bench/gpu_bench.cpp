// The GPU foundation: building the context with an empty and with a filled pipeline
// cache, and moving 2- and 24-megapixel frames through the device in f32 and f16
// (upload, the "quantise" kernel with its byte read-back, the f32 read-back).
// Then whole renders of 2- and 24-megapixel pictures through the default look with
// the GPU on and off, and with print diffusion on, each with its device share: the
// time of the stages whose output stayed on the device (or that ran in a fused chain)
// over the whole render's time; and the CPU render's symmetry under a vertical flip.
// With the GPU, each render also counts its steps (stages and fused chains) that did
// not stay on the device, and whether a chain forked into the film density stage.
// Runs on whatever device the context takes; a software device is allowed here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "film_data/profile_store.hpp"
#include "film_simulation/enlarger_filters.hpp"
#include "film_simulation/pipeline.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "gpu/context.hpp"
#include "gpu/device_frame.hpp"
#include "gpu/image.hpp"
#include "gpu/passes.hpp"
#include "gpu/registry.hpp"
#include "look/develop_state.hpp"
#include "render/render_core.hpp"
#include "render/stock_bundle.hpp"

namespace tintaver {
namespace {

std::shared_ptr<gpu::GpuContext> bench_context() {
  setenv("TINTAVER_GPU_SOFTWARE", "1", 0);
  return film_simulation::pipeline_gpu_context();
}

void BM_ContextCreation(benchmark::State& state) {
  setenv("TINTAVER_GPU_SOFTWARE", "1", 0);
  const bool warm = state.range(0) != 0;
  // Cold starts empty the cache folder before each creation; warm starts fill it once.
  const auto folder =
      std::filesystem::temp_directory_path() / (warm ? "tintaver-gpu-bench-warm" : "tintaver-gpu-bench-cold");
  std::filesystem::remove_all(folder);
  setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  // A context as the pipeline has it: the engine's kernels and the stages'.
  const auto create = [] {
    auto ctx = gpu::headless_gpu_context();
    if (ctx) ctx->add_kernels("the stages", film_simulation::add_stage_kernels);
    return ctx;
  };
  if (warm && !create()) {
    state.SkipWithError("no GPU device");
    return;
  }
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      std::filesystem::remove_all(folder);
      state.ResumeTiming();
    }
    auto ctx = create();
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
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = 0.5f + 0.45f * std::sin(0.001f * static_cast<float>(i % 7919));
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(h * w * 3 * 4));
}

void BM_Upload(benchmark::State& state) {
  frame_bench(state, Step::Upload);
}
void BM_QuantiseToBytes(benchmark::State& state) {
  frame_bench(state, Step::Quantise);
}
void BM_ReadBack(benchmark::State& state) {
  frame_bench(state, Step::ReadBack);
}

#define TINTAVER_FRAME_SIZES \
  ->Args({2, 0})->Args({2, 1})->Args({24, 0})->Args({24, 1})->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Upload) TINTAVER_FRAME_SIZES;
BENCHMARK(BM_QuantiseToBytes) TINTAVER_FRAME_SIZES;
BENCHMARK(BM_ReadBack) TINTAVER_FRAME_SIZES;
#undef TINTAVER_FRAME_SIZES

// A picture of the two sizes: smooth colour ramps with fine rings, in linear light.
film_simulation::StageOutput render_picture(std::int64_t megapixels) {
  const auto [h, w] = frame_sides(megapixels);
  film_simulation::ImageFrame f(h, w, 3);
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c) {
      const float u = static_cast<float>(c) / static_cast<float>(w),
                  v = static_cast<float>(r) / static_cast<float>(h);
      f.at(r, c, 0) = 0.01f + 0.8f * u * u;
      f.at(r, c, 1) = 0.01f + 0.6f * v;
      f.at(r, c, 2) = 0.02f + 0.3f * (0.5f + 0.5f * std::sin(std::hypot(u - 0.5f, v - 0.5f) * 90.0f));
    }
  return film_simulation::share_host(std::move(f));
}

// One render of a picture through a look into bytes on a fresh pipeline, with the
// time of the stages that stayed on the device (or ran in a fused chain).
struct LookRender {
  PictureBytes bytes;
  double render_ms = 0, device_ms = 0;
  std::size_t steps = 0, steps_on_device = 0;  // the run's stages and fused chains
  bool forked = false;                         // a chain forked into the film density stage
};

Result<LookRender> render_look(const look::DevelopState& look, const film_simulation::StageOutput& input) {
  auto pair = film_data::load_profile_pair(look.modules.film_stock, look.modules.paper_stock);
  auto filters = film_simulation::dichroic_filters(false);
  if (!pair || !filters) return error("the look's stocks do not load");
  const auto shared_filters = std::make_shared<const film_simulation::DichroicFilterSet>(*filters);
  const auto start = std::chrono::steady_clock::now();
  render_core::RenderJob job;
  job.params = look.modules;
  job.settings = render_core::snapshot_of(look.stages);
  job.full_width = static_cast<std::uint32_t>(input->width());
  job.full_height = static_cast<std::uint32_t>(input->height());
  job.metering = std::make_shared<const film_simulation::ImageFrame>(input->host());
  job.input = input;
  auto pipeline = film_simulation::create_pipeline(1);
  const render_core::SharedPool pool;
  auto ctx = render_core::prepare_render(*pipeline, job, pair->first, pair->second, shared_filters, pool);
  if (!ctx) return ctx.error();
  auto run = pipeline->run_stages(*ctx, job.input, film_simulation::FinishMode::Bytes);
  if (!run) return run.error();
  LookRender out;
  const film_simulation::Timings& timings = std::holds_alternative<film_simulation::FinishedOutcome>(*run)
                                                ? std::get<film_simulation::FinishedOutcome>(*run).timings
                                                : std::get<film_simulation::FrameOutcome>(*run).timings;
  if (auto* frame = std::get_if<film_simulation::FrameOutcome>(&*run)) {
    auto bytes = film_simulation::quantise_to_bytes(*frame->frame);
    if (!bytes) return bytes.error();
    out.bytes = std::move(bytes->pixels);
  } else if (auto* finished = std::get_if<film_simulation::Rgba8>(
                 &std::get<film_simulation::FinishedOutcome>(*run).output)) {
    out.bytes = finished->pixels;
  }
  out.render_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (const auto& t : timings) {
    ++out.steps;
    if (t.label.find("forked into") != std::string::npos) out.forked = true;
    if (!t.on_device) continue;
    ++out.steps_on_device;
    out.device_ms += std::chrono::duration<double, std::milli>(t.elapsed).count();
  }
  return out;
}

look::DevelopState bench_look(bool gpu_on, bool print_diffusion) {
  look::DevelopState look = look::default_settings_snapshot();
  look.modules.performance.gpu = gpu_on;
  look::find_stage_settings<film_simulation::EnlargerSettings>(look.stages).diffusion.enabled =
      print_diffusion;
  return look;
}

// Renders through the default look into bytes, the GPU on (range 1) or off, print
// diffusion off or on (range 2); a fresh pipeline each time, so every stage runs,
// tables aside. With the GPU, "chain bakes per render" counts the composed-table
// bakes of the renders after the first: the context keeps the table, so a later
// pipeline of the process bakes none.
void BM_DefaultLookRender(benchmark::State& state) {
  const bool on = state.range(1) != 0;
  const bool diffused = state.range(2) != 0;
  const auto gpu = on ? bench_context() : nullptr;
  if (on && !gpu) {
    state.SkipWithError("no GPU device");
    return;
  }
  const auto input = render_picture(state.range(0));
  const look::DevelopState look = bench_look(on, diffused);
  if (gpu) {
    gpu->clear_composed_tables();
    if (!render_look(look, input)) {
      state.SkipWithError("the first render fails");
      return;
    }
  }
  double device_ms = 0, render_ms = 0;
  std::size_t bakes = 0, renders = 0, steps = 0, on_device = 0, forks = 0;
  for (auto _ : state) {
    if (gpu) gpu->begin_frame_timestamps();
    auto r = render_look(look, input);
    if (gpu)
      if (const auto stamps = gpu->end_frame_timestamps())
        bakes +=
            static_cast<std::size_t>(std::count(stamps->labels.begin(), stamps->labels.end(), "chain bake"));
    if (!r) {
      state.SkipWithError(r.message().c_str());
      return;
    }
    render_ms += r->render_ms;
    device_ms += r->device_ms;
    steps += r->steps;
    on_device += r->steps_on_device;
    forks += r->forked ? 1 : 0;
    ++renders;
  }
  state.counters["device share %"] = render_ms > 0 ? 100.0 * device_ms / render_ms : 0.0;
  if (gpu) {
    state.counters["chain bakes per render"] = static_cast<double>(bakes) / static_cast<double>(renders);
    state.counters["steps off the device"] =
        static_cast<double>(steps - on_device) / static_cast<double>(renders);
    state.counters["forks per render"] = static_cast<double>(forks) / static_cast<double>(renders);
  }
  state.SetLabel(std::string(on ? "GPU " : "CPU ") + std::to_string(state.range(0)) + " MP" +
                 (diffused ? ", print diffusion" : ""));
}
BENCHMARK(BM_DefaultLookRender)
    ->Args({2, 0, 0})
    ->Args({2, 1, 0})
    ->Args({2, 1, 1})
    ->Args({24, 0, 0})
    ->Args({24, 1, 0})
    ->Args({24, 1, 1})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The CPU render of the 24 MP picture (6000 x 4000) against the render of the
// picture turned upside down, turned back: "largest level difference" over every
// sample, and the same in the top and bottom eight rows. Filters that treat the
// picture's two ends alike give the same bytes up to rounding.
void BM_CpuFlipSymmetry(benchmark::State& state) {
  const auto input = render_picture(24);
  const std::size_t h = input->height(), w = input->width();
  film_simulation::ImageFrame turned(h, w, 3);
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c)
      for (std::size_t k = 0; k < 3; ++k) turned.at(r, c, k) = input->host().at(h - 1 - r, c, k);
  const auto upside_down = film_simulation::share_host(std::move(turned));
  const look::DevelopState look = bench_look(false, false);
  int largest = 0, at_ends = 0;
  for (auto _ : state) {
    auto straight = render_look(look, input);
    auto flipped = render_look(look, upside_down);
    if (!straight || !flipped) {
      state.SkipWithError("a render fails");
      return;
    }
    for (std::size_t r = 0; r < h; ++r)
      for (std::size_t i = 0; i < w * 4; ++i) {
        const int d =
            std::abs(int{straight->bytes[r * w * 4 + i]} - int{flipped->bytes[(h - 1 - r) * w * 4 + i]});
        largest = std::max(largest, d);
        if (r < 8 || r + 8 >= h) at_ends = std::max(at_ends, d);
      }
  }
  state.counters["largest level difference"] = largest;
  state.counters["in the end rows"] = at_ends;
  state.SetLabel("CPU 6000x4000, default look");
}
BENCHMARK(BM_CpuFlipSymmetry)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tintaver

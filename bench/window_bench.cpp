// The window's frame costs under an X server (DISPLAY must name one, e.g. Xvfb): a
// frame of the idle window, a frame with a 2 MP picture shown, and the time from a
// look change to its draft and to its clean render on screen. Each benchmark runs one
// window whose frames drive the benchmark's iterations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/app.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "support/raw_fixtures.hpp"

namespace tintaver::app {
namespace {

// Forwards every frame to the main window's App, then to the benchmark's step, which
// returns false once the window should close.
class BenchApp : public WindowApp {
 public:
  BenchApp(std::unique_ptr<WindowApp> app, std::function<bool(App&, Window&)> step)
      : app_(std::move(app)), step_(std::move(step)) {}
  void update(Window& window) override {
    app_->update(window);
    window.request_repaint();
    if (!step_(static_cast<App&>(*app_), window)) window.close();
  }

 private:
  std::unique_ptr<WindowApp> app_;
  std::function<bool(App&, Window&)> step_;
};

// A 2 MP picture (1732 x 1155) of smooth colour ramps, written once.
std::filesystem::path two_megapixel_picture() {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "tintaver_window_bench.png";
  if (std::filesystem::exists(path)) return path;
  constexpr std::uint32_t w = 1732, h = 1155;
  std::vector<std::uint16_t> samples(std::size_t(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint16_t* p = &samples[(std::size_t(y) * w + x) * 3];
      p[0] = std::uint16_t(40 + 180 * x / w);
      p[1] = std::uint16_t(40 + 180 * y / h);
      p[2] = std::uint16_t(200 - 150 * (x + y) / (w + h));
    }
  testing::write_png(path, w, h, 8, 3, samples);
  return path;
}

void run(benchmark::State& state, std::optional<std::filesystem::path> picture,
         std::function<bool(App&, Window&)> step) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X server: run under Xvfb");
    return;
  }
  const std::filesystem::path settings =
      std::filesystem::temp_directory_path() / "tintaver_window_bench.json";
  std::filesystem::remove(settings);
  setenv("TINTAVER_SETTINGS", settings.c_str(), 1);
  WindowConfig config;
  config.title = kMainTitle;
  config.size = std::array<float, 2>{1600, 1000};
  config.pixels_per_point = 1.0f;
  LaunchOptions options;
  if (picture) options.open = picture->string();
  run_window(config,
             [&](Window& w) { return std::make_unique<BenchApp>(create_main_app(w, options), step); });
}

void BM_IdleFrame(benchmark::State& state) {
  run(state, std::nullopt, [&](App&, Window&) { return state.KeepRunning(); });
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond);

void BM_FrameWithPicture(benchmark::State& state) {
  run(state, two_megapixel_picture(),
      [&](App& app, Window&) { return !app.shows_current_look(true) || state.KeepRunning(); });
}
BENCHMARK(BM_FrameWithPicture)->Unit(benchmark::kMillisecond);

// Each iteration nudges the exposure and times the frames until the new look's
// draft (or clean render) is on screen.
void look_change(benchmark::State& state, bool clean) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> changed;
  bool started = false;
  run(state, two_megapixel_picture(), [&](App& app, Window&) {
    if (!changed) {
      if (!app.shows_current_look(true)) return true;  // the first clean render
      if (started && !state.KeepRunning()) return false;
      started = true;
      look::find_stage_settings<film_simulation::ExposureSettings>(app.develop().stages).input_ev += 0.01f;
      changed = Clock::now();
      return true;
    }
    if (!app.shows_current_look(clean)) return true;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - *changed).count());
    changed.reset();
    return true;
  });
}

void BM_LookChangeToDraft(benchmark::State& state) {
  look_change(state, false);
}
BENCHMARK(BM_LookChangeToDraft)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
void BM_LookChangeToClean(benchmark::State& state) {
  look_change(state, true);
}
BENCHMARK(BM_LookChangeToClean)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
}  // namespace tintaver::app

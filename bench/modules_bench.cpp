// The drawing costs of the band editors: the Selective band editor of one open band
// with a picture distribution that shows all 5,184 wheel dots (wheel, three strips,
// three ramps, opacity and invert), the chroma wheel alone, and one ramp editor, each
// as one frame of a headless GUI context.
#include <benchmark/benchmark.h>

#include <vector>

#include "sidebar/controls/editors/ramp_editor.hpp"
#include "sidebar/controls/editors/selective_bands.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

// Textures go nowhere; every upload gets the same handle.
struct NullSink : paint::TextureSink {
  ImTextureID upload(std::string_view, int, int, std::span<const std::uint8_t>) override {
    return reinterpret_cast<ImTextureID>(std::intptr_t{1});
  }
};

// A card column 332 points wide and tall enough for one open band.
struct Frames {
  Frames() {
    ImGui::GetIO().DisplaySize = ImVec2(332.0f, 1400.0f);
    paint::set_texture_sink(&sink);
  }
  ~Frames() { paint::set_texture_sink(nullptr); }
  NullSink sink;
  testing::ImGuiFrames frames;
};

// Every bin of the hue-by-chroma grid and of the profiles is lit.
film_simulation::MaskData full_distribution() {
  film_simulation::MaskData data;
  data.hue_chroma.assign(film_simulation::kHueChromaRows * film_simulation::kHueChromaCols, 0.8f);
  data.lightness.assign(256, 0.5f);
  data.chroma.assign(256, 0.5f);
  data.hue.assign(256, 0.5f);
  return data;
}

void BM_SelectiveEditorWith5184WheelDots(benchmark::State& state) {
  Frames f;
  const film_simulation::MaskData data = full_distribution();
  std::vector<editors::Band> bands(1);
  for (auto _ : state) {
    f.frames.begin();
    editors::show_selective_bands(bands, &data, true);
    benchmark::DoNotOptimize(f.frames.end());
  }
}
BENCHMARK(BM_SelectiveEditorWith5184WheelDots)->Unit(benchmark::kMicrosecond);

void BM_ChromaWheelWith5184Dots(benchmark::State& state) {
  Frames f;
  const film_simulation::MaskData data = full_distribution();
  const editors::Band band;
  for (auto _ : state) {
    f.frames.begin();
    editors::chroma_wheel(band, &data);
    benchmark::DoNotOptimize(f.frames.end());
  }
}
BENCHMARK(BM_ChromaWheelWith5184Dots)->Unit(benchmark::kMicrosecond);

void BM_RampEditor(benchmark::State& state) {
  Frames f;
  const editors::Band band;
  film_simulation::Wire wire{film_simulation::Axis::Hue, 80.0f, 12.0f, 200.0f, -8.0f};
  for (auto _ : state) {
    f.frames.begin();
    editors::ramp_editor({editors::RampTarget::Kind::HueShift}, wire, "Hue shift", band.qualifier, false,
                         ImGui::GetID("ramp"), -30.0f, 30.0f);
    benchmark::DoNotOptimize(f.frames.end());
  }
}
BENCHMARK(BM_RampEditor)->Unit(benchmark::kMicrosecond);

// The empty frame the three are measured against.
void BM_EmptyFrame(benchmark::State& state) {
  Frames f;
  for (auto _ : state) {
    f.frames.begin();
    benchmark::DoNotOptimize(f.frames.end());
  }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tintaver::sidebar

// The sidebar's drawing costs: a frame of 200 slider rows drawn by the slider widget
// (row frame, fill, grain, marks, label and value, an inline switch), the grain of
// such a frame drawn from the cached grain picture beside the same grain drawn as one
// quad per cell (how it was drawn before), the token reads of the frame, and
// rasterising one icon per size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "sidebar/kit/icons.hpp"
#include "sidebar/kit/theme.hpp"
#include "sidebar/kit/widgets/paint.hpp"
#include "sidebar/kit/widgets/slider.hpp"
#include "sidebar/kit/widgets/value.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

using theme::Metrics;

// Textures go nowhere; every upload gets the same handle.
struct NullSink : paint::TextureSink {
  ImTextureID upload(std::string_view, int, int, std::span<const std::uint8_t>) override {
    return reinterpret_cast<ImTextureID>(std::intptr_t{1});
  }
};

// The rows are 348 points wide on a display of two pixels per point, where a grain
// cell is 0.75 points.
struct Frames {
  Frames() {
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(2.0f, 2.0f);
    ImGui::GetIO().DisplaySize = ImVec2(348.0f, 200.0f * 40.0f);
    paint::set_texture_sink(&sink);
  }
  ~Frames() { paint::set_texture_sink(nullptr); }
  NullSink sink;
  testing::ImGuiFrames frames;
};

void BM_FrameOf200SliderRows(benchmark::State& state) {
  Frames f;
  float values[200];
  std::fill(std::begin(values), std::end(values), 0.6f);
  for (auto _ : state) {
    f.frames.begin();
    for (int i = 0; i < 200; ++i) {
      widgets::slider_widget({.default_value = 0.0f,
                              .step = 0.01f,
                              .format = {.decimals = 2},
                              .value = &values[i],
                              .label = "Grain",
                              .colouring = TrackColouring::noise(),
                              .mark_count = 4,
                              .switch_state = widgets::SliderSwitch::On});
    }
    benchmark::DoNotOptimize(f.frames.end());
  }
}
BENCHMARK(BM_FrameOf200SliderRows)->Unit(benchmark::kMicrosecond);

// The grain of 200 rows filled to 60 %, from the grain picture.
void BM_GrainOf200RowsFromPicture(benchmark::State& state) {
  Frames f;
  for (auto _ : state) {
    f.frames.begin();
    for (int i = 0; i < 200; ++i) {
      const ImRect row(ImVec2(0, static_cast<float>(i) * 40), ImVec2(348, static_cast<float>(i) * 40 + 32));
      widgets::paint_grain(f.frames.list(), row, 0.0f, 348.0f * 0.6f, 0.75f, false);
    }
    benchmark::DoNotOptimize(f.frames.end());
  }
}
BENCHMARK(BM_GrainOf200RowsFromPicture)->Unit(benchmark::kMicrosecond);

// The same grain as one quad per cell, the peer the picture is measured against.
void BM_GrainOf200RowsAsCells(benchmark::State& state) {
  Frames f;
  for (auto _ : state) {
    f.frames.begin();
    ImDrawList* list = f.frames.list();
    const ImVec2 uv = list->_Data->TexUvWhitePixel;
    for (int r = 0; r < 200; ++r) {
      const float top = static_cast<float>(r) * 40, span = 348.0f * 0.6f, cell = 0.75f;
      const auto columns = static_cast<std::uint32_t>(std::ceil(span / cell));
      const auto rows = static_cast<std::uint32_t>(std::ceil(32.0f / cell));
      list->PrimReserve(static_cast<int>(columns * 6), static_cast<int>(columns * 4));
      for (std::uint32_t j = 0; j < rows; ++j) {
        if (j > 0) list->PrimReserve(static_cast<int>(columns * 6), static_cast<int>(columns * 4));
        for (std::uint32_t i = 0; i < columns; ++i) {
          const float a = 0.22f * widgets::grain_strength(i, j) * static_cast<float>(i) * cell / span;
          const auto a8 = static_cast<std::uint8_t>(std::min(a * 255.0f, 255.0f));
          const float x0 = static_cast<float>(i) * cell, y0 = top + static_cast<float>(j) * cell;
          list->PrimRectUV(ImVec2(x0, y0), ImVec2(x0 + cell, y0 + cell), uv, uv,
                           paint::ink(paint::argb(a8, a8, a8, a8)));
        }
      }
    }
    benchmark::DoNotOptimize(f.frames.end());
  }
}
BENCHMARK(BM_GrainOf200RowsAsCells)->Unit(benchmark::kMicrosecond);

// The token reads of one such frame: about 40 per row.
void BM_TokenReadsOf200Rows(benchmark::State& state) {
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < 200 * 40; ++i) sum += theme::metric(&Metrics::row_h);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TokenReadsOf200Rows)->Unit(benchmark::kMicrosecond);

void BM_RasteriseIcon(benchmark::State& state) {
  const auto px = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(rasterize_icon("gear", px, px, false));
}
BENCHMARK(BM_RasteriseIcon)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tintaver::sidebar

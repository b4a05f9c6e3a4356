// The sidebar's drawing costs: a frame of 200 rows painted as slider rows are (row
// ground and outline, a fill, grain cells, marks, label and value, an inline switch),
// the token reads such a frame makes, and rasterising one icon per size.
#include <benchmark/benchmark.h>

#include <string>

#include "sidebar/icons.hpp"
#include "sidebar/theme.hpp"
#include "sidebar/widgets/paint.hpp"
#include "sidebar/widgets/toggle.hpp"
#include "sidebar/widgets/value.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

using theme::Metrics;

void draw_rows(ImDrawList* list, int rows) {
  const float row_h = theme::metric(&Metrics::row_h);
  const float r = theme::metric(&Metrics::row_r);
  const float cell = theme::metric(&Metrics::slider_cell_px);
  const auto marks = widgets::slider_marks(0.0f, 16.0f, 1.0f, 0, TrackScale::linear());
  bool on = true;
  for (int i = 0; i < rows; ++i) {
    const ImRect row(ImVec2(0, static_cast<float>(i) * (row_h + 8)), ImVec2(348, static_cast<float>(i) * (row_h + 8) + row_h));
    paint::fill_rect(list, row, paint::Corners::all(r), 0xFF262626u);
    paint::hairline_rect(list, row, paint::Corners::all(r), 0x06060606u);
    const float fill_end = row.Min.x + row.GetWidth() * 0.6f;
    paint::fill_rect(list, ImRect(row.Min, ImVec2(fill_end, row.Max.y)), paint::Corners{r, 0, 0, r}, 0xFF3D3D3Du);
    widgets::paint_grain(list, row, row.Min.x, fill_end, cell, false);
    for (float m : marks) {
      const float x = row.Min.x + row.GetWidth() * m / 16.0f;
      paint::fill_rect(list, ImRect(ImVec2(x - 1, row.Min.y + 10), ImVec2(x + 1, row.Max.y - 10)), paint::Corners::all(1),
                       0xFF3D3D3Du);
    }
    paint::text_left_middle(list, ImVec2(row.Min.x + 60, (row.Min.y + row.Max.y) / 2), "InterTightMedium",
                            theme::font(&theme::Fonts::label), "Exposure", 0xFFA3A3A3u);
    paint::text_left_middle(list, ImVec2(row.Max.x - 50, (row.Min.y + row.Max.y) / 2), "Inter",
                            theme::font(&theme::Fonts::value), "+0.50", 0xFFF0F0F0u);
    const ImVec2 size = widgets::switch_size();
    widgets::toggle(widgets::SwitchSpec{widgets::SwitchForm::Plain, {}, &on, true},
                    ImRect(ImVec2(row.Min.x + 4, row.Min.y + 4), ImVec2(row.Min.x + 4 + size.x, row.Min.y + 4 + size.y)));
  }
}

void BM_FrameOf200SliderRows(benchmark::State& state) {
  testing::ImGuiFrames frames;
  for (auto _ : state) {
    frames.begin();
    draw_rows(frames.list(), 200);
    benchmark::DoNotOptimize(frames.end());
  }
}
BENCHMARK(BM_FrameOf200SliderRows)->Unit(benchmark::kMicrosecond);

// The token reads of one such frame: about 14 per row.
void BM_TokenReadsOf200Rows(benchmark::State& state) {
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < 200 * 14; ++i) sum += theme::metric(&Metrics::row_h);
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

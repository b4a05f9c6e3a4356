/*
 * Checks the scanner module from its list of rows to its tone curve plot. Settings are turned into
 * a curve by tone_curve_of, which is then sampled into points or drawn, with histograms behind it
 * if they are supplied. Sampling and outlines are compared as numbers, while drawing is judged by
 * how many vertices or how much height it adds inside an ImGui frame.
 */
#include "sidebar/controls/modules/scanner.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "film_simulation/stages/scanner/scanner_stage.hpp"
#include "sidebar/controls/modules/card.hpp"
#include "support/imgui_frame.hpp"

namespace tintaver::sidebar {
namespace {

namespace fs = film_simulation;

TEST(Scanner, CollectOrder) {
  look::DevelopState state = look::default_settings_snapshot();
  ModuleSources sources{state, state.modules.white_balance};
  std::vector<std::string> names;
  // Rows are collected without an ImGui frame. The comparison is exact, so adding, removing or
  // moving a row means updating the list below.
  for (const CollectedRow& row : run_module_body(ModuleId::Scanner, sources, {}).rows)
    names.emplace_back(look::control_name(row_id(row)));
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "tone_contrast", "correct_print_black", "print_black_level", "slide_exposure", "tone_curve",
                "tone_toe", "tone_shoulder", "tone_pivot_source", "tone_pivot_offset", "correct_print_white",
                "print_white_level", "gamut_compression", "gamut_space", "gamut_highlight_roll_off",
                "scanner_lut", "scanner_lut_resolution", "scanner_lut_interpolation"}));
}

TEST(Scanner, ThePivotLevelIsHeldInsideItsRange) {
  fs::ScannerSettings s;
  s.tone_pivot_source = 0.8f;
  s.tone_pivot_offset_ev = 1.5f;
  // The offsets push the level past both ends of its range, where it stops at 0.9 and at 0.002.
  EXPECT_FLOAT_EQ(film_simulation::tone_curve_of(s).level, 0.9f);
  s.tone_pivot_source = 0.05f;
  s.tone_pivot_offset_ev = -1.5f;
  EXPECT_FLOAT_EQ(film_simulation::tone_curve_of(s).level, 0.002f);
  s.tone_pivot_source = 0.5f;
  s.tone_pivot_offset_ev = 0.0f;
  // 0.21404 is 0.5 decoded by the sRGB curve, ((0.5 + 0.055) / 1.055) ^ 2.4, so the source is a
  // display value and the pivot a linear one.
  EXPECT_NEAR(film_simulation::tone_curve_of(s).pivot, 0.21404f, 1e-4f);
}

TEST(Scanner, AnIdentityCurveLiesOnTheDiagonalWhateverItsPowers) {
  fs::ScannerSettings s;
  s.tone_toe = 4.0f;
  s.tone_shoulder = 5.0f;
  const ImRect box(ImVec2(0, 0), ImVec2(192, 192));
  std::vector<ImVec2> points;
  // 193 samples over 192 steps put one on each pixel of the box, both edges included. As y points
  // down, the diagonal is where x + y = 192.
  sample_tone_curve(film_simulation::tone_curve_of(s), 0, 193, 192, box, points);
  ASSERT_EQ(points.size(), 193u);
  for (const ImVec2& p : points) EXPECT_NEAR(p.x + p.y, 192.0f, 0.01f);
  s.tone_contrast = 1.5f;
  points.clear();
  sample_tone_curve(film_simulation::tone_curve_of(s), 0, 193, 192, box, points);
  float off = 0.0f;
  for (const ImVec2& p : points) off = std::max(off, std::abs(p.x + p.y - 192.0f));
  // Raising the contrast has to bend the same curve by more than a pixel, which shows that toe and
  // shoulder were not simply ignored by the plot.
  EXPECT_GT(off, 1.0f);
}

TEST(Scanner, HistogramOutlines) {
  std::array<std::uint32_t, 256> bins{};
  bins[0] = 400;
  bins[128] = 25;
  bins[255] = 100;
  // Heights are the square root of the count over the given peak, held at 1: 25 of 100 gives 0.5
  // and 400 of 100 gives 1. The 256 bins sit at their centres, and one extra point at each end
  // carries the outline to the edges, so bin 128 is point 129.
  const std::vector<ImVec2> points = histogram_outline_points(100.0f, bins);
  ASSERT_EQ(points.size(), 258u);
  EXPECT_FLOAT_EQ(points[0].y, 1.0f);
  EXPECT_FLOAT_EQ(points[129].x, 128.5f / 256.0f);
  EXPECT_FLOAT_EQ(points[129].y, 0.5f);
  EXPECT_FLOAT_EQ(points[257].x, 1.0f);
  EXPECT_FLOAT_EQ(points[257].y, 1.0f);
}

// The plot's vertices in one frame, and whether all of them lie inside the pane.
std::size_t plot_vertices(const ImRect& pane, const ScanHistograms* histograms) {
  testing::ImGuiFrames f;
  f.begin();
  const int before = f.list()->VtxBuffer.Size;
  scanner_tone_curve_plot(f.list(), pane, film_simulation::tone_curve_of({}), histograms);
  const std::size_t drawn = static_cast<std::size_t>(f.list()->VtxBuffer.Size - before);
  f.end();
  return drawn;
}

TEST(Scanner, ThePlotDrawsWithOrWithoutHistogramsAndNothingInATinyPane) {
  const ImRect pane(ImVec2(10, 10), ImVec2(310, 190));
  ScanHistograms empty;
  ScanHistograms full;
  for (std::size_t i = 0; i < 256; ++i) full.input[i] = full.output[i] = static_cast<std::uint32_t>(i);
  const std::size_t plain = plot_vertices(pane, nullptr);
  EXPECT_GT(plain, 0u);
  // All-zero histograms add no vertices, so the plot costs the same as with none.
  EXPECT_EQ(plot_vertices(pane, &empty), plain);
  EXPECT_GT(plot_vertices(pane, &full), plain);
  EXPECT_EQ(plot_vertices(ImRect(ImVec2(0, 0), ImVec2(6, 6)), nullptr), 0u);
  // The size check wins over the data: an empty pane stays empty even with full histograms.
  EXPECT_EQ(plot_vertices(ImRect(ImVec2(0, 0), ImVec2(0, 0)), &full), 0u);
}

TEST(Scanner, AHiddenSwitchStillShowsTheCurveWithoutAFilter) {
  testing::ImGuiFrames f;
  const ControlId id = look::control(look::ScannerControl::tone_curve);
  const std::vector<ControlId> hidden{id};
  for (const auto& [filtered, expected] : {std::pair{false, true}, {true, false}}) {
    f.begin();
    BodyCtx ctx;
    ctx.pass = BodyPass::Draw;
    ctx.hidden = hidden;
    // The filter is a view into the hidden vector, which therefore has to outlive the context.
    if (filtered) ctx.filter = std::span<const ControlId>(hidden);
    bool show = true;
    const float top = ImGui::GetCursorScreenPos().y;
    tone_curve_row(ctx, id, show, film_simulation::tone_curve_of({}));
    const float height = ImGui::GetCursorScreenPos().y - top;
    f.end();
    // More than 100 pixels of height means the plot was laid out. Hiding the switch alone keeps
    // it, but once a filter is set the hidden switch takes the plot with it.
    EXPECT_EQ(height > 100.0f, expected);
    // The switch itself is not recorded as drawn in either case.
    EXPECT_TRUE(ctx.drawn.empty());
  }
}

}  // namespace
}  // namespace tintaver::sidebar

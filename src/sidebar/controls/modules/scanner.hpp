// The Scanner module's tone-curve row and its plot: the curve the stage applies, drawn
// over the histograms of the stage's input and output, with the grid, the identity
// diagonal, the toe, pivot and shoulder labels and the pivot dot.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "film_simulation/scanner.hpp"
#include "film_simulation/stages/scanner/scanner_settings.hpp"
#include "sidebar/controls/ctl.hpp"

namespace tintaver::sidebar {

// 258 points in the unit square: (0, h0), the 256 bin centres, (1, h255), each height
// the square root of the bin's share of `scale`, at most 1.
std::vector<ImVec2> histogram_outline_points(float scale, const std::array<std::uint32_t, 256>& bins);

// The curve's points at samples [start, end) of `n` + 1 over `box`: the input decoded
// from sRGB, through the curve unless it is the identity, clamped and encoded again.
void sample_tone_curve(const film_simulation::ToneCurve& curve, std::size_t start, std::size_t end,
                       std::size_t n, const ImRect& box, std::vector<ImVec2>& out);

// Paints the plot into `pane`; it takes no input.
void scanner_tone_curve_plot(ImDrawList* list, const ImRect& pane, const film_simulation::ToneCurve& curve,
                             const ScanHistograms* histograms);

// The "Show curve" switch of `show_tone_curve`, with the plot in a pane under it while on.
bool tone_curve_row(BodyCtx& ctx, ControlId id, bool& show, const film_simulation::ToneCurve& curve,
                    std::optional<bool> default_value = std::nullopt);

}  // namespace tintaver::sidebar

// The Selective module's band editor: for each band a head, and for an open band its
// chroma wheel (the hue-chroma plane with the band's qualified region, where the band
// moves it, and the picture's colours as dots), its hue, chroma and lightness windows,
// its three ramps and its opacity and invert; the foot adds a band. Beside it the band
// maths the heads and the wheel draw with.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <span>
#include <vector>

#include "film_simulation/stages/bands/inspect.hpp"
#include "film_simulation/stages/selective/selective_settings.hpp"
#include "sidebar/controls/editors/band_list.hpp"

namespace tintaver::sidebar::editors {

using film_simulation::Axis;
using film_simulation::selective::Band;

// What a band does at an OKLCh colour: (hue shift, chroma gain, lightness shift),
// each ramp at the colour times the band's weight there; zeros where it takes nothing.
std::array<float, 3> band_shift_at(const Band& band, float l, float c, float h);

// Whether the band's ramp on `axis`, driven by that axis, folds the axis over across
// the window's plateau (or the whole axis): a mapped value lower than the one before.
bool ramp_folds_over(const Band& band, Axis axis);

// The two hue chips a folded band's head shows: what it takes and where it moves it.
HueChips folded_chips(const Band& band);

// The picture dots of the wheel: one square of two triangles per grid bin of at
// least 0.1, larger, brighter and opaque where the band takes the colour.
struct WheelDots {
  std::vector<paint::Vertex> vertices;
  std::vector<std::uint16_t> indices;
};
WheelDots wheel_dots(const Band& band, std::span<const float> hue_chroma, ImVec2 centre, float radius);

// The chroma wheel of one band, a picture that takes no input.
void chroma_wheel(const Band& band, const film_simulation::MaskData* distribution);

// The Selective module's bands, edited in place; `armed` is the band being edited.
BandListResult show_selective_bands(std::vector<Band>& bands, const film_simulation::MaskData* distribution,
                                    bool advanced, std::optional<std::size_t> armed = std::nullopt);

// The Selective module's bands row (`band_list_row`).
bool selective_bands_row(BodyCtx& ctx, std::vector<Band>& bands);

}  // namespace tintaver::sidebar::editors

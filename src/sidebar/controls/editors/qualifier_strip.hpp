// The qualifier range editor: a band's lightness, chroma and hue windows, one strip
// each. A strip is a header (axis name, the plateau as text, an on/off switch) over a
// plot whose ground is the axis's own colours, faded where the window gives little
// weight, under the picture's profile along the axis, the two dashed fade ends and
// the two plateau edges. A handle, a side (a fade with its plateau edge) or the whole
// window is dragged; with Alt a vertical drag bends the gamma of the side under the
// pointer, and a double click resets it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "film_simulation/stages/bands/inspect.hpp"
#include "film_simulation/stages/bands/qualifier.hpp"

namespace tintaver::sidebar::editors {

using film_simulation::Axis;
using film_simulation::AxisWindow;
using film_simulation::MaskData;
using film_simulation::Qualifier;

// What the pointer holds or would hold on one strip.
struct StripGrab {
  enum class Kind : std::uint8_t { None, Handle, Side, Body, Gamma };
  Kind kind = Kind::None;
  std::uint8_t index = 0;  // the handle; the side (0 low, 1 high); the gamma (0 low, 1 high)
  float a = 0.0f;          // Side, Body: the pointer's unit position; Gamma: the press y
  float b = 0.0f;          // Gamma: the gamma at the press

  bool operator==(const StripGrab&) const = default;
};

// The plot's geometry: handles inset by the handle radius at both ends.
struct StripPlot {
  ImRect rect;
  float inset = 4.0f;
};
float strip_unit_at(const StripPlot& plot, float x);
float strip_x_of(Axis axis, const StripPlot& plot, float value);

// What a press at (px, py) takes: a handle within `reach` (nearest marker
// vertically, the outer side winning a tie), else a side or the body by where the
// pointer's value falls; `diamond_y` and `knob_y` are the markers' centres.
StripGrab strip_grab(const AxisWindow& w, const StripPlot& plot, ImVec2 p, float reach, float diamond_y,
                     float knob_y);

// Which handles a Side or Body grab moves.
std::array<bool, 4> moved_handles(const StripGrab& grab);
// The unit-space shift that keeps moved handles inside the axis and a side from
// passing the other plateau edge.
float allowed_shift(Axis axis, const std::array<float, 4>& handles, std::array<bool, 4> moved, float s);

// One frame of a drag at the pointer on `w`; true when it changed the window. A Side
// or Body grab then records the pointer's unit position.
bool apply_strip_drag(StripGrab& grab, AxisWindow& w, const StripPlot& plot, ImVec2 pointer);

// The gamma after a vertical Alt-drag from `press_y` to `y`: at most √6 times (up) or
// divided by it (down) per 60 points, within 0.5..3.
float dragged_gamma(float at_press, float press_y, float y);

// The plateau readout: "0.25 – 0.75", or "108° – 172°" on the hue axis.
std::string plateau_text(const AxisWindow& w);

// Draws and edits one window; `profile` is 256 bins or empty; `chroma_hue` is the hue
// a chroma strip draws its colours at.
bool qualifier_strip(std::string_view label, AxisWindow& w, std::span<const float> profile, ImGuiID id,
                     float chroma_hue);

// The strips of a band's qualifier for `axes`, in order (a missing hue window is
// skipped), each followed by the card padding; true when any changed.
bool qualifier_windows(Qualifier& q, const MaskData* distribution, std::span<const Axis> axes, ImGuiID seed);

}  // namespace tintaver::sidebar::editors

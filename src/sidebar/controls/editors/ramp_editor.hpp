// The ramp editor: one band value (a `Wire`) shaped along a driver axis. A header with
// the label, a picker of the driver axis and the two anchor values, over a plot that
// previews the colours the band produces across the driver and the value range, with
// the zero line, the smoothstep curve and its two anchors. An anchor or the span
// between them is dragged; a double click sets both values to zero. Beside it the
// hit test of a press, and the corner masks that round square plot content.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "film_simulation/stages/bands/qualifier.hpp"
#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar::editors {

using film_simulation::Axis;
using film_simulation::AxisWindow;
using film_simulation::Qualifier;
using film_simulation::Wire;

// What the ramp's value does to a colour, for the preview: added to the lightness, a
// chroma factor of 1 + value, degrees added to the hue, or a tint of that chroma
// toward `tint_hue`.
struct RampTarget {
  enum class Kind : std::uint8_t { LightnessShift, ChromaGain, HueShift, Tint };
  Kind kind = Kind::LightnessShift;
  float tint_hue = 0.0f;
};

// The whole span of an axis: 1, 0.37 or 360.
float axis_span(Axis axis);

// The part of the driver axis a ramp's plot spans: the qualifier's enabled window on
// that axis from its first to its last handle, else the whole axis.
struct RampDomain {
  Axis axis = Axis::Lightness;
  float lo = 0.0f, hi = 1.0f;
};
RampDomain ramp_domain(Axis driver, const Qualifier& q);
// The unit position of a driver position across the domain (not clamped), and back.
float domain_unit(const RampDomain& domain, float d);
float domain_position(const RampDomain& domain, float u);

// The ramp's value at driver position d: on the hue axis d is brought to the anchors'
// turn; flat at v0 for coincident anchors; smoothstep between them.
float ramp_value(const Wire& w, float d);

// The plot's geometry: anchors inset by the anchor radius at every edge.
struct RampPlot {
  ImRect rect;
  RampDomain domain;
  float inset = 4.0f;
  float min = 0.0f, max = 1.0f;

  float x_of(float d) const;
  float y_of(float v) const;
  float d_at(float x) const;
  float v_at(float y) const;
};

// What a press takes hold of and, for the span, the pointer's place when last written.
struct RampDrag {
  enum class Kind : std::uint8_t { None, Anchor, Span };
  enum class Third : std::uint8_t { Low, Middle, High };
  Kind kind = Kind::None;
  std::uint8_t anchor = 0;
  Third third = Third::Middle;
  float d = 0.0f, v = 0.0f;
};
// The nearer anchor within the grab reach (anchor 0 on a tie), else the span when the
// press lies between the anchors, else nothing; the caller adds the value.
RampDrag ramp_grab(const RampPlot& plot, const Wire& w, float px, float reach);
// Applies a drag at the pointer; a span drag then records the pointer.
void apply_ramp_drag(RampDrag& drag, Wire& w, const RampPlot& plot, ImVec2 pointer);

// Makes `axis` the driver: both anchor positions rescaled from the old whole axis to
// the new one, the values kept.
void switch_driver(Wire& w, Axis axis);

// "{} / {}" of v0 and v1: two decimals when max < 10, none otherwise, "+" on values
// that are not negative when min < 0, "°" after each for a hue shift.
std::string ramp_readout(const Wire& w, RampTarget target, float min, float max);

// The preview colour of driver position `d` (on the wire's driver) and value `v`.
paint::Colour ramp_preview_colour(RampTarget target, const Qualifier& q, Axis driver, float d, float v);

// Fills the four corner wedges outside a rounded rectangle of radius `radius`.
void paint_corner_masks(ImDrawList* list, const ImRect& rect, paint::Colour colour, float radius);

// Draws and edits one ramp; true when it changed this frame. `q` gives the domain and
// the preview's base colour; `warn` turns the readout, curve and anchors red.
bool ramp_editor(RampTarget target, Wire& w, std::string_view label, const Qualifier& q, bool warn,
                 ImGuiID id, float min, float max);

}  // namespace tintaver::sidebar::editors

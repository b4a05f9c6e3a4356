// A slider track: how it maps values to positions (linear, logarithmic, or mired
// about a pivot for colour temperature) and how it is coloured (a plain or grained
// fill, a flat hue, a three-stop ramp, a hue wheel, a crossed pair of colours). The
// colours are stated in OKLCh and turned into sRGB here.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>

#include "sidebar/kit/widgets/paint.hpp"

namespace tintaver::sidebar {

// How a slider track maps values to positions.
struct TrackScale {
  enum class Kind : std::uint8_t { Linear, Log, Mired };
  Kind kind = Kind::Linear;
  float pivot = 0.0f;  // the mired track's middle

  static constexpr TrackScale linear() { return {}; }
  static constexpr TrackScale log() { return {Kind::Log, 0.0f}; }
  static constexpr TrackScale mired(float pivot) { return {Kind::Mired, pivot}; }
  bool operator==(const TrackScale&) const = default;
};

// The three-stop ramps and the hue wheel; 3 and above is the wheel.
enum class RampKind : std::uint32_t { Temperature = 0, Tint = 1, Complement = 2, HueWheel = 3 };

// An OKLCh colour: lightness, chroma, hue in degrees.
struct Lch {
  float l = 0.0f, c = 0.0f, h = 0.0f;
  bool operator==(const Lch&) const = default;
};

// How a slider track is coloured.
struct TrackColouring {
  enum class Kind : std::uint32_t { Plain = 0, Ramp = 1, Noise = 2, HueFill = 3, Pair = 4 };
  Kind kind = Kind::Plain;
  RampKind ramp = RampKind::Temperature;
  float hue = 0.0f;  // a complement ramp's or a hue fill's hue, degrees
  Lch p{}, q{};      // a pair's two colours

  static constexpr TrackColouring plain() { return {}; }
  static constexpr TrackColouring noise() { return {Kind::Noise}; }
  static constexpr TrackColouring ramp_of(RampKind kind, float hue = 0.0f) { return {Kind::Ramp, kind, hue}; }
  static constexpr TrackColouring hue_fill(float hue) { return {Kind::HueFill, RampKind::Temperature, hue}; }
  static constexpr TrackColouring pair(Lch p, Lch q) {
    return {Kind::Pair, RampKind::Temperature, 0.0f, p, q};
  }
  // Ramp and Pair colour the whole row and have no fill.
  constexpr bool is_ramp() const { return kind == Kind::Ramp || kind == Kind::Pair; }
  bool operator==(const TrackColouring&) const = default;
};

namespace widgets {

// The position 0..1 of `v` on a track of `scale` from `min` to `max`, clamped.
float track_fraction(float v, TrackScale scale, float min, float max);
// The value at position `t`: the inverse of `track_fraction` for t in 0..1.
float track_value(float t, TrackScale scale, float min, float max);
// Whether `a` lies nearer to position `t` than `b` does; equal distances are not.
bool nearer_mark(float t, float a, float b, TrackScale scale, float min, float max);

// The opaque colour of a ramp at position `t`, 0xFFRRGGBB.
paint::Colour ramp_colour(RampKind kind, float hue, float t);
// An OKLCh colour in opaque sRGB.
paint::Colour lch_colour(Lch c);
// The fill of a track, none for the ramps.
std::optional<paint::Colour> fill_colour(const TrackColouring& colouring, bool light);
// The ramp mesh of a Ramp or Pair over `rect`, its ends following the corner radius.
void ramp_mesh(const TrackColouring& colouring, ImDrawList* list, const ImRect& rect, float radius);
// The number of strips a ramp `width` points wide is drawn with: 8 to 512.
std::size_t ramp_strips(float width);
// The start or end stop of a three-stop ramp; none for the hue wheel.
std::optional<paint::Colour> track_tint(RampKind kind, bool end, float hue);

}  // namespace widgets
}  // namespace tintaver::sidebar
